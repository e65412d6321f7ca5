/*
 * Resolves where an atomic write must land and names its temporary file, then leaves the writing
 * to the system's replace_file. That code asks atomic_write_fault before its steps; the answer
 * comes from one process-wide hook, which is empty unless a fault scope has installed one.
 */
#include "platform/atomic_file.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <utility>

#include "platform/atomic_file_detail.h"

namespace platform {

namespace {

testing::AtomicWriteFault& current_fault() {
    static testing::AtomicWriteFault fault;
    return fault;
}

}  // namespace

namespace detail {

std::error_code atomic_write_fault(testing::AtomicWriteStep step) {
    const auto& fault = current_fault();
    return fault ? fault(step) : std::error_code();
}

QString temporary_name_for(const QString& target) {
    const QFileInfo info(target);
    const quint64 token = QRandomGenerator::global()->generate64();
    // For "/data/a.json" this gives "/data/.a.json.tmp-" followed by the random token in base 36.
    return info.absolutePath() + QLatin1String("/.") + info.fileName() + QLatin1String(".tmp-") +
           QString::number(token, 36);
}

}  // namespace detail

namespace testing {

// Keeps the hook it displaces, so nested scopes must end in reverse order to restore the right
// one.
AtomicWriteFaultScope::AtomicWriteFaultScope(AtomicWriteFault fault)
    : previous_(std::exchange(current_fault(), std::move(fault))) {}

AtomicWriteFaultScope::~AtomicWriteFaultScope() {
    current_fault() = std::move(previous_);
}

}  // namespace testing

QString write_file_atomically(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty()) {
        return QStringLiteral("No file name given");
    }
    // Replacing a link with a plain file would cut it off from where it points.
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    return detail::replace_file(target, bytes);
}

}  // namespace platform
