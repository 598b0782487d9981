/*
 * Keeps a list of recent paths in memory and mirrors it to QSettings. Changes to the list are
 * saved before changed() goes out, so a slot finds the stored list up to date. The maximum is read
 * from the settings store at construction and later changed through set_max().
 */
#include "app/frame/RecentFiles.h"

#include <QSettings>
#include <algorithm>

#include "app/frame/SettingsStore.h"

namespace qel_app {

RecentFiles& RecentFiles::files() {
    static RecentFiles list(QStringLiteral("recent/files"));
    return list;
}

RecentFiles& RecentFiles::projects() {
    static RecentFiles list(QStringLiteral("recent/projects"));
    return list;
}

RecentFiles::RecentFiles(const QString& key) : key_(key) {
    load();
}

RecentFiles::~RecentFiles() = default;

void RecentFiles::load() {
    // Through the store, which may hold a value not yet in the file.
    max_ = std::max(
        0, SettingsStore::instance().value(QStringLiteral("settings/file/recentFilesMax")).toInt());
    paths_ = QSettings().value(key_).toStringList();
    trim();  // in memory only: the stored list is rewritten at the next change
}

void RecentFiles::save() const {
    QSettings().setValue(key_, paths_);
}

bool RecentFiles::trim() {
    if (paths_.size() <= max_) return false;
    paths_.erase(paths_.begin() + max_, paths_.end());
    return true;
}

void RecentFiles::add(const QString& path) {
    // With a maximum of 0, trim() would drop the new path at once.
    if (path.isEmpty() || max_ == 0) return;
    // Removing first moves a known path to the front: with maximum 3, adding c to a, b, c gives c,
    // a, b, and adding d then gives d, c, a.
    paths_.removeAll(path);
    paths_.prepend(path);
    trim();
    save();
    emit changed();
}

void RecentFiles::remove(const QString& path) {
    if (paths_.removeAll(path) == 0) return;
    save();
    emit changed();
}

void RecentFiles::set_max(int max) {
    const int before = max_;
    max_ = std::max(0, max);
    const bool dropped = trim();
    if (dropped) save();
    // Raising the maximum from 5 to 8 saves nothing but still signals.
    if (dropped || max_ != before) emit changed();
}

void RecentFiles::clear() {
    if (paths_.isEmpty()) return;
    paths_.clear();
    save();
    emit changed();
}

}  // namespace qel_app
