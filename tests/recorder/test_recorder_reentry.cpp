// A call that the library makes of the interface while it carries out a
// call of the program (its dialogs do) reaches the recorder when the
// recorder is in the process's global scope, as it is in place of the
// program's library. It is forwarded, but it is not the program's call: the
// recording holds only the program's.
#include "recorder_fixture.h"

#include "k418.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

using k418rec::Function;
using namespace k418rectest;

TEST(RecorderReentry, CallsFromInsideAForwardedCallAreForwardedNotRecorded)
{
    const std::string folder = ::testing::TempDir();
    WriteFile(folder + "k418rec.ini",
              "[Aufzeichnung]\nBibliothek=" + ReenteringPath() + "\nDatei=reentry.k418rec\n");
    UseConfig(folder + "k418rec.ini");
    const ChildOutput child = InChild([] {
        // Global, as a library the program is linked with.
        void *recorder = ::dlopen(RecorderPath().c_str(), RTLD_NOW | RTLD_GLOBAL);
        ASSERT_NE(recorder, nullptr) << ::dlerror();
        Api k;
        ASSERT_TRUE(LoadApi(recorder, k, nullptr));
        const int32_t h = k.K418IFCInit(K418_IFC_PCI, 0);
        ASSERT_GE(h, 0);
        ControllerStatus status{};
        EXPECT_EQ(k.K418GetStatus(h, &status), 0);
        EXPECT_EQ(status.Byte[0], K418_ST0_BLOCKS_PRESENT);
        k.K418IFCDone(h);
    });
    ASSERT_EQ(child.status, 0) << child.out << child.err;

    const auto calls = ReadCalls(folder + "reentry.k418rec");
    const Function expected[] = {Function::K418IFCInit, Function::K418GetStatus, Function::K418IFCDone};
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].function, expected[i]) << "call " << i + 1;
    const k418rec::Block *after = calls[1].Find(k418rec::BlockKind::After, 1);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->bytes, (std::vector<uint8_t>{K418_ST0_BLOCKS_PRESENT, 0, 0, 0}));
}

}  // namespace
