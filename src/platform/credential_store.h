#pragma once

// The operating system's credential store: one secret per (service, entry). Each call comes in
// two forms: one that blocks until the store has answered (the system store is asked over its
// own IPC with a bounded wait), for the few places that must know the outcome before they go on,
// and one that returns at once and answers later on the calling thread, for everything the
// tutor waits on.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

struct CredentialRead {
    std::optional<QString> value;  // absent: the store holds no such entry
    QString error;                 // non-empty: the store could not be read
};

using ReadAnswer = std::function<void(const CredentialRead&)>;
// Empty on success, else what went wrong.
using WriteAnswer = std::function<void(const QString& error)>;

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    virtual CredentialRead read(const QString& service, const QString& entry) = 0;
    // Empty on success, else what went wrong.
    virtual QString write(const QString& service, const QString& entry, const QString& value) = 0;
    // Removing an entry that does not exist succeeds.
    virtual QString remove(const QString& service, const QString& entry) = 0;

    // The same calls without waiting: `answer` runs once, on the calling thread, when the store
    // has answered (or the bounded wait has passed), and never once `context` is gone. A store
    // that answers at once may run it before the call returns; these defaults do, through the
    // blocking calls, which suits stores that never wait.
    virtual void read_async(const QString& service, const QString& entry, QObject* /*context*/,
                            ReadAnswer answer) {
        answer(read(service, entry));
    }
    virtual void write_async(const QString& service, const QString& entry, const QString& value,
                             QObject* /*context*/, WriteAnswer answer) {
        answer(write(service, entry, value));
    }
    virtual void remove_async(const QString& service, const QString& entry, QObject* /*context*/,
                              WriteAnswer answer) {
        answer(remove(service, entry));
    }
};

// The process-wide store: the system's, unless a test has put another in its place
// (platform/testing/credential_store_override.h).
CredentialStore& credential_store();

}  // namespace platform
