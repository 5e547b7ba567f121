/*
 * Turns qtkeychain's asynchronous jobs into blocking calls. Each operation creates a job for one
 * service and key, runJob() starts it and waits in a nested event loop, and the caller maps the
 * JobResult to its answer. Apart from the time limit no state is kept between calls. Other events,
 * such as timers, are still handled during the wait, so code elsewhere in the program can run
 * before a call returns.
 */
#include "platform/security/KeychainSecretService.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace security {

namespace {

// The defaults describe a job that gave no answer, so `finished` is checked before `error` means
// anything.
struct JobResult {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// Starts the job and waits for it in a local event loop, at most `timeoutMs`.
// The job deletes itself once finished, also when the wait gave up earlier.
JobResult runJob(QKeychain::Job* job, int timeoutMs)
{
    JobResult result;
    // Without an application the loop cannot run; the job is not started, so it is deleted by
    // hand.
    if (!QCoreApplication::instance()) {
        delete job;
        return result;
    }
    QEventLoop loop;
    QObject context; // destroyed before `loop`: no call reaches a finished wait
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, &context, [&result, &loop](QKeychain::Job* finished) {
        result.finished = true;
        result.error = finished->error();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished); read && finished->error() == QKeychain::NoError)
            result.text = read->textData();
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    job->start();
    // A job may finish inside start(), when quit() has no effect on a loop not yet running;
    // entering exec() then would wait out the whole limit.
    if (!result.finished) {
        timer.start(timeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // Giving up does not cancel the job: a write or delete reported as failed may still take
    // effect later.
    if (!result.finished)
        qWarning().noquote() << "[Keychain] the Secret Service did not answer in time";
    return result;
}

} // namespace

KeychainSecretService::KeychainSecretService(int timeoutMs)
    : m_timeoutMs(timeoutMs)
{
}

bool KeychainSecretService::isAvailable(int timeoutMs)
{
    auto* job = new QKeychain::ReadPasswordJob(QStringLiteral("Vantroc"));
    job->setKey(QStringLiteral("Vantroc Secret Service probe"));
    // Not found counts as available because the service had to answer to say so; a refusal or a
    // timeout does not.
    const JobResult result = runJob(job, timeoutMs);
    return result.finished && (result.error == QKeychain::NoError || result.error == QKeychain::EntryNotFound);
}

bool KeychainSecretService::setPassword(const QString& service, const QString& account, const QString& secret)
{
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    job->setTextData(secret);
    const JobResult result = runJob(job, m_timeoutMs);
    if (result.finished && result.error != QKeychain::NoError)
        qWarning().noquote() << "[Keychain] cannot store a secret for" << service << "- error" << int(result.error);
    return result.finished && result.error == QKeychain::NoError;
}

QString KeychainSecretService::password(const QString& service, const QString& account, bool* failed)
{
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    const JobResult result = runJob(job, m_timeoutMs);
    // Only "not found" means absent; a locked store, a refusal or no answer
    // is a failed read.
    const bool readFailed =
        !result.finished || (result.error != QKeychain::NoError && result.error != QKeychain::EntryNotFound);
    if (failed)
        *failed = readFailed;
    if (!result.finished || result.error != QKeychain::NoError) {
        if (result.finished && result.error != QKeychain::EntryNotFound)
            qWarning().noquote() << "[Keychain] cannot read a secret for" << service << "- error" << int(result.error);
        return QString();
    }
    // A stored empty secret is still a secret: keep it distinct from "absent".
    return result.text.isNull() ? QStringLiteral("") : result.text;
}

bool KeychainSecretService::deletePassword(const QString& service, const QString& account)
{
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(account);
    const JobResult result = runJob(job, m_timeoutMs);
    // Without an answer the item may still be there, so this is a failure, unlike not found, where
    // the wanted state already holds.
    if (!result.finished)
        return false;
    if (result.error == QKeychain::NoError || result.error == QKeychain::EntryNotFound)
        return true;
    qWarning().noquote() << "[Keychain] cannot delete a secret for" << service << "- error" << int(result.error);
    return false;
}

} // namespace security
