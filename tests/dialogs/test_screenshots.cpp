// Pictures of both dialogs with the machine moving, for a reviewer to look
// at. Offscreen (CTest) the widgets render themselves; on a real X server
// (scripts/screenshots.sh under Xvfb) the screen contents are taken.
#include "dialog_util.h"
#include "k418.h"
#include "k418sim.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

QString ShotsDir()
{
    const char *env = std::getenv("K418_SHOTS_DIR");
    const QString dir = env && *env ? QString::fromLocal8Bit(env) : QStringLiteral(K418_SHOTS_DEFAULT);
    QDir().mkpath(dir);
    return dir;
}

QImage Picture(QWidget *w)
{
    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
        QApplication::processEvents();
        const QRect g = w->frameGeometry();
        return w->screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
    }
    return w->grab().toImage();
}

// Pixels close to the set-point trail's blue.
int BluePixels(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.blue() > 150 && c.red() < 90 && c.green() < 130)
                ++n;
        }
    return n;
}

TEST(Screenshots, EachDialogWithTheMachineMoving)
{
    k418test::ResetSimulator();
    const int32_t h = K418IFCInit(K418_IFC_PCI, 0);
    ASSERT_EQ(h, 0);
    const QString dir = ShotsDir();

    // The configuration dialog first: it gives axis Y travel limits of
    // +-12 mm, which the live picture then shows beside the path.
    const std::string tmp = k418test::MakeTempDir();
    bool shot = false;
    k418test::RunConfigDialog(h, tmp + "/k418.ini", [&](QDialog *c) {
        c->move(10, 10);
        c->resize(760, 580);
        QTest::qWait(200);
        shot = Picture(c).save(dir + QStringLiteral("/config-dialog.png"));
        c->findChild<QTabWidget *>(QStringLiteral("tabConfig"))->setCurrentIndex(2);
        c->findChild<QLineEdit *>(QStringLiteral("edtLimitMin1"))->setText(QStringLiteral("-12000"));
        c->findChild<QLineEdit *>(QStringLiteral("edtLimitMax1"))->setText(QStringLiteral("-20000"));
        c->findChild<QLineEdit *>(QStringLiteral("edtFEFatal1"))->setText(QStringLiteral("500"));
        QTest::qWait(100);
        shot = shot && Picture(c).save(dir + QStringLiteral("/config-dialog-errors.png"));
        c->findChild<QLineEdit *>(QStringLiteral("edtLimitMax1"))->setText(QStringLiteral("12000"));
        c->findChild<QLineEdit *>(QStringLiteral("edtFEFatal1"))->setText(QStringLiteral("5000"));
        c->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
    });
    EXPECT_TRUE(shot);
    std::filesystem::remove_all(tmp);

    K418ZyklusStart(h);
    // Circles of 10 mm radius in the X/Y plane, drawn as half circles.
    const int32_t n = K418_NO_VALUE;
    for (int i = 0; i < 20; ++i) {
        const int32_t dx = i % 2 == 0 ? 20000 : -20000;
        const int32_t end[8] = {dx, 0, n, n, n, n, n, n};
        ASSERT_EQ(K418DoIPLCW(h, 8, end, 2400, 0, 0, 1, dx / 2, 0), K418_OK);
    }
    K418SimSetEncoderInput(h, 0, 1234);
    K418SimSetSwitch(h, 5, 1, 1);  // an axis that does not move

    ASSERT_EQ(K418ExecTstDlg(h, 1), K418_OK);
    QDialog *d = k418test::FindMachinePanel();
    ASSERT_NE(d, nullptr);
    // At the size it opens with, which fits a 1024 x 768 screen.
    EXPECT_LE(d->width(), 1024);
    EXPECT_LE(d->height(), 768);
    d->move(10, 10);
    QTest::qWait(2500);

    QImage main = Picture(d);
    ASSERT_FALSE(main.isNull());
    EXPECT_TRUE(main.save(dir + QStringLiteral("/test-dialog.png")));
    EXPECT_GT(BluePixels(d->findChild<QWidget *>(QStringLiteral("pvPath"))->grab().toImage()), 100)
        << "set-point trail drawn";
    auto *tabs = d->findChild<QTabWidget *>(QStringLiteral("tabTest"));
    ASSERT_NE(tabs, nullptr);
    const char *pageNames[] = {"joysticks", "handwheels", "switches", "faults", "registers"};
    for (int t = 1; t < tabs->count(); ++t) {
        tabs->setCurrentIndex(t);
        QTest::qWait(300);
        EXPECT_TRUE(
            Picture(d).save(dir + QStringLiteral("/test-dialog-%1.png").arg(QLatin1String(pageNames[t]))));
    }
    k418test::CloseMachinePanel();
    std::cout << "Bilder in " << dir.toStdString() << std::endl;
}

}  // namespace
