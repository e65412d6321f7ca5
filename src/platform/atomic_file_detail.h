#pragma once

// Internal to the atomic file write: the parts both systems share.

#include <QString>

#include <system_error>

#include "platform/testing/atomic_file_fault.h"

namespace platform::detail {

// The injected failure for `step`, if a test set one.
std::error_code atomic_write_fault(testing::AtomicWriteStep step);

// A fresh name for the temporary file next to `target` (same folder, so the rename stays on one
// file system).
QString temporary_name_for(const QString& target);

// Replaces `target` (already resolved) with `bytes`; the system part of write_file_atomically.
QString replace_file(const QString& target, const QByteArray& bytes);

}  // namespace platform::detail
