#pragma once

// Test doubles for the credential store: an in-memory store that can be told to fail, and a
// scope that puts any store in place of the system's.

#include <QString>

#include <map>
#include <optional>
#include <utility>

#include "platform/credential_store.h"

namespace platform {

// Entries held in memory. A non-empty read or write error makes the matching calls fail with
// that text and leave the entries untouched; the write error covers remove as well.
class MemoryCredentialStore : public CredentialStore {
  public:
    CredentialRead read(const QString& service, const QString& entry) override;
    QString write(const QString& service, const QString& entry, const QString& value) override;
    QString remove(const QString& service, const QString& entry) override;

    void set_read_error(const QString& error) { read_error_ = error; }
    void set_write_error(const QString& error) { write_error_ = error; }

    // What the store holds, bypassing the failure settings.
    std::optional<QString> stored(const QString& service, const QString& entry) const;
    bool empty() const { return entries_.empty(); }

  private:
    std::map<std::pair<QString, QString>, QString> entries_;
    QString read_error_;
    QString write_error_;
};

namespace testing {
// Makes `store` the process-wide credential store for the life of the scope; the previous one
// (the system's, or an outer override) comes back afterwards. The store must outlive the scope.
class CredentialStoreOverride {
  public:
    explicit CredentialStoreOverride(CredentialStore& store);
    ~CredentialStoreOverride();
    CredentialStoreOverride(const CredentialStoreOverride&) = delete;
    CredentialStoreOverride& operator=(const CredentialStoreOverride&) = delete;

  private:
    CredentialStore* previous_;
};
}  // namespace testing

}  // namespace platform
