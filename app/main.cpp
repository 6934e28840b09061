#include "catalogue.h"
#include "language.h"
#include "library_choice.h"
#include "program_setup.h"
#include "translate.h"

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The usage text of --help, in the language the environment asks for (no
// application object exists yet, so the Qt-free lookup gives it).
std::string UsageText()
{
    InstallCatalogue(ChooseLanguage("", ProcessEnvironment));
    return k418::Translated(
        "k418demo",
        "Aufruf: k418demo [QT-OPTION]...\n"
        "        k418demo --help | --version\n"
        "Inbetriebnahme- und Demoprogramm für die K418, eine Bewegungs- und\n"
        "CNC-Steuerung mit acht Achsen. Es wählt die Schnittstelle, verbindet sich\n"
        "über die Steuerungsbibliothek libk418.so, zeigt alle 100 ms den Zustand der\n"
        "Steuerung und führt sie auf seinen Demoseiten vor (Referenzfahrten, Tippen,\n"
        "Geraden und Kreise, Spindel und Verweilzeit, asynchrone Achsen, Joystick und\n"
        "Handrad, Registerpuffer und ein CNC-Interpreter). Das Programm braucht eine\n"
        "grafische Anzeige.\n"
        "\n"
        "  --help           diese Hilfe\n"
        "  --version        die Version\n"
        "Optionen von Qt (zum Beispiel -platform NAME) werden an Qt weitergegeben.\n"
        "\n"
        "Dateien:\n"
        "  libk418.so       die Steuerungsbibliothek, neben dem Programm oder in\n"
        "                   ../lib/\n"
        "  k418.ini         die Konfiguration der Steuerung, neben dem Programm,\n"
        "                   sonst in ../share/k418/\n"
        "  9042-NEU.NC      das Beispielprogramm, ebenda\n"
        "  k418demo.INI     die Einstellungen des Programms, und k418demo.THD, das\n"
        "                   Thread-Protokoll: neben dem Programm, wenn es dort schreiben\n"
        "                   darf, sonst in $XDG_CONFIG_HOME/k418/ oder ~/.config/k418/\n");
}

// --help and --version are answered before the application object exists,
// so that they need no display. The answer's exit status, or -1 when the
// arguments ask for neither.
int AnswerWithoutDisplay(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(UsageText().c_str(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("k418demo " K418_VERSION);
            return 0;
        }
    }
    return -1;
}

// What went wrong with the library the settings name, in the language
// shown; empty when nothing did.
QString LibraryProblem(const k418lib::Choice &choice, int error)
{
    const QString path = QString::fromStdString(choice.path);
    switch (choice.action) {
        case k418lib::Choice::Action::Missing:
            return QCoreApplication::translate(
                       "k418demo",
                       "Die Steuerungsbibliothek %1 aus den Einstellungen gibt es nicht; das Programm "
                       "verwendet libk418.so.")
                .arg(path);
        case k418lib::Choice::Action::Preload:
            return QCoreApplication::translate(
                       "k418demo",
                       "Das Programm konnte nicht mit der Steuerungsbibliothek %1 starten "
                       "(%2); es verwendet libk418.so.")
                .arg(path, QString::fromLocal8Bit(std::strerror(error)));
        case k418lib::Choice::Action::KeepLinked:
            break;
    }
    return {};
}

}  // namespace

int main(int argc, char **argv)
{
    // The controller library the settings choose, before anything else: the
    // program may be run anew with it.
    const k418lib::Choice library = k418lib::PrepareControllerLibrary(argv);
    const int libraryError = errno;
    if (const int answered = AnswerWithoutDisplay(argc, argv); answered >= 0)
        return answered;
    QApplication app(argc, argv);
    SetUpProgram(app);
    const QString problem = LibraryProblem(library, libraryError);
    if (!problem.isEmpty())
        std::fprintf(stderr, "k418demo: %s\n", problem.toLocal8Bit().constData());
    RunProgram(app, {}, {}, problem);
}
