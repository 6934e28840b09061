// Builds a recording in a test: each call is made of the simulated library
// on its manual clock and written as the recorder writes it (arguments, the
// caller memory before and after the call, the result), so that a replay of
// the file finds every answer as recorded.
#pragma once

#include "calls.h"
#include "format.h"
#include "writer.h"

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace k418test {

class LiveRecording {
public:
    // Creates the file; the simulated library must be on its manual clock.
    explicit LiveRecording(const std::string &path);
    // Writes what is left and closes the file.
    ~LiveRecording();

    // Makes the call fn(args...) of function f and records it at the
    // library's clock. The result as the function gave it.
    template <class Fn, class... Args>
    auto Call(k418rec::Function f, Fn fn, Args... args)
    {
        Flush();
        std::vector<const void *> pointers;
        pending_.emplace();
        (Add(pointers, args), ...);
        Before(f, pointers);
        using R = std::invoke_result_t<Fn, Args...>;
        if constexpr (std::is_void_v<R>) {
            fn(args...);
            After(0, pointers);
        } else {
            const R result = fn(args...);
            After(static_cast<int64_t>(result), pointers);
            return result;
        }
    }
    // Replaces what the last call wrote into the memory of argument arg
    // (its recorded answer) by n bytes.
    void AlterLast(uint8_t arg, const void *bytes, size_t n);
    // Hands the last call to the writer (the next Call and the end do it).
    void Flush();
    // A gap record: that many calls were not recorded.
    void Gap(uint64_t lostCalls);
    // The recorded time of the last call, us since the recording began.
    uint64_t LastTimeUs() const { return lastTimeUs_; }
    size_t Calls() const { return calls_; }

private:
    template <class T>
    void Add(std::vector<const void *> &pointers, T arg)
    {
        if constexpr (std::is_pointer_v<T>) {
            pending_->args.push_back(arg != nullptr ? 1 : 0);
            pointers.push_back(static_cast<const void *>(arg));
        } else {
            pending_->args.push_back(static_cast<int64_t>(arg));
            pointers.push_back(nullptr);
        }
    }
    void Before(k418rec::Function f, const std::vector<const void *> &pointers);
    void After(int64_t result, const std::vector<const void *> &pointers);

    std::unique_ptr<k418rec::Writer> writer_;
    std::optional<k418rec::Call> pending_;
    int64_t startUs_ = 0;
    uint64_t lastTimeUs_ = 0;
    size_t calls_ = 0;
};

}  // namespace k418test
