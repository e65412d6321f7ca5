#pragma once

// Where a window under test keeps what a tutor's would keep at home: its data folder under the
// test's own folder (XDG_DATA_HOME = FOLDER/xdg-data) and its credentials in memory. Both are put
// back as they were when it goes; the window must go first.

#include <QByteArray>
#include <QDir>
#include <QString>

#include "platform/testing/credential_store_override.h"

namespace e2e {

class WindowHome {
  public:
    explicit WindowHome(const QString& folder) {
        qputenv("XDG_DATA_HOME", QDir(folder).filePath(QStringLiteral("xdg-data")).toUtf8());
    }
    ~WindowHome() { qputenv("XDG_DATA_HOME", previous_data_home_); }
    WindowHome(const WindowHome&) = delete;
    WindowHome& operator=(const WindowHome&) = delete;

    platform::MemoryCredentialStore& store() { return store_; }

  private:
    QByteArray previous_data_home_ = qgetenv("XDG_DATA_HOME");
    platform::MemoryCredentialStore store_;
    platform::testing::CredentialStoreOverride store_override_{store_};
};

}  // namespace e2e
