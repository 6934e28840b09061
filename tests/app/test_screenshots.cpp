// Pictures of the main window at its design size of 1024 x 768, as it opens
// and with each demo page shown while the simulated machine moves, for a
// reviewer to look at (saved below the build folder, or where K418_SHOTS_DIR
// says).
#include "window_fixture.h"

#include <QDir>
#include <QPixmap>
#include <QTest>

namespace {

TEST_F(WindowTest, ScreenshotOfEachPageWithTheMachineMoving)
{
    const QString dirName = qEnvironmentVariableIsSet("K418_SHOTS_DIR")
                                ? qEnvironmentVariable("K418_SHOTS_DIR")
                                : QStringLiteral(K418_SHOTS_DEFAULT);
    QDir().mkpath(dirName);
    Open();
    window->show();
    Connect(0, 0);
    window->Timer1Timer();
    QApplication::processEvents();
    // The window as it opens, with the interface and demo choice.
    const QPixmap start = window->grab();
    EXPECT_EQ(start.size(), QSize(1024, 768));
    EXPECT_TRUE(start.save(dirName + "/main-start.png"));
    const int32_t h = window->GetControllerHandle();
    // Each page sends its restart code when it closes, which ends the motion:
    // queue a line and a quarter circle on X/Y after choosing the page.
    const int32_t line[8] = {20000,         10000,         5000,          K418_NO_VALUE,
                             K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE};
    const int32_t arc[8] = {10000,         10000,         K418_NO_VALUE, K418_NO_VALUE,
                            K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE};
    for (QRadioButton *rb : window->gbDemo->findChildren<QRadioButton *>()) {
        if (rb->objectName() == "rbOff")
            continue;
        rb->click();
        K418DoIPLLin(h, 8, line, 1200, 0);
        K418DoIPLCW(h, 8, arc, 900, 0, 0, 1, 0, 10000);
        K418ZyklusStart(h);
        K418SimAdvance(800);
        window->Timer1Timer();
        QApplication::processEvents();
        const QPixmap shot = window->grab();
        ASSERT_FALSE(shot.isNull());
        // Every page is shown in the window's design size.
        EXPECT_EQ(shot.size(), QSize(1024, 768));
        const QString file = dirName + "/main-" + rb->objectName() + ".png";
        EXPECT_TRUE(shot.save(file)) << file.toStdString();
    }
    // The status column shows the moving machine.
    EXPECT_TRUE(window->cbSSB->isChecked() || window->cbBNEB->isChecked());
}

}  // namespace
