/*
 * Turns a recording into ViewerData in two passes over one reader. The first pass keeps every call
 * as a log line, collects the position samples and the last axis letters, and counts gaps. The
 * second pass rewinds and replays, and its observer attaches the divergences to the calls by their
 * number. Each sample then takes its divergent flag from the call it came from, so that step has
 * to wait until the replay has finished.
 */
#include "viewer_data.h"

#include "k418.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace k418replay {

namespace {

// The set-point positions a K418GetAxArray call answered, when it is one
// that answered them.
bool PositionsOf(const k418rec::Call &call, std::array<int32_t, 8> &um)
{
    // Only a successful call that asked for the set-point positions (second argument
    // K418_SEL_POSITION) counts. The array it wrote is the block recorded after the call for
    // argument 2, and it must be at least one whole AxisArray long.
    if (call.function != k418rec::Function::K418GetAxArray || call.args.size() < 3 ||
        call.args[1] != K418_SEL_POSITION || call.result != 0)
        return false;
    const k418rec::Block *after = call.Find(k418rec::BlockKind::After, 2);
    if (after == nullptr || after->bytes.size() < sizeof(AxisArray))
        return false;
    AxisArray values;
    // Copied into a local struct rather than read in place, because the block's bytes need not be
    // aligned for AxisArray.
    std::memcpy(&values, after->bytes.data(), sizeof values);
    for (size_t i = 0; i < um.size(); ++i)
        um[i] = values.Axis[i];
    return true;
}

// The axis letters a successful K418GetAxLabels wrote through its first argument. Only the first
// eight bytes are taken, one per axis, even when the block is longer.
bool LettersOf(const k418rec::Call &call, std::array<char, 8> &letters)
{
    if (call.function != k418rec::Function::K418GetAxLabels || call.result != 0)
        return false;
    const k418rec::Block *after = call.Find(k418rec::BlockKind::After, 1);
    if (after == nullptr || after->bytes.size() < sizeof(AxisLabels))
        return false;
    std::memcpy(letters.data(), after->bytes.data(), letters.size());
    return true;
}

}  // namespace

bool LoadRecording(const std::string &path, const Options &options, ViewerData &out, std::string *error)
{
    // Reset first, so that a failed read leaves no data from an earlier recording in out.
    out = ViewerData{};
    std::unique_ptr<k418rec::Reader> reader = k418rec::Reader::Open(path, error);
    if (!reader)
        return false;
    k418rec::Record record;
    for (;;) {
        const k418rec::Reader::Next next = reader->ReadNext(record);
        if (next == k418rec::Reader::Next::End)
            break;
        if (next == k418rec::Reader::Next::Damaged) {
            if (error != nullptr)
                *error = reader->error();
            return false;
        }
        // A gap is not a call. It adds to the lost-call count but takes no number, so the numbers
        // count only the calls actually present in the file.
        if (record.kind == k418rec::RecordKind::Gap) {
            ++out.gaps;
            out.lostCalls += record.gap.lostCalls;
            continue;
        }
        const k418rec::Call &call = record.call;
        ViewedCall viewed;
        viewed.number = out.calls.size() + 1;
        viewed.timeUs = call.timeUs;
        viewed.thread = call.thread;
        viewed.text = CallText(call);
        viewed.result = call.result;
        PositionSample sample;
        if (PositionsOf(call, sample.um)) {
            // The index this call is about to get in out.calls, because it is pushed only at the
            // end of the loop body.
            sample.call = out.calls.size();
            sample.timeUs = call.timeUs;
            out.samples.push_back(sample);
        }
        std::array<char, 8> letters{};
        // Each later answer overwrites the letters, so the last one in the recording wins.
        if (LettersOf(call, letters))
            out.letters = letters;
        out.endUs = std::max(out.endUs, call.timeUs);
        out.calls.push_back(std::move(viewed));
    }
    // Read only after the loop has ended normally. A torn end does not fail the load: the calls
    // before it stay, and only the torn size is noted.
    out.torn = reader->torn();
    out.tornBytes = reader->tornBytes();

    // The replay, from the first record once more; its observer numbers
    // the calls as they stand in the recording.
    reader->Rewind();
    out.report =
        Replay(*reader, options,
               [&out](size_t number, const k418rec::Call &, const std::vector<Divergence> &divergences) {
                   // Keeps only calls that have divergences. It also ignores any number outside
                   // the calls read in the first pass, so the index number - 1 stays in range.
                   if (number >= 1 && number <= out.calls.size() && !divergences.empty())
                       out.calls[number - 1].divergences = divergences;
               });
    // Needs the observer's results, so this runs only after Replay has returned. A replay that
    // stopped with an error still yields true; the error is kept in report.
    for (PositionSample &sample : out.samples)
        sample.divergent = !out.calls[sample.call].divergences.empty();
    return true;
}

}  // namespace k418replay
