// The program's end on a real X server, where Qt owns the clipboard.
#include "program_setup.h"

#include <gtest/gtest.h>
#include <QClipboard>
#include <QTimer>

namespace {

// Text the operator copied from the program is given up when it quits: Qt
// would otherwise wait for a desktop's clipboard manager to take it, with
// the window already gone.
TEST(ProgramEndOnX11, QuittingGivesUpTheClipboard)
{
    if (!qApp)
        GTEST_SKIP() << "kein X-Server (Xvfb) verfügbar";
    SetUpProgram(*qApp);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("G1 X10 Y20"));
    clipboard->setText(QStringLiteral("X10"), QClipboard::Selection);
    ASSERT_TRUE(clipboard->ownsClipboard());
    ASSERT_TRUE(clipboard->ownsSelection());

    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    EXPECT_FALSE(clipboard->ownsClipboard());
    EXPECT_FALSE(clipboard->ownsSelection());
}

}  // namespace
