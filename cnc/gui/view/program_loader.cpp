#include "program_loader.h"

#include "program_rules.h"
#include "program_text.h"
#include "program_view.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

struct TProgramLoader::Result {
    quint64 generation = 0;
    bool reload = false;
    QString path;
    QString error;
    TProgramText text;
};

namespace {

constexpr qint64 kReadChunk = 4 << 20;
// Editors write a file in several steps: wait for them to finish.
constexpr int kReloadDelayMs = 150;

// Reads the whole file in chunks, looking at `cancel` between them. Opened
// as the program runner and the checker open a program (a regular file of at
// most 1 GiB; a FIFO is refused without waiting for a writer), so that a
// device such as /dev/zero or a FIFO never holds the loader.
bool ReadFile(const QString &path, const std::atomic<bool> &cancel, std::string &data, QString &error)
{
    const auto cannot = [&](const std::string &reason) {
        error =
            QCoreApplication::translate("TProgramLoader", "Die Datei „%1“ kann nicht geöffnet werden: %2.")
                .arg(path, QString::fromStdString(reason));
        return false;
    };
    uint64_t size = 0;
    std::string reason;
    const int fd = k418program::OpenProgramFile(QFile::encodeName(path).toStdString(), size, reason);
    if (fd < 0)
        return cannot(reason);
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    data.clear();
    data.reserve(static_cast<size_t>(size));
    std::vector<char> chunk(static_cast<size_t>(kReadChunk));
    for (;;) {
        if (cancel.load(std::memory_order_relaxed))
            return false;
        const ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error =
                QCoreApplication::translate("TProgramLoader", "Die Datei „%1“ kann nicht gelesen werden: %2.")
                    .arg(path, QString::fromStdString(k418program::FileErrorReason(errno)));
            return false;
        }
        if (got == 0)
            break;
        // A file that grows while it is read stops at the limit.
        if (data.size() + static_cast<size_t>(got) > k418program::kMaxProgramBytes)
            return cannot(k418program::TooLargeReason());
        data.append(chunk.data(), static_cast<size_t>(got));
    }
    data.shrink_to_fit();
    return true;
}

}  // namespace

TProgramLoader::TProgramLoader(TProgramView *view, QObject *parent) : QObject(parent), view_(view)
{
    reloadTimer_.setSingleShot(true);
    reloadTimer_.setInterval(kReloadDelayMs);
    connect(&reloadTimer_, &QTimer::timeout, this, [this] { StartWorker(true); });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { FileChanged(false); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { FileChanged(true); });
}

TProgramLoader::~TProgramLoader()
{
    JoinWorker();
}

void TProgramLoader::load(const QString &path)
{
    stop();
    path_ = path;
    Watch();
    StartWorker(false);
}

void TProgramLoader::stop()
{
    reloadTimer_.stop();
    if (!watcher_.files().isEmpty())
        watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty())
        watcher_.removePaths(watcher_.directories());
}

void TProgramLoader::Watch()
{
    // The folder too: an editor that saves by replacing the file takes it off
    // the watch list, and the folder tells when it is back.
    const QFileInfo info(path_);
    if (info.exists() && !watcher_.files().contains(path_))
        watcher_.addPath(path_);
    const QString dir = info.absolutePath();
    if (QFileInfo(dir).isDir() && !watcher_.directories().contains(dir))
        watcher_.addPath(dir);
}

void TProgramLoader::FileChanged(bool folder)
{
    if (path_.isEmpty())
        return;
    const bool wasWatched = watcher_.files().contains(path_);
    Watch();
    const QFileInfo info(path_);
    if (!info.exists())
        return;
    // Another file of the folder changed: only a new copy of ours matters.
    if (folder && wasWatched && info.lastModified() == loadedStamp_ && info.size() == loadedSize_)
        return;
    reloadTimer_.start();
}

void TProgramLoader::JoinWorker()
{
    if (cancel_)
        cancel_->store(true, std::memory_order_relaxed);
    if (worker_.joinable())
        worker_.join();
    cancel_.reset();
}

void TProgramLoader::StartWorker(bool reload)
{
    JoinWorker();
    const QFileInfo info(path_);
    loadedStamp_ = info.lastModified();
    loadedSize_ = info.size();
    auto result = std::make_shared<Result>();
    result->generation = ++generation_;
    result->reload = reload;
    result->path = path_;
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    loading_ = true;
    worker_ = std::thread([this, result, cancel = cancel_] {
        std::string data;
        if (ReadFile(result->path, *cancel, data, result->error)) {
            result->text = TProgramText(std::move(data), cancel.get());
            if (result->text.Cancelled())
                return;
        } else if (cancel->load(std::memory_order_relaxed)) {
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(doneMutex_);
            done_ = result;
        }
        // The object outlives the thread (its destructor joins), so the call
        // is either delivered or dropped with the object's pending events.
        QMetaObject::invokeMethod(this, "WorkerDone", Qt::QueuedConnection);
    });
}

void TProgramLoader::WorkerDone()
{
    std::shared_ptr<Result> result;
    {
        const std::lock_guard<std::mutex> lock(doneMutex_);
        result = std::move(done_);
    }
    if (result)
        Finished(result);
}

void TProgramLoader::Finished(const std::shared_ptr<Result> &result)
{
    if (result->generation != generation_)
        return;
    loading_ = false;
    if (!result->error.isEmpty()) {
        emit failed(result->path, result->error);
        return;
    }
    // A reload keeps the place the user was looking at.
    const int top = view_->firstVisibleLine();
    const int selected = view_->selectedLine();
    const int current = view_->currentLine();
    view_->setProgramText(std::move(result->text));
    if (result->reload) {
        view_->scrollToLine(top);
        view_->setSelectedLine(selected);
        view_->setCurrentLine(current);
    }
    emit loaded(result->path, view_->lineCount());
}
