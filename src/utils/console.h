#pragma once

// Console lines of the application shell: diagnostics on standard output, one whole line per
// call, safe from any thread.

#include <QString>

namespace utils {

void console_line(const QString& line);

}  // namespace utils
