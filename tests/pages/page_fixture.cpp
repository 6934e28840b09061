/*
 * Turns the simulated library's trace into call lines without their results, optionally dropping
 * one call's lines, and gives a control's screen-reader name.
 */
#include "page_fixture.h"

#include <QAccessible>

namespace k418test {

namespace {

Lines CallsSkipping(const char *skippedPrefix)
{
    Lines out;
    for (const std::string &l : TraceLines()) {
        if (skippedPrefix && l.rfind(skippedPrefix, 0) == 0)
            continue;
        // The last " = " splits off the result, so arguments are kept whole.
        const auto eq = l.rfind(" = ");
        out.push_back(eq == std::string::npos ? l : l.substr(0, eq));
    }
    return out;
}

}  // namespace

std::string AccessibleName(QObject *control)
{
    QAccessibleInterface *iface = control ? QAccessible::queryAccessibleInterface(control) : nullptr;
    return iface ? iface->text(QAccessible::Name).toStdString() : std::string("(kein Steuerelement)");
}

Lines Calls()
{
    return CallsSkipping(nullptr);
}

Lines CallsWithoutErrorTexts()
{
    return CallsSkipping("K418GetIFCErrString(");
}

}  // namespace k418test
