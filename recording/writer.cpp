/*
 * Takes payloads from calling threads and writes them to a file on a background thread. Push
 * appends [u32 length][payload] to queue_ under mu_. When the queue lacks room, Push counts the
 * record as lost, and the next accepted record is preceded by a gap record. Run wakes every
 * flushEvery, when the queue is more than half full, when Flush asks, or on stop. It swaps the
 * queue out, releases the lock, appends a CRC to each payload and writes the batch. The pushed_
 * and done_ batch counters let Flush wait for a given batch. After the first write error, batches
 * are still taken and counted but no longer written.
 */
#include "writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace k418rec {

namespace {

// Little-endian, the order in which the reader's GetFixed reads.
void PutU32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Writes all n bytes, going on after interruptions; false with errno set.
bool WriteAll(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

std::unique_ptr<Writer> Writer::Create(const std::string &path, const Header &header, Options options,
                                       std::string *error)
{
    // O_EXCL makes the call fail when the file exists; O_CLOEXEC keeps the descriptor from child
    // processes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error != nullptr)
            *error = "Die Aufzeichnung " + path + " lässt sich nicht anlegen: " + std::strerror(errno);
        return nullptr;
    }
    // The file header is written before the thread starts, so records always follow it.
    const std::vector<uint8_t> head = EncodeFileHeader(header);
    if (!WriteAll(fd, head.data(), head.size())) {
        if (error != nullptr)
            *error = "Die Aufzeichnung " + path + " lässt sich nicht schreiben: " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<Writer> w(new Writer(fd, options));
    // BytesWritten includes the file header.
    w->written_ = head.size();
    return w;
}

Writer::Writer(int fd, Options options) : fd_(fd), options_(options)
{
    // Run reserves the same for batch; since the two swap buffers, neither reallocates while the
    // queue stays within queueBytes.
    queue_.reserve(options_.queueBytes);
    // The thread starts last, after every member it uses is set.
    thread_ = std::thread([this] { Run(); });
}

Writer::~Writer()
{
    {
        std::lock_guard<std::mutex> g(mu_);
        stop_ = true;
        // Clearing hold_ lets Run drain the queue and reach its break, so join returns.
        hold_ = false;
    }
    wake_.notify_all();
    thread_.join();
    ::close(fd_);
}

bool Writer::Push(const std::vector<uint8_t> &payload, uint64_t timeUs)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(mu_);
        std::vector<uint8_t> gap;
        // The gap is encoded before the room check, so its frame counts towards need.
        if (lostPending_ > 0)
            EncodeGap(Gap{lostSinceUs_, lostPending_}, gap);
        const size_t need = payload.size() + 4 + (gap.empty() ? 0 : gap.size() + 4);
        // Example: queueBytes 100 with 90 bytes queued; an 8-byte payload needs 12, and 102 > 100,
        // so it is lost.
        if (queue_.size() + need > options_.queueBytes) {
            // Only the first loss since the last gap sets the gap's start time.
            if (lostPending_++ == 0)
                lostSinceUs_ = timeUs;
            lostTotal_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        if (!gap.empty()) {
            PutU32(queue_, static_cast<uint32_t>(gap.size()));
            queue_.insert(queue_.end(), gap.begin(), gap.end());
            // The lost count is reset only once its gap record is actually queued.
            lostPending_ = 0;
        }
        PutU32(queue_, static_cast<uint32_t>(payload.size()));
        queue_.insert(queue_.end(), payload.begin(), payload.end());
        // The writer wakes by itself every flushEvery; a queue half full
        // wakes it early.
        wake = queue_.size() > options_.queueBytes / 2;
    }
    if (wake)
        wake_.notify_one();
    return true;
}

void Writer::Flush()
{
    std::unique_lock<std::mutex> lock(mu_);
    // If the queue is not empty, its contents become batch pushed_ + 1, the next one Run takes. If
    // it is empty, waiting for pushed_ covers a batch that may still be being written.
    const uint64_t target = pushed_ + (queue_.empty() ? 0 : 1);
    if (!queue_.empty()) {
        flushNow_ = true;
        wake_.notify_one();
    }
    // A held writer writes nothing: Flush then returns at once rather than
    // waiting for ever.
    drained_.wait(lock, [&] { return done_ >= target || hold_ || stop_; });
}

std::string Writer::WriteError() const
{
    std::lock_guard<std::mutex> g(mu_);
    return error_;
}

void Writer::HoldForTest(bool hold)
{
    {
        std::lock_guard<std::mutex> g(mu_);
        hold_ = hold;
    }
    wake_.notify_all();
    drained_.notify_all();
}

void Writer::Run()
{
    std::vector<uint8_t> batch;
    batch.reserve(options_.queueBytes);
    std::vector<uint8_t> out;
    out.reserve(options_.queueBytes + options_.queueBytes / 4);
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        // wait_for also returns after flushEvery with the predicate false, so a queue under half
        // full is still written once per period.
        wake_.wait_for(lock, options_.flushEvery, [&] {
            return stop_ || (!hold_ && (flushNow_ || queue_.size() > options_.queueBytes / 2));
        });
        // While held, the loop only waits again, one period at a time.
        if (hold_ && !stop_)
            continue;
        if (queue_.empty()) {
            // Wakes Flush callers waiting with nothing queued; on stop the loop ends only here,
            // once the queue is empty.
            drained_.notify_all();
            if (stop_)
                break;
            continue;
        }
        // The swap hands over the queued bytes without copying and leaves queue_ with the emptied
        // batch buffer, so Push can go on during the write.
        batch.swap(queue_);
        flushNow_ = false;
        const uint64_t number = ++pushed_;
        const bool failed = !error_.empty();
        lock.unlock();

        // Each record goes out as its length, its payload and the CRC of
        // the payload.
        out.clear();
        // Push only appends whole frames, so each length read here is followed by its full
        // payload.
        for (size_t at = 0; at + 4 <= batch.size();) {
            const uint32_t n = GetU32(batch.data() + at);
            const uint8_t *payload = batch.data() + at + 4;
            const uint8_t *record = batch.data() + at;
            // The length and payload are copied in one piece and then followed by the CRC, giving
            // the frame ReadNext expects.
            out.insert(out.end(), record, payload + n);
            PutU32(out, Crc32(payload, n));
            at += 4 + n;
        }
        batch.clear();
        std::string error;
        // After an error, the batch is dropped but still marked done below, so Flush does not wait
        // for ever.
        if (!failed) {
            if (WriteAll(fd_, out.data(), out.size()))
                written_.fetch_add(out.size(), std::memory_order_relaxed);
            else
                error =
                    std::string("Die Aufzeichnung lässt sich nicht weiterschreiben: ") + std::strerror(errno);
        }

        lock.lock();
        // Only the first error is kept.
        if (!error.empty() && error_.empty())
            error_ = error;
        done_ = number;
        drained_.notify_all();
    }
}

}  // namespace k418rec
