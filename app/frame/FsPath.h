#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <string>

namespace qel_app {

// A Qt path as a file system path, through UTF-8: a wide string would go through the C library's
// locale, which turns non-ASCII names into nonsense under the C locale.
inline std::filesystem::path fs_path(const QString& path) {
    const QByteArray utf8 = path.toUtf8();
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace qel_app
