#include "program_setup.h"

#include "ExtThread.h"
#include "catalogue.h"
#include "dateformat.h"
#include "frm_k418Demo.h"
#include "program_files.h"

#include <QClipboard>
#include <QLocale>
#include <cstdio>
#include <cstdlib>

namespace {

// At the end, gives up the clipboard and the selection when they hold text
// of this program. Qt would otherwise hand them to a desktop's clipboard
// manager while it shuts down and wait for the manager (up to five seconds)
// after the window has gone.
void ReleaseClipboardAtQuit(QApplication &app)
{
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard->ownsClipboard())
            clipboard->clear(QClipboard::Clipboard);
        if (clipboard->ownsSelection())
            clipboard->clear(QClipboard::Selection);
    });
}

}  // namespace

void SetUpProgram(QApplication &app, const QString &settingsPath)
{
    // Dates the program writes follow the user's short date format, with a
    // four-digit year.
    SetShortDateFormat(QLocale().dateFormat(QLocale::ShortFormat).toStdString());
    FixShortDateFormat();
    // Every run begins with an empty thread log.
    ExtThreadModuleInit();
    const std::string settings =
        settingsPath.isEmpty() ? WritableProgramFileName(".INI") : settingsPath.toStdString();
    SetUpShownLanguage(settings);
    ReleaseClipboardAtQuit(app);
}

void RunProgram(QApplication &app, const QString &settingsPath, const QString &configFilePath,
                const QString &startProblem)
{
    int code = 0;
    {
        TfrmK418Demo window(settingsPath, configFilePath);
        window.show();
        if (!startProblem.isEmpty())
            window.Panel1->setText(startProblem);
        code = app.exec();
    }
    // The settings and the thread log are on disk and the connection is
    // closed. What the destructors of the application object and of the
    // program's statics would still do is give back memory, which the
    // system does at once when the process ends.
    std::fflush(nullptr);
    std::_Exit(code);
}
