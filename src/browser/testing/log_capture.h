#pragma once

// Captures the engine log's records (as written, after level filtering) for the lifetime of this
// object, in addition to standard error. Captures may nest; each sees every record written while
// it exists.

#include <QString>
#include <QStringList>

namespace browser::testing {

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every record written so far, each formatted exactly as on standard error, without the
    // final newline (a record may itself span several lines).
    const QStringList& records() const { return records_; }
    // True when any record contains text.
    bool contains(const QString& text) const;
    void clear() { records_.clear(); }

  private:
    QStringList records_;
};

}  // namespace browser::testing
