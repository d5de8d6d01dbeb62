#include "passwordstore.h"

#include "secrets.h"
#include "textutil.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QHash>
#include <QSet>
#include <QTimer>

namespace velmora::passwords {
namespace {

const QString kService = QStringLiteral("Velmora Plotter SMTP");

QHash<QByteArray, QByteArray> &runPasswords()
{
    // One table for the whole process, built at first use and emptied by forgetRun.
    static QHash<QByteArray, QByteArray> kept;
    return kept;
}

QSet<QByteArray> &refusedAccounts()
{
    static QSet<QByteArray> accounts;
    return accounts;
}

void forgetKept(const QByteArray &account)
{
    const auto kept = runPasswords().find(account);
    if (kept != runPasswords().end()) {
        secrets::wipe(*kept);
        runPasswords().erase(kept);
    }
}

// Runs a job to its end or the deadline; false when the keyring did not answer in time.
bool runJob(QKeychain::Job &job, int timeoutMs)
{
    QEventLoop loop;
    bool done = false;
    // The loop is the context object, so the connection ends with it and a late answer cannot
    // reach `done` after this function has returned.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    job.start();
    // The job may finish inside start(). A quit() before exec() has no effect, so entering the
    // loop then would wait for the deadline.
    if (!done)
        loop.exec();
    return done;
}

QByteArray problemOf(const QKeychain::Job &job)
{
    const QString text = job.errorString();
    // Messages are in the code page: the keyring's curly quotes become its own, not three bytes of UTF-8.
    return text.isEmpty() ? QByteArray("the keyring gave no reason") : toCp1252(text);
}

}  // namespace

QByteArray account(const QByteArray &user, const QByteArray &host)
{
    return user + '@' + host;
}

Lookup find(const QByteArray &account, int timeoutMs)
{
    Lookup result;
    const auto kept = runPasswords().constFind(account);
    if (kept != runPasswords().constEnd()) {
        result.password = secrets::ownCopy(*kept);
        return result;
    }
    if (refusedAccounts().contains(account)) {
        result.refused = true;
        return result;
    }
    // Parented to nothing and deleted here: a late answer after the deadline finds no job.
    auto *job = new QKeychain::ReadPasswordJob(kService);
    job->setAutoDelete(false);
    job->setKey(QString::fromLatin1(account));
    if (!runJob(*job, timeoutMs)) {
        result.problem = "the keyring did not answer within " + QByteArray::number(timeoutMs / 1000) + " seconds";
        job->deleteLater();
        return result;
    }
    if (job->error() == QKeychain::NoError) {
        secrets::holding();
        result.password = secrets::ownCopy(job->binaryData());
    }
    else if (job->error() != QKeychain::EntryNotFound)
        result.problem = problemOf(*job);
    job->deleteLater();
    return result;
}

QByteArray store(const QByteArray &account, const QByteArray &password, int timeoutMs)
{
    secrets::holding();
    refusedAccounts().remove(account);
    auto *job = new QKeychain::WritePasswordJob(kService);
    job->setAutoDelete(false);
    job->setKey(QString::fromLatin1(account));
    job->setBinaryData(password);
    QByteArray problem;
    if (!runJob(*job, timeoutMs))
        problem = "the keyring did not answer within " + QByteArray::number(timeoutMs / 1000) + " seconds";
    else if (job->error() != QKeychain::NoError)
        problem = problemOf(*job);
    job->deleteLater();
    if (!problem.isEmpty())
        keepForRun(account, password);
    else
        forgetKept(account);
    return problem;
}

void keepForRun(const QByteArray &account, const QByteArray &password)
{
    secrets::holding();
    forgetKept(account);
    runPasswords().insert(account, secrets::ownCopy(password));
}

void refused(const QByteArray &account)
{
    forgetKept(account);
    refusedAccounts().insert(account);
}

void forgetRun()
{
    for (QByteArray &password : runPasswords())
        secrets::wipe(password);
    runPasswords().clear();
    refusedAccounts().clear();
}

}  // namespace velmora::passwords
