/*
 * Keeps two process-wide lists of find and replace texts and sends additions to either one through
 * the same rule in add_to.
 */
#include "app/editor/FindHistory.h"

namespace qel_app {

namespace {

QStringList& search_list() {
    static QStringList list;
    return list;
}

QStringList& replacement_list() {
    static QStringList list;
    return list;
}

}  // namespace

const QStringList& FindHistory::searches() {
    return search_list();
}

const QStringList& FindHistory::replacements() {
    return replacement_list();
}

void FindHistory::add_search(const QString& text) {
    add_to(search_list(), text);
}

void FindHistory::add_replacement(const QString& text) {
    add_to(replacement_list(), text);
}

void FindHistory::clear() {
    search_list().clear();
    replacement_list().clear();
}

void FindHistory::add_to(QStringList& list, const QString& text) {
    if (text.isEmpty()) return;
    list.removeAll(text);
    // A new text can bring a full list to 65 entries here; the loop below then drops the oldest
    // from the end.
    list.prepend(text);
    while (list.size() > kMaxEntries) list.removeLast();
}

}  // namespace qel_app
