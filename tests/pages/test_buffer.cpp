// The buffer example page: the buffers of its lifetime, the five reading
// ways of the position display, the seven sending ways of the linear move,
// and the program-wide distance table whose signs flip with every send.
#include "fm_k418Buffer.h"
#include "page_fixture.h"

#include <gtest/gtest.h>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

using k418test::Calls;

// Shortens the number-to-text conversion the expected call strings are built from.
std::string S(int64_t v)
{
    return std::to_string(v);
}

// The distance table lives as long as the program and flips with every send.
// This file's sends all go through Send(), which follows the flips, so the
// tests hold in any order and in one process.
int gSign = 1;

// Gives the table entry the page should send for an axis right now: axis a holds ±1000·(a+1), so
// with gSign 1 axis 0 is 1000 and axis 7 is 8000, and after one send axis 0 is -1000.
int32_t Distance(int axis)
{
    return gSign * 1000 * (axis + 1);
}

class BufferPage : public k418test::PageFixture<TfmK418Buffer> {
protected:
    // The trace covers the construction, whose four buffers are noted before
    // the trace starts again.
    void Build()
    {
        // Restarting the trace before MakePage lets the four buffer creations be read back from
        // it.
        k418test::StartTrace();
        MakePage();
        page->Timer1->stop();  // the tests call the tick themselves
        const auto inits = k418test::TraceLinesOf("K418InitBuffer(");
        ASSERT_EQ(inits.size(), 4u);
        // Each trace line ends in " = <result>", and the number after the last " = " is the buffer
        // handle, stored in trace order into the slots named on the buffers field.
        for (int i = 0; i < 4; ++i)
            buffers[i] = std::stoi(inits[i].substr(inits[i].rfind(" = ") + 3));
        // Cleared again so that Calls() in a test holds only what the test itself triggers.
        k418test::StartTrace();
    }
    void Send(int method)
    {
        // The method is chosen and the trace restarted before the click, so the trace holds only
        // the click's calls.
        page->rgK418IPL->SetItemIndex(method);
        k418test::StartTrace();
        QTest::mouseClick(page->btnIPL, Qt::LeftButton);
        // The flip comes after the click, so any expectation built before Send() describes the
        // table the click actually sent.
        gSign = -gSign;
    }
    // The register sequence on a handle with the table as it is before the send.
    std::vector<std::string> Sequence(const std::string &handle) const
    {
        // Expects ten writes: a leading register write, one write per axis at register a·256
        // carrying that axis's distance, and a closing Write0.
        std::vector<std::string> s = {"K418Write2(" + handle + ", 36864, 100)"};
        for (int a = 0; a < 8; ++a)
            s.push_back("K418Write2(" + handle + ", " + S(a * 256) + ", " + S(Distance(a)) + ")");
        s.push_back("K418Write0(" + handle + ", 32769)");
        return s;
    }
    std::string Table() const
    {
        // With gSign 1 this yields "[1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000]".
        std::string t = "[";
        for (int a = 0; a < 8; ++a)
            t += (a ? ", " : "") + S(Distance(a));
        return t + "]";
    }
    std::string DoIPLLin(const std::string &handle) const
    {
        return "K418DoIPLLin(" + handle + ", 8, " + Table() + ", 100, 0)";
    }
    std::string Stream() const
    {
        // Builds the word list of one transmitted sequence: three leading words, three per axis,
        // and one closing word, 3 + 8·3 + 1 = 28 words, the count passed to K418XmtBuffer.
        std::string t = "[36864, 100, 0";
        for (int a = 0; a < 8; ++a) {
            // The cast to unsigned splits negatives as two's complement without sign extension:
            // -1000 becomes 0xFFFFFC18, sent as 64536 then 65535.
            const auto d = static_cast<uint32_t>(Distance(a));
            t += ", " + S(a * 256) + ", " + S(d & 0xFFFF) + ", " + S(d >> 16);
        }
        return t + ", 32769]";
    }

    int32_t buffers[4] = {};  // DispApp, DispDll, IplApp, IplDll
};

// Construction must create the four buffers in a fixed order, and destruction must free exactly
// those handles in that order before the restart call.
TEST_F(BufferPage, BuffersLiveFromConstructionUntilDestructionBeforeTheRestart)
{
    k418test::StartTrace();
    MakePage();
    const std::vector<std::string> made = {
        "K418InitBuffer(" + H + ", out, 16, 0)",
        "K418InitBuffer(" + H + ", null, 16, 0)",
        "K418InitBuffer(" + H + ", out, 200, -1)",
        "K418InitBuffer(" + H + ", null, 200, -1)",
    };
    EXPECT_EQ(Calls(), made);
    EXPECT_EQ(page->Label1->text(), "K418 - Buffer-Demo");
    EXPECT_EQ(page->RichEdit1->Lines(),
              (QStringList{"Beispiel zur Verwendung von Buffern", "Details s. Handbuch K418_DLL.PDF",
                           "bzw. Kommentare im Quelltext"}));
    EXPECT_EQ(page->rgK418Disp->ItemIndex(), 0);
    EXPECT_EQ(page->rgK418IPL->ItemIndex(), 0);
    EXPECT_EQ(page->rgK418IPL->Count(), 7);
    EXPECT_TRUE(page->Timer1->isActive());
    EXPECT_EQ(page->Timer1->interval(), 500);
    EXPECT_EQ(page->Timer1->objectName(), "Timer1");

    // The handles are copied out first because the page that holds them is destroyed next.
    const int32_t handles[4] = {page->DispAppBuffer, page->DispDllBuffer, page->IplAppBuffer,
                                page->IplDllBuffer};
    k418test::StartTrace();
    page.reset();
    std::vector<std::string> freed;
    for (int32_t b : handles)
        freed.push_back("K418FreeBuffer(" + S(b) + ")");
    freed.push_back("K418Restart(" + H + ", 65283)");
    EXPECT_EQ(Calls(), freed);
}

TEST_F(BufferPage, EveryReadingWayShowsTheSamePositions)
{
    Build();
    // The positions of axes 0 and 1; the others stand at 0.
    K418SimSetReadOverride(h, 0 * 256 + 129, 1, 1000);
    K418SimSetReadOverride(h, 1 * 256 + 129, 1, -2000);
    const std::string app = S(buffers[0]), dll = S(buffers[1]);

    // A queued read clears the buffer, queues all eight position reads at register a·256+129, then
    // flushes.
    auto queued = [&](const std::string &b) {
        std::vector<std::string> s = {"K418ClearBuffer(" + b + ")"};
        for (int a = 0; a < 8; ++a)
            s.push_back("K418Read2(" + b + ", " + S(a * 256 + 129) + ", out)");
        s.push_back("K418FlushBuffer(" + b + ")");
        return s;
    };
    std::vector<std::string> single;
    for (int a = 0; a < 8; ++a)
        single.push_back("K418Read2(" + H + ", " + S(a * 256 + 129) + ", out)");
    // The library-side buffer additionally needs its 16 results fetched back with K418GetBuffer.
    std::vector<std::string> fromDll = queued(dll);
    fromDll.push_back("K418GetBuffer(" + dll + ", out, 16, 0)");

    // Method -1, no item chosen, is expected to fall back to the same single array read as method
    // 1.
    const struct {
        int method;
        std::vector<std::string> calls;
    } cases[] = {
        {0, single},
        {1, {"K418GetAxArray(" + H + ", 129, out)"}},
        {2,
         {"K418XmtBuffer(" + H +
          ", [129, 0, 385, 0, 641, 0, 897, 0, 1153, 0, 1409, 0, 1665, 0, 1921, 0], 16)"}},
        {3, queued(app)},
        {4, fromDll},
        {-1, {"K418GetAxArray(" + H + ", 129, out)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        page->rgK418Disp->SetItemIndex(c.method);
        // The label is overwritten first so that each case proves the tick rewrote it.
        page->lblPos->setText("lblPos");
        k418test::StartTrace();
        // The tick is called directly because Build() stopped the timer.
        page->Timer1Timer();
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_EQ(page->lblPos->text(), "1000\r-2000\r0\r0\r0\r0\r0\r0\r");
    }
}

TEST_F(BufferPage, PositionTextIsEightSignedLinesEachEndedByACarriageReturn)
{
    const int32_t values[8] = {1000, -2000, 0, 0, 0, 0, INT32_MIN, INT32_MAX};
    EXPECT_EQ(TfmK418Buffer::PositionText(values), "1000\r-2000\r0\r0\r0\r0\r-2147483648\r2147483647\r");
}

TEST_F(BufferPage, EverySendingWayCarriesTheTableAndFlipsItsSigns)
{
    Build();
    const std::string app = S(buffers[2]), dll = S(buffers[3]);
    // Methods 0 and 4 come back after several flips, so their expectations must use the negated
    // table; each expectation is built before Send() flips the sign.
    for (int method : {0, 1, 2, 3, 4, 5, 6, 0, 4}) {
        SCOPED_TRACE(method);
        std::vector<std::string> expected;
        auto add = [&](const std::vector<std::string> &more) {
            expected.insert(expected.end(), more.begin(), more.end());
        };
        switch (method) {
            case 0:
                add(Sequence(H));
                break;
            case 1:
                add({"K418XmtBuffer(" + H + ", " + Stream() + ", 28)"});
                break;
            case 2:
            case 3: {
                const std::string b = method == 2 ? app : dll;
                add({"K418ClearBuffer(" + b + ")"});
                // Buffered methods are expected to carry the sequence twice with the same signs;
                // the table flips once per send, not once per copy.
                add(Sequence(b));
                add(Sequence(b));
                add({"K418FlushBuffer(" + b + ")"});
                break;
            }
            case 4:
                add({DoIPLLin(H)});
                break;
            default: {
                const std::string b = method == 5 ? app : dll;
                add({"K418ClearBuffer(" + b + ")", DoIPLLin(b), DoIPLLin(b), "K418FlushBuffer(" + b + ")"});
                break;
            }
        }
        Send(method);
        EXPECT_EQ(Calls(), expected);
    }
}

TEST_F(BufferPage, StreamWordsOfTheInitialAndTheNegatedTable)
{
    Build();
    // Bring the table to its initial signs, then send it through the stream.
    if (gSign < 0)
        Send(-1);
    // With the initial signs every high word is 0 because all distances are positive and below
    // 65536.
    Send(1);
    EXPECT_EQ(Calls(),
              std::vector<std::string>{
                  "K418XmtBuffer(" + H +
                  ", [36864, 100, 0, 0, 1000, 0, 256, 2000, 0, 512, 3000, 0, 768, 4000, 0, 1024, 5000, 0, "
                  "1280, 6000, 0, 1536, 7000, 0, 1792, 8000, 0, 32769], 28)"});
    // The second send sees the table negated by the first.
    Send(1);
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    // Axis 0 now sends -1000 as 0xFC18, 0xFFFF.
    EXPECT_EQ(
        calls[0].rfind("K418XmtBuffer(" + H + ", [36864, 100, 0, 0, 64536, 65535, 256, 63536, 65535, ", 0),
        0u);
}

TEST_F(BufferPage, NoMethodChosenSendsNothingButStillFlipsTheSigns)
{
    Build();
    // Read before Send(-1), because that send still flips the sign.
    const int32_t firstEntry = Distance(0);
    Send(-1);
    EXPECT_TRUE(Calls().empty());
    // One flip has happened, so the entries arrive negated: -1000, -2000, and so on.
    Send(4);
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(
        calls[0].find("K418DoIPLLin(" + H + ", 8, [" + S(-firstEntry) + ", " + S(-2 * firstEntry) + ", "),
        0u);
}

TEST_F(BufferPage, TheTableKeepsItsSignsWhenThePageIsClosedAndOpenedAgain)
{
    Build();
    const int32_t firstEntry = Distance(0);
    Send(4);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].find("K418DoIPLLin(" + H + ", 8, [" + S(firstEntry) + ", "), 0u);
    page.reset();

    // The new page starts from the table as the old page left it, flipped once.
    Build();
    Send(4);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].find("K418DoIPLLin(" + H + ", 8, [" + S(-firstEntry) + ", "), 0u);
}

}  // namespace
