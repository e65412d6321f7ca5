#pragma once

// Whole-file replacement that never leaves a half-written or empty file behind.

#include <QByteArray>
#include <QString>

namespace platform {

// Writes `bytes` to `path` through a temporary file in the same folder, checking every write, the
// flush and the sync, and renames only a complete file over the old one. On failure the old file
// stays byte for byte, the temporary file is removed, and the system's error text is returned
// (e.g. "No space left on device"); success returns an empty string. A symbolic link at `path` is
// followed: the file it points to is replaced, the link stays.
QString write_file_atomically(const QString& path, const QByteArray& bytes);

}  // namespace platform
