#pragma once

// The change list of the source-control benches: files in folders of fifty, a third staged, the
// rest modified or now and then untracked.

#include <QList>
#include <QString>

#include "app/viewers/ChangeItem.h"

namespace qel_bench {

inline QList<qel_app::ChangeItem> sample_change_items(int count) {
    QList<qel_app::ChangeItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString rel = QStringLiteral("src/module%1/file%2.cpp").arg(i / 50).arg(i);
        items.append({"/repo/" + rel, rel, rel.mid(rel.lastIndexOf('/') + 1), rel.left(rel.lastIndexOf('/')),
                      i % 3 == 0 ? 1 : 0, i % 3 == 0 ? 0 : (i % 7 == 0 ? 4 : 1)});
    }
    return items;
}

}  // namespace qel_bench
