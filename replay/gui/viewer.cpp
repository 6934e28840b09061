#include "viewer.h"

#include "catalogue.h"
#include "inifile.h"
#include "language.h"
#include "program_files.h"
#include "viewer_window.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace k418replay {

namespace {

// The language as the program chooses it: [Programm] Sprache in the
// settings file beside this program (or in the user's configuration
// folder), then the environment. In German Qt's own texts (the file dialog,
// standard buttons) speak German too.
void SetUpLanguage(QApplication &app)
{
    const TMyINIFile settings(WritableProgramFileName(".INI"));
    const ShownLanguage language =
        ChooseLanguage(settings.ReadString("Programm", "Sprache", ""), ProcessEnvironment);
    if (language == ShownLanguage::English && InstallCatalogue(language))
        return;
    auto *translator = new QTranslator(&app);
    translator->setObjectName(QStringLiteral("QtGermanTranslations"));
    if (translator->load(QLocale(QLocale::German), QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

}  // namespace

int RunViewer(int &argc, char **argv, const std::string &path, const Options &options)
{
    QApplication app(argc, argv);
    SetUpLanguage(app);
    ViewerWindow window(options);
    window.show();
    if (!path.empty())
        window.openRecording(QString::fromStdString(path));
    return app.exec();
}

}  // namespace k418replay
