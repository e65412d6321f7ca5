#pragma once

#include <QString>
#include <QStringList>

namespace utils::testing {

// Collects the console lines written from any thread during its life (they still reach standard
// output). One capture at a time.
class ConsoleCapture {
  public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& line) const { return lines().contains(line); }
};

}  // namespace utils::testing
