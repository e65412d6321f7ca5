#pragma once

// The operating system's credential store: one secret per (service, entry). Calls block until
// the store has answered (the system store is asked over its own IPC with a bounded wait), so
// the window's load and save can stay plain functions.

#include <QString>

#include <optional>

namespace platform {

struct CredentialRead {
    std::optional<QString> value;  // absent: the store holds no such entry
    QString error;                 // non-empty: the store could not be read
};

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    virtual CredentialRead read(const QString& service, const QString& entry) = 0;
    // Empty on success, else what went wrong.
    virtual QString write(const QString& service, const QString& entry, const QString& value) = 0;
    // Removing an entry that does not exist succeeds.
    virtual QString remove(const QString& service, const QString& entry) = 0;
};

// The process-wide store: the system's, unless a test has put another in its place
// (platform/testing/credential_store_override.h).
CredentialStore& credential_store();

}  // namespace platform
