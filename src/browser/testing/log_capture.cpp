/*
 * Collects log records through an observer keyed by the object's address, so nested captures
 * register and unregister independently.
 */
#include "browser/testing/log_capture.h"

#include <algorithm>

#include "browser/test_hooks.h"

namespace browser::testing {

LogCapture::LogCapture() {
    detail::log_record_observers()[this] = [this](const QString& record) {
        records_.append(record);
    };
}

LogCapture::~LogCapture() {
    // Without this the map would keep a callback into a destroyed records_.
    detail::log_record_observers().erase(this);
}

bool LogCapture::contains(const QString& text) const {
    return std::any_of(records_.begin(), records_.end(),
                       [&](const QString& record) { return record.contains(text); });
}

}  // namespace browser::testing
