#include "page_fixture.h"

namespace k418test {

namespace {

Lines CallsSkipping(const char *skippedPrefix)
{
    Lines out;
    for (const std::string &l : TraceLines()) {
        if (skippedPrefix && l.rfind(skippedPrefix, 0) == 0)
            continue;
        const auto eq = l.rfind(" = ");
        out.push_back(eq == std::string::npos ? l : l.substr(0, eq));
    }
    return out;
}

}  // namespace

Lines Calls()
{
    return CallsSkipping(nullptr);
}

Lines CallsWithoutErrorTexts()
{
    return CallsSkipping("K418GetIFCErrString(");
}

}  // namespace k418test
