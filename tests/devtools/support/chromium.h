#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace devtools_test {

// A headless Chromium for one test binary: its own debugging port, profile, HOME, XDG and TMPDIR
// folders, all removed again by stop(), which kills the browser and every process it started.
class Chromium {
  public:
    Chromium() = default;
    ~Chromium();
    Chromium(const Chromium&) = delete;
    Chromium& operator=(const Chromium&) = delete;

    // Empty on success, else what went wrong.
    QString start();
    void stop();

    // "http://127.0.0.1:{port}"
    QString endpoint() const;
    int port() const { return port_; }
    qint64 pid() const { return process_.processId(); }

  private:
    QTemporaryDir root_;
    QProcess process_;
    int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound once by us, then released).
int closed_port();

}  // namespace devtools_test
