/*
 * Reads, writes and removes text items in the system keychain, with one QtKeychain job per call.
 * Each method configures a job, awaits its end and only then maps the job's error code onto a
 * result struct, so a refused call comes back as data, not as an exception.
 */
#include "platform/credential_store.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace vantorra {
namespace {

// Deletion waits for the event loop, so letting go of a job cannot destroy it beneath its own
// signal code.
struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <typename JobT>
std::unique_ptr<JobT, JobDeleter> makeJob(const std::string& key) {
    std::unique_ptr<JobT, JobDeleter> job(
        new JobT(QString::fromLatin1(KeychainCredentialStore::kServiceName)));
    // With auto-delete on, the job would free itself after finishing, while its error and text are
    // still to be read.
    job->setAutoDelete(false);
    // QtKeychain's own fallback writes the secret in plain text into a settings file.
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(key));
    return job;
}

// The wait is set up before start, so an early finish is not missed.
QCoro::Task<void> runJob(QKeychain::Job* job) {
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

}  // namespace

QCoro::Task<CredentialRead> KeychainCredentialStore::read(std::string key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    co_await runJob(job.get());
    CredentialRead r;
    if (job->error() == QKeychain::NoError) {
        r.ok = true;
        r.value = job->textData().toStdString();
    } else if (job->error() == QKeychain::EntryNotFound) {
        r.ok = true;
    } else {
        r.error = job->errorString().toStdString();
    }
    co_return r;
}

QCoro::Task<CredentialWrite> KeychainCredentialStore::write(std::string key, std::string value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(QString::fromStdString(value));
    co_await runJob(job.get());
    CredentialWrite r;
    r.ok = job->error() == QKeychain::NoError;
    if (!r.ok) r.error = job->errorString().toStdString();
    co_return r;
}

QCoro::Task<CredentialWrite> KeychainCredentialStore::remove(std::string key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    co_await runJob(job.get());
    CredentialWrite r;
    // An item already absent counts as removed, so a repeated call succeeds.
    r.ok = job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
    if (!r.ok) r.error = job->errorString().toStdString();
    co_return r;
}

}  // namespace vantorra
