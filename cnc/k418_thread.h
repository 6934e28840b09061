// TK418Thread: runs a CNC program file on a worker thread.
//
// Each run reads the whole file, then hands its lines one by one to the CNC
// page's interpreter. Before each block it waits until the controller is
// ready for that kind of block, polling the status every poll interval
// (100 ms) and checking the stop request after each sleep:
//   G0..G3     until bit 0x04 of the first status byte is clear;
//   G74, G92   until bit 0x20 of the first status byte is clear and no
//              special function is active;
//   others     no wait and no status call.
// A run ends after the last line, on a stop request (the pending block is not
// executed), or after its error box has been closed.
#pragma once

#include "ExtThread.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

class TK418CNC;

class TK418Thread : public TExtThread {
public:
    // Starts the first run at once. The interpreter is not owned: its owner
    // frees the runner first.
    TK418Thread(TK418CNC *interpreter, std::string programFile,
                std::chrono::milliseconds pollInterval = std::chrono::milliseconds(100));
    ~TK418Thread() override;

    TK418CNC *Interpreter() const { return interpreter_; }

    // The file of the next run (the current run keeps what it has read).
    std::string ProgramFile() const;
    void SetProgramFile(const std::string &path);

    // Splits a text into lines ended by CR LF, LF or CR. A last line
    // without an end counts; an empty text has no lines.
    static std::vector<std::string> SplitLines(const std::string &text);

protected:
    void Execute() override;

private:
    // Waits until the controller takes a block with this G word; answers
    // false when a stop request ended the wait.
    bool WaitForController(int32_t gWord);

    TK418CNC *const interpreter_;
    const std::chrono::milliseconds pollInterval_;
    mutable std::mutex fileMutex_;
    std::string programFile_;
};
