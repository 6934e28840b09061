#include "program_loader.h"

#include "program_text.h"
#include "program_view.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <string>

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

// Reads the whole file in chunks, looking at `cancel` between them.
bool ReadFile(const QString &path, const std::atomic<bool> &cancel, std::string &data, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Die Datei „%1“ kann nicht geöffnet werden.").arg(path);
        return false;
    }
    const qint64 size = f.size();
    if (size > static_cast<qint64>(TProgramText::kMaxSize)) {
        error = QStringLiteral("Die Datei „%1“ ist zu groß.").arg(path);
        return false;
    }
    data.resize(static_cast<size_t>(size));
    qint64 done = 0;
    while (done < size) {
        if (cancel.load(std::memory_order_relaxed))
            return false;
        const qint64 got = f.read(data.data() + done, std::min(kReadChunk, size - done));
        if (got < 0) {
            error = QStringLiteral("Die Datei „%1“ kann nicht gelesen werden.").arg(path);
            return false;
        }
        if (got == 0)
            break;
        done += got;
    }
    data.resize(static_cast<size_t>(done));
    // What a file that grows while it is read has beyond its first size.
    char tail[65536];
    qint64 got;
    while ((got = f.read(tail, sizeof tail)) > 0) {
        if (data.size() + static_cast<size_t>(got) > TProgramText::kMaxSize) {
            error = QStringLiteral("Die Datei „%1“ ist zu groß.").arg(path);
            return false;
        }
        data.append(tail, static_cast<size_t>(got));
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
