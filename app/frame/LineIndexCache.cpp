#include "LineIndexCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace qel_app {

void remove_line_index_cache() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // An empty location would turn the folder into "/line-index-cache".
    if (data.isEmpty()) return;
    const QString path = data + QStringLiteral("/line-index-cache");
    const QFileInfo info(path);
    if (info.isSymLink())
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
}

}  // namespace qel_app
