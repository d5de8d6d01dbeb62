#pragma once
// Scores the stored uploads in the background: every upload when it is stored, and all of them
// again when the day's task changes. The work runs on a thread of its own with its own
// connection to the upload database, the flights of a batch side by side on a few more, and
// its writes are short transactions: a pilot's upload never waits for a score, and a re-score
// never holds up the dialogue. Which uploads still need a score is asked of the database each
// time (no result under the current task's key), so nothing is lost to a restart or a task
// changed in the middle of a re-score.
#include "contestresults.h"
#include "log.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

namespace velmora::hq {

class ContestScorer {
public:
    explicit ContestScorer(QString dbPath);
    ~ContestScorer();
    ContestScorer(const ContestScorer &) = delete;
    ContestScorer &operator=(const ContestScorer &) = delete;

    // Opens the database on the scorer's thread. The day's task: the CUP file `taskFile` when
    // given (a file that cannot be read or is no task stops the start with its message), else
    // the task the office set last, else free distance. Then scores what is not scored yet.
    bool start(const QString &taskFile, QString *error);

    // Makes the CUP text the day's task and scores every upload against it again. A text that
    // is no task leaves the old one in place; *error names the line. Any thread.
    bool setTask(const QByteArray &cup, const QString &source, QString *error);
    // Free distance from now on. Any thread.
    void clearTask();
    // Reads the file given with --task again (for SIGHUP): as setTask, and true doing nothing
    // when no file was given.
    bool reloadTask(QString *error);
    // The day's task; null: free distance. Any thread.
    std::shared_ptr<const ContestTask> task() const;
    QByteArray key() const;

    // Uploads were stored: they are scored soon. Any thread.
    void wake();
    // Waits until the scorer has gone through every upload it was woken for (each stored
    // upload wakes it) under the current task, running this thread's events meanwhile; false
    // when `ms` went by first.
    bool waitIdle(int ms);

    // One line per event worth an operator's eye; called on the scorer's thread.
    std::function<void(LogLevel, const QString &)> say;

private:
    void work();
    void runOnThread(const std::function<void()> &job);
    bool readTaskFile(const QString &path, QByteArray *cup, QString *error) const;

    QString m_dbPath;
    mutable QMutex m_mutex;
    std::shared_ptr<const ContestTask> m_task;  // under m_mutex
    QString m_taskFile;                         // under m_mutex
    QThread m_thread;
    QObject *m_context = nullptr;  // lives on m_thread
    std::unique_ptr<UploadDb> m_db;  // made, used and ended on m_thread
    QThreadPool m_pool;
    std::atomic<bool> m_scheduled{false};
    std::atomic<bool> m_idle{false};
    QString m_lastProblem;  // told once, not at every try; on m_thread
};

}  // namespace velmora::hq
