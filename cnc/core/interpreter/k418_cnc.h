// CNC block interpreter: parses one block of the letter-address dialect into
// a table of 26 words (A..Z) and executes it as at most one kind of
// controller call, keeping the modal feed and the absolute/relative mode.
//
// Free of Qt and of any page: the CNC page, the program runner and the
// command-line checker k418cnc share it.
#pragma once

#include "k418.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

class TK418CNC {
public:
    // One entry per letter A..Z; K418_NO_VALUE marks an absent word.
    using WordTable = std::array<int32_t, 26>;

    // The controller calls the interpreter makes. Those of the controller
    // library the program is linked with (LibraryCalls), or those of another
    // implementation of the same interface: the program check runs the
    // interpreter on the program's own model of the machine.
    struct Calls {
        decltype(&K418GetAxLabels) GetAxLabels;
        decltype(&K418DoIPLLin) DoIPLLin;
        decltype(&K418DoIPLCW) DoIPLCW;
        decltype(&K418DoIPLCCW) DoIPLCCW;
        decltype(&K418DoAxisRef) DoAxisRef;
        decltype(&K418SetAchsReg) SetAchsReg;
    };
    // The linked controller library's calls. In a file of its own, so that
    // a program that never uses them (the checker) does not need the library.
    static const Calls &LibraryCalls();

    // Stores the handle and fetches the axis letters once (result ignored:
    // letters the library does not fill address no axis). Relative mode,
    // feed 0. The calls must outlive the interpreter.
    TK418CNC(int32_t controllerHandle, const Calls &calls);
    // On the linked controller library.
    explicit TK418CNC(int32_t controllerHandle) : TK418CNC(controllerHandle, LibraryCalls()) {}
    TK418CNC(const TK418CNC &) = delete;
    TK418CNC &operator=(const TK418CNC &) = delete;

    // What a parse of one block did not read. A ';' or '(' ends the block:
    // the rest of the line is a comment and sets no word. Plain data, so that
    // each user (the checker, a page) reports it in its own words. Positions
    // are in the block text, blanks counted.
    struct ParseDiagnostics {
        // The ';' or '(' at which the parse ended; npos when the block has
        // neither.
        std::size_t ignoredFrom = std::string_view::npos;
        // That character, or '\0'.
        char ignoredBy = '\0';
        // Characters skipped because they cannot begin a word (a digit, a
        // sign or point where a letter should stand, as the second point of
        // X1.5.3, a control character, a byte above 127), a last single one
        // included: the first of them (npos: none) and how many, where the
        // bytes 0x80..0xBF right after a byte above 127 (the rest of a UTF-8
        // character) do not count again.
        std::size_t skippedFrom = std::string_view::npos;
        uint32_t skipped = 0;
        // Words dropped because their value cannot be represented (outside
        // the signed 32-bit range after rounding and scaling, or exactly
        // K418_NO_VALUE): the letter of the first of them (npos: none) and
        // how many.
        std::size_t droppedFrom = std::string_view::npos;
        uint32_t dropped = 0;
        // Words whose letter stands without a digit in its number (X, X+,
        // X., a letter right before another letter): they count as 0. The
        // letter of the first of them (npos: none) and how many.
        std::size_t emptyFrom = std::string_view::npos;
        uint32_t empty = 0;
        // A letter that is the last character of the block (G1X, or right
        // before its ';' or '('): no word, it sets nothing. Its position, npos
        // for none.
        std::size_t danglingAt = std::string_view::npos;

        bool IgnoredText() const { return ignoredFrom != std::string_view::npos; }
        bool SkippedCharacters() const { return skipped != 0; }
        bool DroppedWords() const { return dropped != 0; }
        bool EmptyWords() const { return empty != 0; }
        bool DanglingLetter() const { return danglingAt != std::string_view::npos; }
        bool operator==(const ParseDiagnostics &) const = default;
    };

    // The pure parse of one block. Blanks vanish wherever they stand; the
    // text from the first ';' or '(' on is not read. Never reads outside the
    // text, never loops, allocates nothing for blocks up to 256 characters.
    static WordTable Parse(std::string_view block);
    // The same parse, also telling what it left unread.
    static WordTable Parse(std::string_view block, ParseDiagnostics &diagnostics);
    // True for the letters whose numbers are millimetres stored in
    // micrometres (all but D, F, G, M, N, R, S, T).
    static bool IsScaledLetter(char upperLetter);
    // The G words that Execute carries out (G0 to G3, G74, G90 to G92); a
    // block with any other G makes no call.
    static constexpr bool ExecutesG(int32_t g)
    {
        return (g >= 0 && g <= 3) || g == 74 || (g >= 90 && g <= 92);
    }
    // The word of a letter (A..Z, upper case) in a table.
    static int32_t Word(const WordTable &words, char upperLetter) { return words[upperLetter - 'A']; }

    // Parses into the object's own word table.
    void ParseBlock(std::string_view block);
    // Executes the object's own word table with the modal state; answers the
    // result of the last library call (0 when none is made).
    int32_t ExecuteBlock();
    // Executes the given words with the modal state. Serialised with every
    // other Execute, ExecuteBlock and RunBlock of this object.
    int32_t Execute(const WordTable &words);
    // Parses and executes one block as one step (stored as the object's
    // words too): a block from another thread never comes in between.
    int32_t RunBlock(std::string_view block);

    int32_t ControllerHandle() const { return handle_; }
    // The G word of the object's own table (K418_NO_VALUE when absent).
    int32_t GWord() const;
    WordTable Words() const;
    int32_t Feed() const { return feed_.load(std::memory_order_relaxed); }
    int32_t Absolute() const { return absolute_.load(std::memory_order_relaxed); }
    // The letter that addresses axis 0..7 (as the library reported it).
    char AxisLabel(int axis) const;

private:
    int32_t ExecuteLocked(const WordTable &words);

    const int32_t handle_;
    const Calls &calls_;
    AxisLabels labels_{};
    // Word index (0..25) addressing each axis, or -1 for a label that is not
    // a letter A..Z: such an axis is never programmed.
    std::array<int8_t, 8> labelWord_{};

    mutable std::mutex mutex_;
    WordTable words_;
    std::atomic<int32_t> absolute_{0};
    std::atomic<int32_t> feed_{0};
};
