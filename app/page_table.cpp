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

#include <type_traits>

namespace {

template <class Page>
auto Make()
{
    return [](QWidget *owner, TfmK418::HandleFn h, const QString &settingsPath) -> TfmK418 * {
        if constexpr (std::is_constructible_v<Page, QWidget *, TfmK418::HandleFn, QString>)
            return new Page(owner, std::move(h), settingsPath);
        else
            return new Page(owner, std::move(h));
    };
}

}  // namespace

const std::vector<DemoPageEntry> &DemoPages()
{
    static const std::vector<DemoPageEntry> pages = {
        {"rbRef", "Referenzfahrt", Make<TfmK418Ref>()},
        {"rbHnd", "Handbetrieb", Make<TfmK418Hnd>()},
        {"rbIPL", "Interpolation", Make<TfmK418IPL>()},
        {"rbSP", "Spindel und Verweilzeit", Make<TfmK418SP>()},
        {"rbAS", "Sonderfunktion: Asynchron fahren", Make<TfmK418AS>()},
        {"rbJS", "Sonderfunktion: Joystick", Make<TfmK418JS>()},
        {"rbHR", "Sonderfunktion: Handrad", Make<TfmK418HR>()},
        {"rbCNC", "CNC-Interpreter", Make<TfmK418CNC>()},
        {"rbBuffer", "Buffer-Beispiel", Make<TfmK418Buffer>()},
    };
    return pages;
}
