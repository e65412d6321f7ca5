#pragma once

// An exclusive operating-system lock on a file: held by one open file of one process at a time
// and released by the system when that process ends, however it ends (fcntl's open-file locks on
// Linux, LockFileEx on Windows). The locked file is never swapped for another while it is held:
// its content is rewritten in place, and its holder alone removes it.

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform {

class FileLock {
  public:
    // Opens `path` (creating it) and takes its lock without waiting. Null when another open file
    // holds it, of another process or of this one. Throws std::system_error when the file cannot
    // be opened or locked for any other reason.
    static std::unique_ptr<FileLock> try_take(const QString& path);

    // Releases the lock; the file stays.
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Replaces the file's content in place. Returns the system's error text (the file is left
    // empty then), or an empty text on success.
    QString write(const QByteArray& bytes);

    // Removes the file while the lock is still held, so no other process can take a lock on a
    // name that is about to go; the lock is released when the object goes.
    void remove_file();

  private:
    FileLock();
    struct Native;
    std::unique_ptr<Native> native_;
};

// Whether some open file holds the lock on `path`; false when there is no such file. Takes no
// lock on Linux; on Windows it takes one for an instant. Never throws.
bool file_lock_held(const QString& path);

}  // namespace platform
