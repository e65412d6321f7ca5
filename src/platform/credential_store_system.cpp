/*
 * Turns each credential request into a QtKeychain job and the job's outcome into the store's
 * answer types. A request passes through a job factory, then start_job, which races the job
 * against a timer, and finally a converter that maps the result code to a value or an error text.
 * The asynchronous methods hand start_job the caller's context and return, while the blocking ones
 * go through run_job, which wraps start_job in a local event loop. Both forms share the factories
 * and converters, so they report the same outcome alike.
 */
#include "platform/credential_store_system.h"

#include <qt5keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

namespace platform {

namespace {

struct JobResult {
    // False in a delivered result only when the wait ran out with the job still pending; run_job
    // reads it to decide who deletes the job.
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

using JobDone = std::function<void(const JobResult&)>;

// Starts the job; `done` runs once, on this thread, when the job reports or `wait` has passed,
// whichever comes first, and never once `context` is gone. An auto-deleting job deletes itself
// whenever it ends, also after we gave up on it; any other stays the caller's.
void start_job(QKeychain::Job* job, std::chrono::milliseconds wait, QObject* context,
               JobDone done) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || app->thread() != QThread::currentThread()) {
        // The job was never started, so it will not reach the point where it would delete itself.
        if (job->autoDelete()) {
            delete job;
        }
        JobResult refused;
        // Counts as finished although nothing ran: no job is pending, so run_job may delete the
        // one it owns. Here `done` runs before start_job returns.
        refused.finished = true;
        refused.code = QKeychain::OtherError;
        refused.error_text = QStringLiteral("the credential store needs the application's thread");
        done(refused);
        return;
    }
    // Shared by both lambdas below, so it lives until the later of them is gone. Whichever runs
    // first sets `answered`, which turns the other into a no-op.
    struct Pending {
        bool answered = false;
        JobDone done;
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    QObject::connect(job, &QKeychain::Job::finished, context, [pending](QKeychain::Job* ended) {
        if (pending->answered) {
            return;
        }
        pending->answered = true;
        JobResult result;
        result.finished = true;
        result.code = ended->error();
        result.error_text = ended->errorString();
        // The cast gives null for write and delete jobs, whose `data` therefore stays empty.
        if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(ended)) {
            result.data = reader->textData();
        }
        pending->done(result);
    });
    // `finished` stays false in this result, since the job itself may still be running. With a
    // wait of 15 seconds the text reads "did not answer within 15000 ms".
    QTimer::singleShot(wait, context, [pending, wait] {
        if (pending->answered) {
            return;
        }
        pending->answered = true;
        JobResult result;
        result.code = QKeychain::OtherError;
        result.error_text = QStringLiteral("the credential store did not answer within %1 ms")
                                .arg(static_cast<qlonglong>(wait.count()));
        pending->done(result);
    });
    // Started last, so that the signal is already connected when the job reports, however soon
    // that is.
    job->start();
}

// Starts the job and waits in a local event loop until it reports or `wait` has passed.
JobResult run_job(QKeychain::Job* job, std::chrono::milliseconds wait) {
    std::unique_ptr<QKeychain::Job> owned(job);
    // Must come before start_job: a job that deleted itself on finishing would be deleted a second
    // time by `owned`.
    job->setAutoDelete(false);
    JobResult result;
    bool answered = false;
    QEventLoop loop;
    // The loop is the answer's context: a job that answers after we gave up finds no one.
    start_job(job, wait, &loop, [&result, &answered, &loop](const JobResult& done) {
        result = done;
        answered = true;
        loop.quit();
    });
    // A refused job has answered already, and its quit() came before the loop was running and had
    // no effect. Entering the loop then would wait for an answer that has already been given.
    if (!answered) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!result.finished) {
        // Still queued or waiting on the store: it deletes itself whenever it ends.
        owned.release()->setAutoDelete(true);
    }
    return result;
}

// Never returns an empty text, because callers take an empty error for success. The library's own
// text wins when there is one; AccessDenied without a text becomes "access denied".
QString error_text(const JobResult& result) {
    const QString what = describe(result.code);
    if (result.error_text.isEmpty() || result.error_text == what) {
        return what;
    }
    return result.error_text;
}

CredentialRead read_answer(const JobResult& result) {
    if (result.code == QKeychain::NoError) {
        return {result.data, {}};
    }
    // A missing entry is not a failure: value and error are both empty. A stored empty secret
    // differs from it by having a value, namely an empty string.
    if (result.code == QKeychain::EntryNotFound) {
        return {std::nullopt, {}};
    }
    return {std::nullopt, error_text(result)};
}

QString write_answer(const JobResult& result) {
    return result.code == QKeychain::NoError ? QString() : error_text(result);
}

// Removing what is not there succeeds.
QString remove_answer(const JobResult& result) {
    if (result.code == QKeychain::NoError || result.code == QKeychain::EntryNotFound) {
        return {};
    }
    return error_text(result);
}

// The job has no parent object; whoever receives the pointer takes over its lifetime, run_job
// through its unique_ptr and start_job by relying on auto-delete.
QKeychain::Job* read_job(const QString& service, const QString& entry) {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(entry);
    return job;
}

QKeychain::Job* write_job(const QString& service, const QString& entry, const QString& value) {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(entry);
    job->setTextData(value);
    return job;
}

QKeychain::Job* remove_job(const QString& service, const QString& entry) {
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(entry);
    return job;
}

}  // namespace

// Timers and other non-input events still run on this thread during the wait, so a caller's state
// can change before the call returns.
CredentialRead SystemCredentialStore::read(const QString& service, const QString& entry) {
    return read_answer(run_job(read_job(service, entry), wait_));
}

QString SystemCredentialStore::write(const QString& service, const QString& entry,
                                     const QString& value) {
    return write_answer(run_job(write_job(service, entry, value), wait_));
}

QString SystemCredentialStore::remove(const QString& service, const QString& entry) {
    return remove_answer(run_job(remove_job(service, entry), wait_));
}

// The job keeps QtKeychain's default of deleting itself, so nothing here holds on to it. `answer`
// is moved into the lambda and so outlives this call.
void SystemCredentialStore::read_async(const QString& service, const QString& entry,
                                       QObject* context, ReadAnswer answer) {
    start_job(
        read_job(service, entry), wait_, context,
        [answer = std::move(answer)](const JobResult& result) { answer(read_answer(result)); });
}

void SystemCredentialStore::write_async(const QString& service, const QString& entry,
                                        const QString& value, QObject* context,
                                        WriteAnswer answer) {
    start_job(
        write_job(service, entry, value), wait_, context,
        [answer = std::move(answer)](const JobResult& result) { answer(write_answer(result)); });
}

// Uses remove_answer rather than write_answer, so that a missing entry is reported as success here
// too.
void SystemCredentialStore::remove_async(const QString& service, const QString& entry,
                                         QObject* context, WriteAnswer answer) {
    start_job(
        remove_job(service, entry), wait_, context,
        [answer = std::move(answer)](const JobResult& result) { answer(remove_answer(result)); });
}

}  // namespace platform
