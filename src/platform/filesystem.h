#pragma once

// Qt paths for std::filesystem, whose operations report errors as codes instead of throwing.

#include <QString>

#include <filesystem>
#include <system_error>

namespace platform {

inline std::filesystem::path fs_path(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(path.toStdString());
#endif
}

inline QString error_text(const std::error_code& error) {
    return QString::fromLocal8Bit(error.message().c_str());
}

}  // namespace platform
