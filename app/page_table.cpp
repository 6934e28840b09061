#include "page_table.h"

#include "fm_K418AS.h"
#include "fm_k418Buffer.h"
#include "fm_k418HR.h"
#include "fm_k418JS.h"

#include "fm_K418IPL.h"
#include "fm_K418SP.h"
#include "fm_k418Hnd.h"
#include "fm_k418Ref.h"

namespace {

// Shown for a demo whose page is not built yet: the base page with a title.
class TfmK418Placeholder : public TfmK418 {
    Q_OBJECT
public:
    TfmK418Placeholder(QWidget *owner, HandleFn onGetHandle, const QString &title)
        : TfmK418(owner, std::move(onGetHandle))
    {
        Label1->setText(title);
    }
};

template <class Page>
auto Make()
{
    return [](QWidget *owner, TfmK418::HandleFn h) -> TfmK418 * { return new Page(owner, std::move(h)); };
}

auto Placeholder(const QString &title)
{
    return [title](QWidget *owner, TfmK418::HandleFn h) -> TfmK418 * {
        return new TfmK418Placeholder(owner, std::move(h), title);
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
        {"rbCNC", "CNC-Interpreter", Placeholder("Mini-CNC-Interpreter")},
        {"rbBuffer", "Buffer-Beispiel", Make<TfmK418Buffer>()},
    };
    return pages;
}

#include "page_table.moc"
