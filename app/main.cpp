#include "ExtThread.h"
#include "dateformat.h"
#include "frm_k418Demo.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Dates the program writes follow the user's short date format, with a
    // four-digit year.
    SetShortDateFormat(QLocale().dateFormat(QLocale::ShortFormat).toStdString());
    FixShortDateFormat();
    // Every run begins with an empty thread log.
    ExtThreadModuleInit();

    TfrmK418Demo window;
    window.show();
    return app.exec();
}
