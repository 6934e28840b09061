#include "program_setup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SetUpProgram(app);
    RunProgram(app);
}
