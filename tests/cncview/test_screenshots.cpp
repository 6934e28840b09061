// Pictures of the program view and the tool path picture with a small
// generated program, for a reviewer to look at (saved below the build folder,
// or where K418_SHOTS_DIR says).
#include "program_check.h"
#include "program_view.h"
#include "toolpath_view.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>
#include <QTest>
#include <cstdio>
#include <string>

namespace {

QString ShotsDir()
{
    const QString dir = qEnvironmentVariableIsSet("K418_SHOTS_DIR") ? qEnvironmentVariable("K418_SHOTS_DIR")
                                                                    : QStringLiteral(K418_SHOTS_DEFAULT);
    QDir().mkpath(dir);
    return dir;
}

// A pocket of three levels: a rapid to the start, down, a rectangle with
// rounded corners, an inner circle, up and over to the next level.
std::string PocketProgram()
{
    std::string p = "; Tasche 60 x 40 mm, drei Ebenen\nG90\nF600\n";
    char line[96];
    for (int level = 1; level <= 3; ++level) {
        const double z = -1.0 * level;
        p += "G0 X10 Y5 Z2\n";
        std::snprintf(line, sizeof line, "G1 Z%.1f F150\n", z);
        p += line;
        p += "G1 X50 F600\n";
        p += "G3 X55 Y10 I0 J5\n";
        p += "G1 Y35\n";
        p += "G3 X50 Y40 I-5 J0\n";
        p += "G1 X10\n";
        p += "G3 X5 Y35 I0 J-5\n";
        p += "G1 Y10\n";
        p += "G3 X10 Y5 I5 J0\n";
        p += "G0 Z2\n";
        p += "G0 X30 Y12\n";
        std::snprintf(line, sizeof line, "G1 Z%.1f F150\n", z);
        p += line;
        p += "G2 X30 Y12 I0 J10 F400\n";
    }
    p += "G0 Z10\nG0 X0 Y0\nM2\n";
    return p;
}

TEST(CncViewScreenshots, ProgramViewAndToolPathViews)
{
    const QString dir = ShotsDir();
    const std::string program = PocketProgram();
    auto path = std::make_shared<TToolPath>(TProgramCheck({}).Run(program).path);
    ASSERT_GT(path->size(), 30u);

    TProgramView text;
    text.resize(360, 420);
    text.setText(program);
    text.markLine(7, TProgramView::MarkKind::Warning);
    text.markLine(12, TProgramView::MarkKind::Error);
    text.setCurrentLine(20);
    text.setSelectedLine(17);
    text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
    const QPixmap textShot = text.grab();
    ASSERT_FALSE(textShot.isNull());
    EXPECT_TRUE(textShot.save(dir + "/cncview-program.png"));

    TToolPathView picture;
    picture.resize(560, 420);
    picture.setLimits(0, -10000, 80000);
    picture.setLimits(1, -5000, 55000);
    picture.setLimits(2, -20000, 15000);
    picture.setPath(path);
    picture.setDoneUpToLine(20);
    picture.setSelectedLine(17);
    const TPathPoint live = path->End(path->SegmentsOfLine(19).first);
    picture.setLivePosition(live.x, live.y, live.z);
    picture.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picture));
    for (const auto &[plane, name] : {std::pair{TPathPlane::XY, "xy"}, std::pair{TPathPlane::XZ, "xz"},
                                      std::pair{TPathPlane::YZ, "yz"}, std::pair{TPathPlane::Iso, "iso"}}) {
        picture.setPlane(plane);
        const QPixmap shot = picture.grab();
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shot.size(), picture.size());
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/cncview-path-%1.png").arg(QLatin1String(name))));
    }
    // Zoomed into a corner of the pocket.
    picture.setPlane(TPathPlane::XY);
    picture.zoomAt(6, picture.mapToScreen(55000, 40000, 0));
    EXPECT_TRUE(picture.grab().save(dir + "/cncview-path-zoom.png"));
}

}  // namespace
