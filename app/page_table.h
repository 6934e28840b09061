// The demo pages the main window offers, in the order of their radio buttons.
#pragma once

#include "fm_k418.h"

#include <QString>
#include <functional>
#include <vector>

struct DemoPageEntry {
    QString radioName;  // object name of the radio button in gbDemo
    // The radio button's caption in German, marked for the catalogue; shown
    // through QCoreApplication::translate with the context "DemoPages".
    const char *caption;
    // settingsPath: the window's settings file, for a page that keeps
    // settings of its own there.
    std::function<TfmK418 *(QWidget *owner, TfmK418::HandleFn onGetHandle, const QString &settingsPath)>
        create;
};

const std::vector<DemoPageEntry> &DemoPages();
