/*
 * Holds the exclude lines and file sets in memory and keeps them in step with two files in one
 * folder. Changes from outside reach reload_all() through the folder and file watches and a short
 * delay, while changes made here go through write_and_reload(), which reads the file back at once.
 * A reading that fails is recorded and leaves the content in memory as it was. Listeners hear of
 * new content through changed() and of new errors through readFailed().
 */
#include "app/search/SearchRuleFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace qel_app {

namespace {

QString working_name(RuleFile f) {
    return f == RuleFile::Excludes ? QStringLiteral("search-excludes.gitignore")
                                   : QStringLiteral("file-sets.json");
}

QString default_name(RuleFile f) {
    return f == RuleFile::Excludes ? QStringLiteral("search-excludes.default.gitignore")
                                   : QStringLiteral("file-sets.default.json");
}

}  // namespace

// Built on first use. The folder depends on the application's name, so that has to be set before
// the first call.
SearchRuleFiles& SearchRuleFiles::instance() {
    static SearchRuleFiles files(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    return files;
}

SearchRuleFiles::SearchRuleFiles(const QString& config_folder)
    : folder_(config_folder),
      watcher_(new QFileSystemWatcher(this)),
      debounce_(new QTimer(this)),
      excludes_(factory_exclude_lines()) {
    // Registered by name so that the signals' arguments can also travel through queued
    // connections.
    qRegisterMetaType<qel_app::RuleFile>("qel_app::RuleFile");
    qRegisterMetaType<qel_app::RuleFileError>("qel_app::RuleFileError");
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // This object outlives the application; its Qt children must not.
        connect(app, &QObject::destroyed, this, [this] {
            // Deleting the objects turns the QPointers null, which rewatch() checks for.
            delete watcher_.data();
            delete debounce_.data();
        });
    }
    debounce_->setSingleShot(true);
    // Each notification restarts the timer, so a burst causes one reload: with events at 0, 100
    // and 200 ms it runs at 450 ms.
    debounce_->setInterval(250);
    connect(debounce_, &QTimer::timeout, this, &SearchRuleFiles::reload_all);
    // The watcher cannot add a folder that does not exist, so it is created first.
    QDir().mkpath(folder_);
    watcher_->addPath(folder_);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, debounce_,
            qOverload<>(&QTimer::start));
    connect(watcher_, &QFileSystemWatcher::fileChanged, debounce_, qOverload<>(&QTimer::start));
    reload(RuleFile::Excludes);
    reload(RuleFile::Sets);
    rewatch();
}

QString SearchRuleFiles::path_of(RuleFile f) const {
    return folder_ + '/' + working_name(f);
}

QString SearchRuleFiles::default_path_of(RuleFile f) const {
    return folder_ + '/' + default_name(f);
}

bool SearchRuleFiles::has_default(RuleFile f) const {
    return QFileInfo::exists(default_path_of(f));
}

void SearchRuleFiles::record_error(RuleFile f, const RuleFileError& e) {
    auto& stored = errors_[index(f)];
    // An error already reported is not sent again, however often the broken file is reloaded.
    if (stored == e) return;
    stored = e;
    emit readFailed(e);
}

void SearchRuleFiles::reload(RuleFile f) {
    bool differs = false;
    if (f == RuleFile::Excludes) {
        const RuleFileBytes read = read_rule_file_bytes(path_of(f), working_name(f));
        if (read.error) return record_error(f, *read.error);
        // Only a missing file brings in the factory lines; one that exists is taken as it parses.
        QStringList lines = read.exists ? parse_exclude_lines(read.bytes) : factory_exclude_lines();
        differs = lines != excludes_;
        excludes_ = std::move(lines);
    } else {
        const JsonObjectFile read = read_json_object_file(path_of(f), working_name(f));
        if (read.error) return record_error(f, *read.error);
        QList<FileSetEntry> sets = parse_file_sets(read.bytes, read.object, QString());
        differs = sets != sets_;
        sets_ = std::move(sets);
    }
    // A cured error counts as a change even if the content is the same, so that listeners can take
    // the message down. It is cleared before the signal, so error_of() is already empty for them.
    const bool had_error = errors_[index(f)].has_value();
    errors_[index(f)].reset();
    if (differs || had_error) emit changed(f);
}

void SearchRuleFiles::reload_all() {
    reload(RuleFile::Excludes);
    reload(RuleFile::Sets);
    rewatch();
}

void SearchRuleFiles::rewatch() {
    if (!watcher_) return;
    for (RuleFile f : {RuleFile::Excludes, RuleFile::Sets}) {
        const QString path = path_of(f);
        // A file replaced by rename loses its watch; the folder watch brings us here to add it
        // back.
        if (!watcher_->files().contains(path) && QFileInfo::exists(path)) watcher_->addPath(path);
    }
}

QByteArray SearchRuleFiles::content_bytes(RuleFile f) const {
    return f == RuleFile::Excludes ? exclude_lines_bytes(excludes_) : write_file_sets_json(sets_);
}

// Reading back at once means memory is current and changed() has been sent before the call
// returns. The watcher's later notification then finds equal content and stays silent. True means
// the write succeeded.
bool SearchRuleFiles::write_and_reload(RuleFile f, const QByteArray& bytes) {
    if (!write_file_atomically(path_of(f), bytes)) return false;
    reload(f);
    rewatch();
    return true;
}

bool SearchRuleFiles::set_excludes(const QStringList& lines) {
    return write_and_reload(RuleFile::Excludes, exclude_lines_bytes(lines));
}

bool SearchRuleFiles::set_file_sets(const QList<FileSetEntry>& entries) {
    return write_and_reload(RuleFile::Sets, write_file_sets_json(entries));
}

// Writes the content in memory if the file is missing and leaves an existing file alone. An empty
// path means the write failed.
QString SearchRuleFiles::ensure_file(RuleFile f) {
    const QString path = path_of(f);
    if (QFileInfo::exists(path)) return path;
    return write_and_reload(f, content_bytes(f)) ? path : QString();
}

// Copies the bytes on disk as they are, without parsing them; the content in memory is used only
// when there is no file.
bool SearchRuleFiles::save_as_default(RuleFile f) {
    QByteArray bytes;
    if (QFileInfo::exists(path_of(f))) {
        auto read = read_bounded(path_of(f));
        // Never store a cut copy of a file too large to be a rule file.
        if (!read || read->size() > kRuleFileLimit) return false;
        bytes = std::move(*read);
    } else {
        bytes = content_bytes(f);
    }
    return write_file_atomically(default_path_of(f), bytes);
}

bool SearchRuleFiles::restore_default(RuleFile f) {
    auto read = read_bounded(default_path_of(f));
    if (!read || read->size() > kRuleFileLimit) return false;
    return write_and_reload(f, *read);
}

bool SearchRuleFiles::remove_file(RuleFile f) {
    const QString path = path_of(f);
    // A file that is already gone counts as removed. For the excludes the reload then falls back
    // to the factory lines.
    if (QFileInfo(path).exists() && !QFile::remove(path)) return false;
    reload(f);
    return true;
}

}  // namespace qel_app
