// The demo pages the main window offers, in the order of their radio buttons.
#pragma once

#include "fm_k418.h"

#include <QString>
#include <functional>
#include <vector>

struct DemoPageEntry {
    QString radioName;  // object name of the radio button in gbDemo
    QString caption;    // the radio button's caption
    std::function<TfmK418 *(QWidget *owner, TfmK418::HandleFn onGetHandle)> create;
};

const std::vector<DemoPageEntry> &DemoPages();
