// Loads a program file into a TProgramView on a worker thread and loads it
// again whenever the file changes on disk. The main thread only receives the
// finished buffer and its line index, so it never waits for a large file.
#pragma once

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class TProgramView;

class TProgramLoader : public QObject {
    Q_OBJECT
public:
    explicit TProgramLoader(TProgramView *view, QObject *parent = nullptr);
    // Cancels a load in progress and waits for its thread.
    ~TProgramLoader() override;

    // Starts loading `path` (a load in progress is abandoned) and watches the
    // file from now on.
    void load(const QString &path);
    // Stops watching; the view keeps what it shows.
    void stop();

    QString fileName() const { return path_; }
    bool isLoading() const { return loading_; }

signals:
    // The view shows the file's `lines` lines.
    void loaded(const QString &path, int lines);
    // The file could not be read; the view keeps what it showed.
    void failed(const QString &path, const QString &message);

private:
    struct Result;
    // On the main thread: takes the worker's result.
    Q_INVOKABLE void WorkerDone();
    void StartWorker(bool reload);
    void JoinWorker();
    void Finished(const std::shared_ptr<Result> &result);
    void FileChanged(bool folder);
    void Watch();

    TProgramView *view_;
    QString path_;
    QFileSystemWatcher watcher_;
    QTimer reloadTimer_;
    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    // The finished load, handed from the worker to the main thread.
    std::mutex doneMutex_;
    std::shared_ptr<Result> done_;
    // Counts the loads started; a result of an earlier one is dropped.
    quint64 generation_ = 0;
    bool loading_ = false;
    // The file as it was when the last load started.
    QDateTime loadedStamp_;
    qint64 loadedSize_ = -1;
};
