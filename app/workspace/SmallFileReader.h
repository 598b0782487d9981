#pragma once

#include <QByteArray>
#include <QString>

namespace qel_app {

// Whole reads of the workspace's small files (project, session, ignore file). Only regular files
// are read, so a FIFO or device at the path never blocks the caller.
struct SmallFile {
    enum class Outcome { Ok, Missing, Unreadable, TooLarge };
    Outcome outcome = Outcome::Missing;
    QByteArray bytes;  // the content when Ok
};

// Real project and session files hold a few KB; anything this large is not one.
inline constexpr qint64 kSmallFileCap = 16 * 1024 * 1024;

SmallFile read_small_file(const QString& path, qint64 cap = kSmallFileCap);

}  // namespace qel_app
