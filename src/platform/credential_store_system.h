#pragma once

#include <chrono>

#include "platform/credential_store.h"

namespace platform {

// The system's credential store through QtKeychain (Secret Service on Linux, the Credential
// Manager on Windows). Each call runs its job to the end in a local event loop, so it needs a
// QCoreApplication on the calling thread; a job that has not answered within `wait` is reported
// as an error and left to finish (and delete itself) on its own.
class SystemCredentialStore : public CredentialStore {
  public:
    explicit SystemCredentialStore(std::chrono::milliseconds wait = std::chrono::seconds(15))
        : wait_(wait) {}

    CredentialRead read(const QString& service, const QString& entry) override;
    QString write(const QString& service, const QString& entry, const QString& value) override;
    QString remove(const QString& service, const QString& entry) override;

  private:
    std::chrono::milliseconds wait_;
};

}  // namespace platform
