/*
 * Lists the demo pages in radio-button order, pairing each button's object name and translatable
 * caption with a factory from Make. DemoPages builds the table once and returns it by reference
 * for every caller.
 */
#include "page_table.h"

#include "fm_K418AS.h"
#include "fm_K418CNC.h"
#include "fm_K418IPL.h"
#include "fm_K418SP.h"
#include "fm_k418Buffer.h"
#include "fm_k418HR.h"
#include "fm_k418Hnd.h"
#include "fm_k418JS.h"
#include "fm_k418Ref.h"

#include <QtGlobal>
#include <type_traits>

namespace {

template <class Page>
auto Make()
{
    // The factory moves the handle callback into the new page, which its owner widget receives as
    // parent.
    return [](QWidget *owner, TfmK418::HandleFn h, const QString &settingsPath) -> TfmK418 * {
        // Chosen at compile time: a page without a constructor taking the settings path uses the
        // two-argument branch, and the path is dropped.
        if constexpr (std::is_constructible_v<Page, QWidget *, TfmK418::HandleFn, QString>)
            return new Page(owner, std::move(h), settingsPath);
        else
            return new Page(owner, std::move(h));
    };
}

}  // namespace

const std::vector<DemoPageEntry> &DemoPages()
{
    // A function-local static, built once on the first call and kept until the program ends.
    static const std::vector<DemoPageEntry> pages = {
        {"rbRef", QT_TRANSLATE_NOOP("DemoPages", "Referenzfahrt"), Make<TfmK418Ref>()},
        {"rbHnd", QT_TRANSLATE_NOOP("DemoPages", "Handbetrieb"), Make<TfmK418Hnd>()},
        {"rbIPL", QT_TRANSLATE_NOOP("DemoPages", "Interpolation"), Make<TfmK418IPL>()},
        {"rbSP", QT_TRANSLATE_NOOP("DemoPages", "Spindel und Verweilzeit"), Make<TfmK418SP>()},
        {"rbAS", QT_TRANSLATE_NOOP("DemoPages", "Sonderfunktion: Asynchron fahren"), Make<TfmK418AS>()},
        {"rbJS", QT_TRANSLATE_NOOP("DemoPages", "Sonderfunktion: Joystick"), Make<TfmK418JS>()},
        {"rbHR", QT_TRANSLATE_NOOP("DemoPages", "Sonderfunktion: Handrad"), Make<TfmK418HR>()},
        {"rbCNC", QT_TRANSLATE_NOOP("DemoPages", "CNC-Interpreter"), Make<TfmK418CNC>()},
        {"rbBuffer", QT_TRANSLATE_NOOP("DemoPages", "Buffer-Beispiel"), Make<TfmK418Buffer>()},
    };
    return pages;
}
