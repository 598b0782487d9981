#pragma once

// The search page's blocks of the settings screen that edit the two global rule files: the
// gitignore switch with the exclude lines, and the user's file sets. Edits are written when an
// editor loses focus; an outside change during unsaved edits raises a conflict bar.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "app/search/RuleFileIo.h"

class QAction;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace qel_app {

class SearchRulesBlocks : public QWidget {
    Q_OBJECT

  public:
    // The modal questions, replaceable so that nothing blocks in a dialog's own loop.
    struct Prompts {
        // Yes (true) or anything else.
        std::function<bool(QWidget* parent, const QString& title, const QString& text)> confirm;
        // The text entered, or nothing when cancelled.
        std::function<std::optional<QString>(QWidget* parent, const QString& title,
                                             const QString& label, const QString& text)>
            ask_name;
    };

    explicit SearchRulesBlocks(QWidget* parent);
    SearchRulesBlocks(QWidget* parent, Prompts prompts);
    ~SearchRulesBlocks() override;

    void commit_edits();
    void mark_saved();

    QString current_set() const { return current_set_; }

  signals:
    void openFileRequested(QString path);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    static size_t index(RuleFile f) { return static_cast<size_t>(f); }
    static QString block_prefix(RuleFile f);

    void build_all_folders();
    void build_file_sets();
    QHBoxLayout* build_file_row(RuleFile f, const QString& title);
    QLabel* build_file_name_label(RuleFile f, QWidget* parent);
    QWidget* build_conflict_bar(RuleFile f, std::function<void()> load, std::function<void()> keep);
    QLabel* build_error_label(RuleFile f);
    QWidget* build_edited_badge();

    void confirm_replace(RuleFile f, const QString& title, const std::function<bool()>& operation);
    void on_open_as_file(RuleFile f);
    void refresh_error(RuleFile f);
    bool report_write(RuleFile f, bool ok);
    void on_rule_file_changed(RuleFile f);
    void on_read_failed();

    void reload_excludes();
    QStringList exclude_editor_lines() const;
    bool apply_excludes();

    void reload_sets(const QString& select);
    void on_set_row_changed(int row);
    void update_set_actions();
    bool apply_set_patterns();
    bool save_set(const QString& old_name, const std::optional<FileSetEntry>& entry);
    void add_set(const QString& name, const QStringList& patterns);
    QString unique_set_name(const QString& base) const;
    bool set_name_taken(const QString& name, const QString& except) const;
    bool has_override(const QString& name) const;
    QStringList current_patterns(const QString& name) const;
    QStringList pattern_editor_lines() const;
    void show_name_error();
    void on_create();
    void on_copy();
    void on_rename();
    void on_delete();

    Prompts prompts_;
    QVBoxLayout* main_layout_ = nullptr;
    QPlainTextEdit* exclude_editor_ = nullptr;
    std::array<QWidget*, 2> conflict_bars_{};
    std::array<QLabel*, 2> error_labels_{};
    QCheckBox* gitignore_box_ = nullptr;
    QListWidget* set_list_ = nullptr;
    QPlainTextEdit* patterns_editor_ = nullptr;
    QLabel* name_error_ = nullptr;
    QPushButton* create_button_ = nullptr;
    QPushButton* copy_button_ = nullptr;
    QPushButton* rename_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QAction* restore_action_ = nullptr;
    QAction* copy_action_ = nullptr;
    QAction* rename_action_ = nullptr;
    QAction* delete_action_ = nullptr;
    QString current_set_;
};

// Where the "Syntax" link of the exclude block leads: git's description of the pattern format.
inline constexpr const char* kGitignoreSyntaxUrl =
    "https://git-scm.com/docs/gitignore#_pattern_format";

}  // namespace qel_app
