// libFuzzer target for the CNC block parser.
//
// Besides the sanitizers' checks it asserts properties every parse must keep:
// the object's ParseBlock gives the same words as Parse, the general way
// gives the same words and diagnostics (comment, skipped characters, dropped
// words) as Parse (which takes the fast way where it can), the text from the
// first ';' or '(' on changes nothing, blanks anywhere change nothing, and
// upper-casing the letters changes nothing.
#include "k418_cnc.h"
#include "k418_cnc_parse.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

TK418CNC &Interpreter()
{
    // Handle -1 without a connection: the library fills the default letters.
    static TK418CNC cnc(-1);
    return cnc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view block(reinterpret_cast<const char *>(data), size);
    TK418CNC::ParseDiagnostics notes;
    const TK418CNC::WordTable words = TK418CNC::Parse(block, notes);

    TK418CNC::WordTable general;
    TK418CNC::ParseDiagnostics generalNotes;
    k418cnc_parse::ParseGeneral(block, general, generalNotes);
    if (general != words || generalNotes != notes)
        __builtin_trap();
    if (notes.IgnoredText() && TK418CNC::Parse(block.substr(0, notes.ignoredFrom)) != words)
        __builtin_trap();

    TK418CNC &cnc = Interpreter();
    cnc.ParseBlock(block);
    if (cnc.Words() != words)
        __builtin_trap();

    // Blanks spread through the text, and letters upper-cased.
    std::string spread;
    std::string upper;
    spread.reserve(size * 2 + 1);
    upper.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        const char c = block[i];
        if (data[i] & 1)
            spread += ' ';
        spread += c;
        upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    spread += ' ';
    if (TK418CNC::Parse(spread) != words)
        __builtin_trap();
    if (TK418CNC::Parse(upper) != words)
        __builtin_trap();
    return 0;
}
