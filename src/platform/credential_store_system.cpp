#include "platform/credential_store_system.h"

#include <qt5keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <memory>

namespace platform {

namespace {

struct JobResult {
    bool finished = false;
    QKeychain::Error code = QKeychain::NoError;
    QString error_text;
    QString data;  // a read job's value
};

QString describe(QKeychain::Error code) {
    switch (code) {
        case QKeychain::NoError:
            return QStringLiteral("no error");
        case QKeychain::EntryNotFound:
            return QStringLiteral("entry not found");
        case QKeychain::CouldNotDeleteEntry:
            return QStringLiteral("could not delete the entry");
        case QKeychain::AccessDeniedByUser:
            return QStringLiteral("access denied by the user");
        case QKeychain::AccessDenied:
            return QStringLiteral("access denied");
        case QKeychain::NoBackendAvailable:
            return QStringLiteral("no credential store available");
        case QKeychain::NotImplemented:
            return QStringLiteral("not implemented on this system");
        case QKeychain::OtherError:
            break;
    }
    return QStringLiteral("unknown error");
}

// Starts the job and waits in a local event loop until it reports or `wait` has passed.
JobResult run_job(std::unique_ptr<QKeychain::Job> job, std::chrono::milliseconds wait) {
    JobResult result;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || app->thread() != QThread::currentThread()) {
        result.finished = true;
        result.code = QKeychain::OtherError;
        result.error_text = QStringLiteral("the credential store needs the application's thread");
        return result;
    }
    QEventLoop loop;
    // The loop is the connection's context: a job that answers after we gave up finds no one.
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop,
                     [&result, &loop](QKeychain::Job* done) {
                         result.finished = true;
                         result.code = done->error();
                         result.error_text = done->errorString();
                         if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(done)) {
                             result.data = reader->textData();
                         }
                         loop.quit();
                     });
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    job->setAutoDelete(false);
    job->start();
    if (!result.finished) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!result.finished) {
        // Still queued or waiting on the store: it deletes itself whenever it ends.
        job.release()->setAutoDelete(true);
        result.code = QKeychain::OtherError;
        result.error_text = QStringLiteral("the credential store did not answer within %1 ms")
                                .arg(static_cast<qlonglong>(wait.count()));
    }
    return result;
}

QString error_text(const JobResult& result) {
    const QString what = describe(result.code);
    if (result.error_text.isEmpty() || result.error_text == what) {
        return what;
    }
    return result.error_text;
}

}  // namespace

CredentialRead SystemCredentialStore::read(const QString& service, const QString& entry) {
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
    job->setKey(entry);
    const JobResult result = run_job(std::move(job), wait_);
    if (result.code == QKeychain::NoError) {
        return {result.data, {}};
    }
    if (result.code == QKeychain::EntryNotFound) {
        return {std::nullopt, {}};
    }
    return {std::nullopt, error_text(result)};
}

QString SystemCredentialStore::write(const QString& service, const QString& entry,
                                     const QString& value) {
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
    job->setKey(entry);
    job->setTextData(value);
    const JobResult result = run_job(std::move(job), wait_);
    return result.code == QKeychain::NoError ? QString() : error_text(result);
}

QString SystemCredentialStore::remove(const QString& service, const QString& entry) {
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(service);
    job->setKey(entry);
    const JobResult result = run_job(std::move(job), wait_);
    if (result.code == QKeychain::NoError || result.code == QKeychain::EntryNotFound) {
        return {};
    }
    return error_text(result);
}

}  // namespace platform
