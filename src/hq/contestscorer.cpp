#include "contestscorer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace velmora::hq {
namespace {

// Uploads per round: a round's write is one short transaction, and a task change waits at
// most one round.
constexpr int kBatch = 32;

struct Job {
    qint64 id = 0;
    QByteArray content;
    QByteArray times;
    QDateTime arrived;
    bool found = false;
};

}  // namespace

ContestScorer::ContestScorer(QString dbPath) : m_dbPath(std::move(dbPath))
{
    // A few threads for the flights, never all the machine: the server's own threads come first.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    m_pool.setThreadPriority(QThread::LowPriority);
    m_thread.setObjectName(QStringLiteral("scoring"));
    m_thread.start(QThread::LowPriority);
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
}

ContestScorer::~ContestScorer()
{
    runOnThread([this] {
        m_db.reset();
        delete m_context;
    });
    m_thread.quit();
    m_thread.wait();
}

void ContestScorer::runOnThread(const std::function<void()> &job)
{
    QMetaObject::invokeMethod(m_context, job, Qt::BlockingQueuedConnection);
}

bool ContestScorer::readTaskFile(const QString &path, QByteArray *cup, QString *error) const
{
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the task file %1: %2")
                     .arg(path, info.exists() && !info.isFile() ? QStringLiteral("not a regular file") : file.errorString());
        return false;
    }
    // Bounded by what is read: the file may grow in between.
    *cup = file.read(kMaxCupBytes + 1);
    if (cup->size() > kMaxCupBytes) {
        *error = QStringLiteral("the task file %1 is larger than %2 bytes").arg(path).arg(kMaxCupBytes);
        return false;
    }
    return true;
}

bool ContestScorer::start(const QString &taskFile, QString *error)
{
    bool opened = false;
    QString why;
    std::optional<QPair<QByteArray, QString>> saved;
    runOnThread([&] {
        m_db = std::make_unique<UploadDb>();
        opened = m_db->open(m_dbPath, &why);
        if (!opened) {
            m_db.reset();
        } else {
            // Results can always be scored again: their commits need not wait for the disk,
            // and so hold the write lock a pilot's upload may be waiting for only briefly.
            QSqlQuery(QSqlDatabase::database(m_db->connectionName(), false)).exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            saved = savedTask(*m_db);
        }
    });
    if (!opened) {
        *error = QStringLiteral("cannot use the upload database %1 for scoring: %2").arg(m_dbPath, why);
        return false;
    }
    if (!taskFile.isEmpty()) {
        {
            QMutexLocker lock(&m_mutex);
            m_taskFile = taskFile;
        }
        QByteArray cup;
        if (!readTaskFile(taskFile, &cup, error) || !setTask(cup, QFileInfo(taskFile).fileName(), error))
            return false;
    } else if (saved) {
        QString ignored;
        if (!setTask(saved->first, saved->second, &ignored) && say)
            say(LogLevel::Warning, QStringLiteral("the task saved last cannot be read any more (%1); free distance instead").arg(ignored));
    }
    wake();
    return true;
}

bool ContestScorer::setTask(const QByteArray &cup, const QString &source, QString *error)
{
    const CupRead read = readCupTask(cup);
    if (!read.ok) {
        // The reader's message names the line already.
        *error = read.error;
        while (error->endsWith(u'.'))
            error->chop(1);
        return false;
    }
    auto task = std::make_shared<ContestTask>();
    task->cup = cup;
    task->source = source;
    task->task = read.task;
    task->key = taskKey(cup);
    {
        QMutexLocker lock(&m_mutex);
        m_task = task;
    }
    QMetaObject::invokeMethod(m_context, [this, task] {
        QString why;
        if (m_db && !saveTask(*m_db, task.get(), &why) && say)
            say(LogLevel::Error, QStringLiteral("the task could not be saved in the database: %1").arg(why));
        if (say)
            say(LogLevel::Info, QStringLiteral("day's task %1 from %2: %3 points, %4 km; every upload is scored again")
                    .arg(task->task.name.isEmpty() ? QStringLiteral("(no name)") : task->task.name, task->source)
                    .arg(task->task.points.size())
                    .arg(task->task.distanceM() / 1000, 0, 'f', 1));
    });
    wake();
    return true;
}

void ContestScorer::clearTask()
{
    {
        QMutexLocker lock(&m_mutex);
        m_task.reset();
    }
    QMetaObject::invokeMethod(m_context, [this] {
        if (m_db)
            saveTask(*m_db, nullptr, nullptr);
        if (say)
            say(LogLevel::Info, QStringLiteral("no task: free distance; every upload is scored again"));
    });
    wake();
}

bool ContestScorer::reloadTask(QString *error)
{
    QString path;
    {
        QMutexLocker lock(&m_mutex);
        path = m_taskFile;
    }
    if (path.isEmpty())
        return true;
    QByteArray cup;
    return readTaskFile(path, &cup, error) && setTask(cup, QFileInfo(path).fileName(), error);
}

std::shared_ptr<const ContestTask> ContestScorer::task() const
{
    QMutexLocker lock(&m_mutex);
    return m_task;
}

QByteArray ContestScorer::key() const
{
    const auto t = task();
    return t ? t->key : QByteArray(kFreeDistanceKey);
}

void ContestScorer::wake()
{
    m_idle = false;
    if (!m_scheduled.exchange(true))
        QMetaObject::invokeMethod(m_context, [this] { work(); }, Qt::QueuedConnection);
}

void ContestScorer::work()
{
    m_scheduled = false;  // a wake from now on asks for another round
    if (!m_db)
        return;
    const std::shared_ptr<const ContestTask> task = this->task();
    const QByteArray key = task ? task->key : QByteArray(kFreeDistanceKey);
    QString why;
    const QList<qint64> ids = unscoredUploads(*m_db, key, kBatch, &why);
    if (!why.isEmpty()) {
        if (say && why != m_lastProblem)
            say(LogLevel::Error, QStringLiteral("scoring: the database cannot be read: %1; trying again every second").arg(why));
        m_lastProblem = why;
        QTimer::singleShot(1000, m_context, [this] { wake(); });
        return;
    }
    if (ids.isEmpty()) {
        m_idle = !m_scheduled;
        return;
    }
    QList<Job> jobs;
    for (qint64 id : ids) {
        Job job;
        job.id = id;
        const std::optional<UploadEntry> entry = m_db->find(id);
        const std::optional<QByteArray> content = m_db->content(id);
        if (entry && content) {
            job.found = true;
            job.arrived = entry->arrived;
            job.content = *content;
            job.times = m_db->times(id).value_or(QByteArray());
        }
        jobs.append(std::move(job));
    }
    const Task *t = task ? &task->task : nullptr;
    const QList<QPair<qint64, ScoreResult>> results =
        QtConcurrent::blockingMapped(&m_pool, jobs, [t](const Job &job) -> QPair<qint64, ScoreResult> {
            if (!job.found) {
                ScoreResult none;
                none.rules = t ? ScoreRules::Task : ScoreRules::XContest;
                return {job.id, none};
            }
            return {job.id, scoreUpload(job.content, job.times, job.arrived, t)};
        });
    // A task that changed meanwhile makes this round's work void; the next round starts over.
    if (this->key() == key && !saveResults(*m_db, key, results, &why)) {
        if (say && why != m_lastProblem)
            say(LogLevel::Error, QStringLiteral("scoring: the results could not be stored: %1; trying again every second").arg(why));
        m_lastProblem = why;
        QTimer::singleShot(1000, m_context, [this] { wake(); });
        return;
    }
    m_lastProblem.clear();
    wake();  // the next round, after whatever else waits on this thread
}

bool ContestScorer::waitIdle(int ms)
{
    // Never waits on the scorer's thread: the caller's own events (an upload server's, say)
    // go on running meanwhile.
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (m_idle && !m_scheduled)
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return false;
}

}  // namespace velmora::hq
