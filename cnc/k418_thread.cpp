#include "k418_thread.h"

#include "errors.h"
#include "k418.h"
#include "k418_cnc.h"
#include "k418codes.h"
#include "msgbox.h"
#include "program_rules.h"

TK418Thread::TK418Thread(TK418CNC *interpreter, std::string programFile,
                         std::chrono::milliseconds pollInterval)
    : TExtThread(smSuspended, "TK418Thread"),
      interpreter_(interpreter),
      pollInterval_(pollInterval),
      programFile_(std::move(programFile))
{
    // Created suspended so that the run sees a complete object.
    Resume();
}

TK418Thread::~TK418Thread()
{
    // Execute uses this object's members: stop the run before they go.
    CloseThread();
}

std::string TK418Thread::ProgramFile() const
{
    std::lock_guard<std::mutex> lock(fileMutex_);
    return programFile_;
}

void TK418Thread::SetProgramFile(const std::string &path)
{
    std::lock_guard<std::mutex> lock(fileMutex_);
    programFile_ = path;
}

std::vector<std::string> TK418Thread::SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

bool TK418Thread::WaitForController(int32_t gWord)
{
    const int32_t handle = interpreter_->ControllerHandle();
    const bool motion = gWord >= 0 && gWord <= 3;
    const bool special = gWord == 74 || gWord == 92;
    if (!motion && !special)
        return true;
    for (;;) {
        ControllerStatus status{};
        K418GetStatus(handle, &status);
        bool ready;
        if (motion) {
            ready = (status.Byte[0] & k418::Status0::QueueFull) == 0;
        } else {
            SpecialFunctionStatus sf{};
            K418GetSFStatus(handle, &sf);
            ready = (status.Byte[0] & k418::Status0::BlocksPresent) == 0 && sf.Bits == 0;
        }
        if (ready)
            return true;
        if (!SleepFor(pollInterval_))
            return false;
    }
}

void TK418Thread::Execute()
{
    try {
        const std::string path = ProgramFile();
        std::vector<std::string> lines;
        {
            // The whole file or nothing: a directory or a read error part-way
            // is the same error as a file that does not open.
            std::string text;
            if (!k418program::ReadProgramFile(path, text))
                throw EInOutError(FormatMessage("Datei %s kann nicht geöffnet werden", path));
            lines = SplitLines(text);
        }
        for (std::size_t line = 0; !Terminated() && line < lines.size(); ++line) {
            // The runner's own word table: a single block from the page never
            // mixes with it, and the page waits at most for one library call.
            const TK418CNC::WordTable words = TK418CNC::Parse(lines[line]);
            if (!WaitForController(TK418CNC::Word(words, 'G')))
                break;
            if (Terminated())
                break;
            interpreter_->Execute(words);
        }
    } catch (const std::exception &e) {
        // Shown on this thread's behalf; the main window stays usable and the
        // run ends when the box is closed.
        ShowErrorBox(e.what());
    }
}
