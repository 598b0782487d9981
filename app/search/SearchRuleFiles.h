#pragma once

// The process-wide owner of the global exclude lines and the user's file sets: reads both files,
// writes them atomically, watches the configuration folder for outside edits.

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <array>

#include "app/search/RuleFileIo.h"

namespace qel_app {

class SearchRuleFiles : public QObject {
    Q_OBJECT

  public:
    static SearchRuleFiles& instance();

    // `config_folder` is the folder both files live in; the instance takes the application's.
    explicit SearchRuleFiles(const QString& config_folder);

    QStringList excludes() const { return excludes_; }
    QList<FileSetEntry> file_sets() const { return sets_; }
    std::optional<RuleFileError> error_of(RuleFile f) const { return errors_[index(f)]; }
    QString path_of(RuleFile f) const;
    QString default_path_of(RuleFile f) const;
    bool has_default(RuleFile f) const;

    bool set_excludes(const QStringList& lines);
    bool set_file_sets(const QList<FileSetEntry>& entries);
    QString ensure_file(RuleFile f);
    bool save_as_default(RuleFile f);
    bool restore_default(RuleFile f);
    bool remove_file(RuleFile f);

    void reload(RuleFile f);
    void reload_all();
    void rewatch();

  signals:
    void changed(qel_app::RuleFile f);
    void readFailed(qel_app::RuleFileError e);

  private:
    static size_t index(RuleFile f) { return static_cast<size_t>(f); }
    QByteArray content_bytes(RuleFile f) const;
    bool write_and_reload(RuleFile f, const QByteArray& bytes);
    void record_error(RuleFile f, const RuleFileError& e);

    QString folder_;
    QPointer<QFileSystemWatcher> watcher_;
    QPointer<QTimer> debounce_;
    QStringList excludes_;
    QList<FileSetEntry> sets_;
    std::array<std::optional<RuleFileError>, 2> errors_;
};

}  // namespace qel_app
