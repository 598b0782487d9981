#pragma once

// Saving, closing and autosave of one window: Save and Save As (the refusal of a name another tab
// holds, the PDF copy, a new format reopened in a rich tab, the dropped-formatting message), the
// export to PDF, the questions about unsaved text before a tab, a window or the program closes,
// and the autosave timer with its ticks. It owns the timer and the rule of when a recovery record
// spares the question; the tabs, the recovery keeper and the per-project policy stay the window's.

#include <QList>
#include <QString>

#include <filesystem>
#include <string>

class QTimer;

namespace editor {
class PluginManager;
}

namespace qel_app {

class DocumentTab;
class MainWindow;
class WindowNeighbours;
class WindowPrompts;
struct UnsavedPolicy;

class SaveCloseFlow {
  public:
    SaveCloseFlow(MainWindow& window, WindowPrompts& prompts, WindowNeighbours& neighbours,
                  editor::PluginManager& plugins);

    // Saving and Save As.
    void on_action_save();
    void on_action_save_as();
    bool save_tab_as(const QString& path);
    // True when another tab holds `path`; the user was told.
    bool check_name_clash(DocumentTab* tab, const QString& path);
    bool loses_formatting(DocumentTab* tab, const QString& path);
    void show_dropped_formatting(const QString& path);
    // True when an enabled plug-in writes PDF for this tab; otherwise says so in a box.
    bool pdf_writer_ready(const QString& path, const QString& title);
    DocumentTab* reopen_in_rich_tab(int index, const std::filesystem::path& path, int position);
    void drop_recovery_base_if_codec_changed(DocumentTab* tab, const QString& path);

    // Export to PDF.
    void on_action_export_pdf();
    static std::string default_pdf_name(const std::wstring& path);

    // Closing tabs, windows and quitting.
    void on_tab_close(int index);
    QList<DocumentTab*> dirty_tabs() const;
    QList<DocumentTab*> tabs_needing_answer(const QList<DocumentTab*>& tabs);
    bool confirm_close(const QList<DocumentTab*>& tabs);
    bool ask_before_close();
    bool ask_before_quit();
    void set_records_restored_at_start(bool on) { records_restored_at_start_ = on; }

    // Autosave and document caches.
    void start_autosave();
    void stop_autosave();
    UnsavedPolicy unsaved_policy(const QString& owner) const;
    void restart_autosave_timer();
    void autosave_tick();
    void store_doc_caches();
    QTimer* autosave_timer() const { return autosave_timer_; }

  private:
    MainWindow& window_;
    WindowPrompts& prompts_;
    WindowNeighbours& neighbours_;
    editor::PluginManager& plugins_;
    QTimer* autosave_timer_ = nullptr;
    // Whether a dirty tab whose text is safe in a recovery record may close without a question.
    bool records_restored_at_start_ = true;
};

}  // namespace qel_app
