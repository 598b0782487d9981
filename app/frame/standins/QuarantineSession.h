#pragma once

#include <QStringList>

namespace qel_app {

// Stand-in until the stored tab session exists: nothing is stored, so nothing is removed (false).
bool drop_quarantined_from_session(const QStringList& paths);

}  // namespace qel_app
