/*
 * Reads a whole file into memory, refusing it by size before the buffer is allocated and handing
 * back an outcome with the bytes.
 */
#include "app/workspace/SmallFileReader.h"

#include <QFile>
#include <QFileInfo>

#include "editor/platform/FileSystem.h"

namespace qel_app {

SmallFile read_small_file(const QString& path, qint64 cap) {
    SmallFile out;
    // The default outcome is Missing, which also covers a dangling link because the check follows
    // links.
    if (!QFileInfo::exists(path)) return out;
    const std::filesystem::path native(QFile::encodeName(path).toStdString());
    const auto handle = editor::platform::open_regular_for_read(native);
    const auto info = handle ? editor::platform::file_info(*handle) : std::nullopt;
    if (!info) {
        out.outcome = SmallFile::Outcome::Unreadable;
        return out;
    }
    if (info->size > static_cast<uint64_t>(cap)) {
        out.outcome = SmallFile::Outcome::TooLarge;
        return out;
    }
    out.bytes.resize(static_cast<qsizetype>(info->size));
    const int64_t got = editor::platform::read_at(*handle, 0, out.bytes.data(), info->size);
    if (got < 0) {
        out.bytes.clear();
        out.outcome = SmallFile::Outcome::Unreadable;
        return out;
    }
    // The read may return fewer bytes than the reported size: of 100 expected, 60 read leaves 60.
    out.bytes.truncate(static_cast<qsizetype>(got));
    out.outcome = SmallFile::Outcome::Ok;
    return out;
}

}  // namespace qel_app
