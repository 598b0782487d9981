/*
 * Checks a path's last two names as text, without touching the disk.
 */
#include "ProjectFilePath.h"

#include <QFileInfo>

namespace qel_app {

bool is_project_file_path(const QString& path) {
    const QFileInfo info(path);
    // A bare ".qelproject" fails, since its folder reads as ".".
    return info.fileName() == QLatin1String(".qelproject") &&
           QFileInfo(info.path()).fileName() == QLatin1String(".qel");
}

}  // namespace qel_app
