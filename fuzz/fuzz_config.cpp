// libFuzzer target for the simulated controller's configuration reader
// (k418.ini format).
//
// Arbitrary text is parsed; reading the same bytes from a file gives the
// same answer. A configuration that parsed cleanly (or any other that the
// writer takes), written to a file and read back, must be read without a
// problem and give the same configuration, and formatting it again gives
// the same text. A clean text with its values merged back in reads the same.
#include "fuzz_util.h"
#include "k418.h"
#include "sim_config.h"

#include <cstdio>
#include <string>

namespace {

using k418sim::AxisConfig;
using k418sim::MachineConfig;

bool SameAxis(const AxisConfig &a, const AxisConfig &b)
{
    return a.letter == b.letter && a.limitMin == b.limitMin && a.limitMax == b.limitMax &&
           a.maxFeed == b.maxFeed && a.accel == b.accel && a.refPos == b.refPos && a.refDir == b.refDir &&
           a.refFeed == b.refFeed && a.refSwitchDist == b.refSwitchDist && a.modulo == b.modulo &&
           a.feMax == b.feMax && a.feFatal == b.feFatal && a.feTime == b.feTime;
}

bool Same(const MachineConfig &a, const MachineConfig &b)
{
    if (a.queueDepth != b.queueDepth || a.spindleMaxSpeed != b.spindleMaxSpeed ||
        a.spindleAccel != b.spindleAccel)
        return false;
    for (int i = 0; i < 8; ++i)
        if (!SameAxis(a.axis[i], b.axis[i]))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    MachineConfig parsed;
    std::string problem;
    const int32_t r = k418sim::ParseConfigText(text, parsed, problem);
    FUZZ_CHECK(r == K418_OK || r == K418_ERR_CONFIG_SYNTAX, "answer %d", r);
    FUZZ_CHECK(r == K418_OK || !problem.empty(), "syntax error without a problem text");

    // The file reader gives the same as the text parser.
    const std::string input = fuzz::ScratchFolder() + "/input.ini";
    FUZZ_CHECK(fuzz::WriteFile(input, text), "cannot write %s", input.c_str());
    MachineConfig fromFile;
    std::string fileProblem;
    FUZZ_CHECK(k418sim::ReadConfigFile(input.c_str(), fromFile, fileProblem) == r, "file answers otherwise");
    FUZZ_CHECK(Same(fromFile, parsed), "file gives another configuration");

    // Written and read back: no problem, the same configuration, the same text.
    // A text with a problem may leave values that break a rule between keys
    // (they are kept so that the dialog can show them marked); the writer
    // refuses such a configuration. A clean parse is always written.
    const std::string output = fuzz::ScratchFolder() + "/k418.ini";
    // The writer keeps what a file holds beyond the machine's keys: start
    // from no file, so that the last input leaves nothing behind.
    std::remove(output.c_str());
    std::string writeProblem;
    const bool writtenOk = k418sim::WriteConfigFile(output.c_str(), parsed, writeProblem);
    FUZZ_CHECK(writtenOk || r != K418_OK, "write: %s", writeProblem.c_str());
    FUZZ_CHECK(writtenOk || !writeProblem.empty(), "write refused without a problem text");
    if (!writtenOk)
        return 0;
    const std::string written = fuzz::ReadFile(output);
    FUZZ_CHECK(written == k418sim::FormatConfigText(parsed), "file differs from FormatConfigText");
    MachineConfig again;
    std::string againProblem;
    const int32_t r2 = k418sim::ReadConfigFile(output.c_str(), again, againProblem);
    FUZZ_CHECK(r2 == K418_OK, "written configuration read back with %d: %s\n%s", r2, againProblem.c_str(),
               written.c_str());
    FUZZ_CHECK(Same(again, parsed), "written configuration reads back otherwise:\n%s", written.c_str());
    FUZZ_CHECK(k418sim::FormatConfigText(again) == written, "formatting again differs");

    // The text with the values put back where they stand reads as it did.
    if (r == K418_OK) {
        const std::string merged = k418sim::MergeConfigText(text, parsed);
        MachineConfig remerged;
        std::string mergedProblem;
        const int32_t r3 = k418sim::ParseConfigText(merged, remerged, mergedProblem);
        FUZZ_CHECK(r3 == K418_OK, "merged text read with %d: %s\n%s", r3, mergedProblem.c_str(),
                   merged.c_str());
        FUZZ_CHECK(Same(remerged, parsed), "merged text reads otherwise:\n%s", merged.c_str());
        FUZZ_CHECK(k418sim::MergeConfigText(merged, parsed) == merged, "merging again differs");
    }
    return 0;
}
