#pragma once

#include <chrono>

#include "platform/credential_store.h"

namespace platform {

// The system's credential store through QtKeychain (Secret Service on Linux, the Credential
// Manager on Windows). Every call needs a QCoreApplication on the calling thread. A job that has
// not answered within `wait` is reported as an error and left to finish (and delete itself) on
// its own. The blocking calls run their job in a local event loop that takes no user input; the
// asynchronous ones leave the answer to the thread's own event loop.
class SystemCredentialStore : public CredentialStore {
  public:
    explicit SystemCredentialStore(std::chrono::milliseconds wait = std::chrono::seconds(15))
        : wait_(wait) {}

    CredentialRead read(const QString& service, const QString& entry) override;
    QString write(const QString& service, const QString& entry, const QString& value) override;
    QString remove(const QString& service, const QString& entry) override;

    void read_async(const QString& service, const QString& entry, QObject* context,
                    ReadAnswer answer) override;
    void write_async(const QString& service, const QString& entry, const QString& value,
                     QObject* context, WriteAnswer answer) override;
    void remove_async(const QString& service, const QString& entry, QObject* context,
                      WriteAnswer answer) override;

  private:
    std::chrono::milliseconds wait_;
};

}  // namespace platform
