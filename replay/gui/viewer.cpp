#include "viewer.h"

#include "catalogue.h"
#include "program_files.h"
#include "viewer_window.h"

#include <QApplication>

namespace k418replay {

int RunViewer(int &argc, char **argv, const std::string &path, const Options &options)
{
    QApplication app(argc, argv);
    // The language as the program chooses it: the settings file beside this
    // program (or in the user's configuration folder), then the environment.
    SetUpShownLanguage(WritableProgramFileName(".INI"));
    ViewerWindow window(options);
    window.show();
    if (!path.empty())
        window.openRecording(QString::fromStdString(path));
    return app.exec();
}

}  // namespace k418replay
