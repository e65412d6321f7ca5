#pragma once

// The processes a test started, found by what their command lines mention (browsers by their
// profile folder, programs by their private folders).

#include <QString>

#include <vector>

#include "platform/process.h"

namespace test_common {

inline std::vector<platform::ProcessInfo> processes_mentioning(const QString& needle) {
    std::vector<platform::ProcessInfo> found;
    for (auto& process : platform::list_processes()) {
        for (const auto& argument : process.arguments) {
            if (QString::fromStdString(argument).contains(needle)) {
                found.push_back(process);
                break;
            }
        }
    }
    return found;
}

}  // namespace test_common
