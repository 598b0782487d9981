/*
 * Empties the shared list under the lock and deletes the files after releasing it, so a second
 * call finds nothing left.
 */
#include "app/workspace/RecoveryFiles.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace qel_app {

void RecoveryFiles::remove_files() {
    QStringList taken;
    {
        std::lock_guard lock(mutex);
        taken.swap(written);
        path.clear();
    }
    for (const QString& file : taken) {
        std::error_code ec;
        std::filesystem::remove(QFile::encodeName(file).toStdString(), ec);
    }
}

}  // namespace qel_app
