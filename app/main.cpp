#include "frm_k418Demo.h"
#include "program_setup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SetUpProgram(app);

    TfrmK418Demo window;
    window.show();
    return app.exec();
}
