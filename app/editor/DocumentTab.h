#pragma once

#include <QString>
#include <QWidget>

#include <string>

#include "app/editor/RecoverySnapshot.h"
#include "app/frame/HelpTarget.h"

namespace qel_app {

// The base of every document tab: one identity, one set of change signals and the operations the
// main window, the recovery keeper and the session code call without knowing the tab's kind.
class DocumentTab : public QWidget {
    Q_OBJECT

  public:
    explicit DocumentTab(QWidget* parent = nullptr);
    ~DocumentTab() override;

    // A UUID without braces, made at construction.
    const QString& tab_id() const { return tab_id_; }
    // The owner may replace the id once, with a session's recovery id, before restoring a record
    // into the tab; later calls and ids that are not a UUID without braces change nothing.
    bool set_tab_id(const QString& id);

    // The title a recovery snapshot records for a tab without a file path.
    const QString& title() const { return title_; }
    void set_title(const QString& title) { title_ = title; }

    virtual bool supports_recovery();
    virtual RecoverySnapshot recovery_snapshot();
    virtual void wait_for_base_fingerprint(int ms);
    // Never reports pending for a reason that waiting could end.
    virtual RecoverySnapshot recovery_snapshot_now();
    virtual bool recovery_pending();
    virtual bool is_dirty() = 0;
    virtual bool is_read_only();
    virtual bool is_untitled() = 0;
    virtual std::wstring path() = 0;
    virtual bool save() = 0;
    virtual bool save_as(const std::wstring& path) = 0;
    // Read right after save() returned false: true when the tab already told the user why.
    virtual bool save_cancelled();
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual void cut() = 0;
    virtual void copy() = 0;
    virtual void paste() = 0;
    virtual void select_all() = 0;
    virtual void start_find();
    virtual void start_replace();

  signals:
    void dirtyChanged(bool dirty);
    void pathChanged();
    void contentChanged();
    void helpRequested(qel_app::help::HelpTarget target);

  private:
    QString tab_id_;
    QString title_;
    bool tab_id_adopted_ = false;
};

}  // namespace qel_app
