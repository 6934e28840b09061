// Runs a call that must not wait on a FIFO, so that a call that blocks there
// fails the test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace k418test {

// `call` on a thread of its own; after 5 s without an answer the test fails
// and both ends of the FIFO are opened once, which frees a reader or writer
// waiting there.
template <class Call>
auto WithoutWaitingOn(const std::string &fifo, Call &&call)
{
    std::promise<decltype(call())> done;
    auto result = done.get_future();
    std::thread t([&] { done.set_value(call()); });
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the call waits on the FIFO";
        const int r = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0)
            ::close(w);
        t.join();
        if (r >= 0)
            ::close(r);
    } else {
        t.join();
    }
    return result.get();
}

}  // namespace k418test
