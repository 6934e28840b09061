// A main window on a fresh simulated library, with its settings file in a
// temporary folder.
#pragma once

#include "frm_k418Demo.h"
#include "k418sim.h"
#include "trace.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <memory>

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        K418SimReset();
        K418SimSetLinks(0);  // every interface on a machine inside the process
        K418SimSetManualClock(1);
        k418test::StartTrace();
        ASSERT_TRUE(dir.isValid());
        settings = dir.filePath("k418demo.INI");
        config = dir.filePath("k418.ini");
    }
    void TearDown() override { window.reset(); }

    TfrmK418Demo &Open()
    {
        window = std::make_unique<TfrmK418Demo>(settings, config);
        return *window;
    }

    // Chooses an interface and number and presses Init.
    void Connect(int ifc = 0, int number = 0)
    {
        window->rgIFC->SetItemIndex(ifc);
        window->udIFC->SetPosition(number);
        window->btnInit->click();
    }

    QTemporaryDir dir;
    QString settings, config;
    std::unique_ptr<TfrmK418Demo> window;
};
