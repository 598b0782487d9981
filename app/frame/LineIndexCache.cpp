#include "app/frame/LineIndexCache.h"

#include <QFile>
#include <QStandardPaths>

#include "editor/platform/NoFollowRemoval.h"

namespace qel_app {

void remove_line_index_cache() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // An empty location would turn the folder into "/line-index-cache".
    if (data.isEmpty()) return;
    editor::platform::remove_no_follow(
        QFile::encodeName(data + QStringLiteral("/line-index-cache")).toStdString());
}

}  // namespace qel_app
