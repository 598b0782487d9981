#pragma once

// The page's include and exclude filter: four lists always passed and compared together, and
// the two edits the token row makes to them.

#include <QString>
#include <QStringList>
#include <array>

namespace qel_app {

// Included sets, included patterns, excluded sets, excluded patterns.
using FilterLists = std::array<QStringList, 4>;

enum FilterList { IncludedSets = 0, IncludedPatterns = 1, ExcludedSets = 2, ExcludedPatterns = 3 };

// Neither, then included, then excluded, then neither again.
inline FilterLists cycle_set(FilterLists lists, const QString& name) {
    if (lists[IncludedSets].contains(name)) {
        lists[IncludedSets].removeAll(name);
        lists[ExcludedSets].append(name);
    } else if (lists[ExcludedSets].contains(name)) {
        lists[ExcludedSets].removeAll(name);
    } else {
        lists[IncludedSets].append(name);
    }
    return lists;
}

// The pattern typed in the field ("!" in front excludes it) added to its list; false when it is
// empty or already there, and the field then keeps its text.
inline bool add_pattern(FilterLists& lists, const QString& field_text) {
    QString text = field_text.trimmed();
    const bool exclude = text.startsWith(u'!');
    if (exclude) text = text.mid(1).trimmed();
    if (text.isEmpty()) return false;
    QStringList& target = lists[exclude ? ExcludedPatterns : IncludedPatterns];
    if (target.contains(text)) return false;
    target.append(text);
    return true;
}

}  // namespace qel_app
