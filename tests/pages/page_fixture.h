// The set-up shared by the demo page tests: a fresh simulated library on a
// manual clock with one open connection, the page under test built with a
// handle callback, and the call trace read without the results.
#pragma once

#include "k418.h"
#include "k418sim.h"
#include "trace.h"

#include <gtest/gtest.h>
#include <QChar>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace k418test {

using Lines = std::vector<std::string>;

// The name a screen reader reads for a control (its accessible name, caption
// or label).
std::string AccessibleName(QObject *control);

// The trace lines without their results.
Lines Calls();
// The same without the error bar's own text reads (K418GetIFCErrString).
Lines CallsWithoutErrorTexts();

// The fixture of the tests of one demo page class.
template <class Page>
class PageFixture : public ::testing::Test {
protected:
    // A fresh simulated library with a manual clock and one connection, which
    // the page's handle callback answers until a test says otherwise.
    void SetUp() override
    {
        K418SimReset();
        K418SimSetManualClock(1);
        h = K418IFCInit(12, 0);
        ASSERT_GE(h, 0);
        H = std::to_string(h);
        handle = h;
    }
    void TearDown() override
    {
        page.reset();
        K418SimReset();
    }
    // Constructs the page with a callback that answers `handle`.
    void MakePage(QWidget *parent = nullptr)
    {
        page = std::make_unique<Page>(parent, [this] { return handle; });
    }
    // The page constructed and shown; the trace starts after that.
    void Build()
    {
        MakePage();
        page->show();
        StartTrace();
    }
    // Gives the connection the axis letters letters[0] ... letters[7] through
    // a configuration file. Call it under ASSERT_NO_FATAL_FAILURE so that a
    // failure here ends the test.
    void LoadAxisLetters(const char *letters)
    {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString ini = dir.filePath("k418.ini");
        {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            for (int i = 0; i < 8; ++i)
                f.write(
                    QString("[Axis%1]\nLetter=%2\n").arg(i).arg(QChar::fromLatin1(letters[i])).toLatin1());
        }
        ASSERT_EQ(K418XmtCFG(h, ini.toLocal8Bit().constData()), 0);
    }
    // The page's control of that class and name, with a failure without one.
    template <class T>
    T *Ctl(const QString &name)
    {
        T *c = page->template findChild<T *>(name);
        EXPECT_NE(c, nullptr) << name.toStdString();
        return c;
    }

    int32_t h = -1;
    int32_t handle = -1;  // what the page's handle callback answers
    std::string H;        // h as the trace shows it
    std::unique_ptr<Page> page;
};

}  // namespace k418test
