#pragma once

// A small window as the main window will hold text tabs: the tab widget over the status bar, and
// a Save command (Ctrl+S) that calls save, reads save_cancelled and goes on to Save As with the
// name the test supplies. Tests of the editor area and later ones drive tabs through it.

#include <QAction>
#include <QKeySequence>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

#include "app/editor/EditorStatusBar.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "editor/PluginManager.h"

namespace qel_app::test {

class TestHostWindow : public QWidget {
  public:
    explicit TestHostWindow(editor::PluginManager& plugins) : plugins_(plugins) {
        setObjectName(QStringLiteral("testHostWindow"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        tabs_ = new EditorTabWidget(this);
        status_ = new EditorStatusBar(this);
        layout->addWidget(tabs_, 1);
        layout->addWidget(status_);
        save_action_ = new QAction(QStringLiteral("Save"), this);
        save_action_->setShortcut(QKeySequence::Save);
        save_action_->setShortcutContext(Qt::WindowShortcut);
        addAction(save_action_);
        QObject::connect(save_action_, &QAction::triggered, this, [this] { save_current(); });
        resize(800, 500);
    }

    // Opens a file in a new tab; the load's result.
    int open(const std::filesystem::path& path,
             std::optional<editor::encoding::TextEncoding> encoding = std::nullopt) {
        EditorWidget* tab = new_tab();
        int result = tab->load_file(path.wstring(), encoding);
        if (result == 2 && encoding) result = tab->load_file(path.wstring(), std::nullopt);
        tabs_->setTabText(tabs_->indexOf(tab), QString::fromStdWString(path.filename().wstring()));
        return result;
    }

    EditorWidget* new_tab() {
        auto* tab = new EditorWidget(plugins_, preview_host_, tabs_);
        tabs_->addTab(tab, QStringLiteral("Untitled"));
        tabs_->setCurrentWidget(tab);
        QObject::connect(tab, &EditorWidget::cursorPositionChanged, status_,
                         &EditorStatusBar::set_cursor_position);
        QObject::connect(tab, &EditorWidget::statusMessage, this,
                         [this](const QString& text) { last_message_ = text; });
        QObject::connect(tab, &EditorWidget::dirtyChanged, this, [this, tab](bool dirty) {
            const int index = tabs_->indexOf(tab);
            QString text = tabs_->tabText(index);
            if (text.endsWith('*')) text.chop(1);
            tabs_->setTabText(index, dirty ? text + '*' : text);
        });
        return tab;
    }

    // The window's Save: save, else Save As unless the tab already said why it did not.
    bool save_current() {
        auto* tab = qobject_cast<EditorWidget*>(tabs_->currentWidget());
        if (tab == nullptr) return false;
        if (tab->save()) return true;
        if (tab->save_cancelled() || !save_as_name_) return false;
        const std::filesystem::path name = save_as_name_();
        return !name.empty() && tab->save_as(name.wstring());
    }

    // The web preview host of the tabs opened from now on.
    void set_preview_host(WebPreviewHost* host) { preview_host_ = host; }
    void set_save_as_name(std::function<std::filesystem::path()> name) {
        save_as_name_ = std::move(name);
    }
    EditorWidget* current() const { return qobject_cast<EditorWidget*>(tabs_->currentWidget()); }
    EditorTabWidget* tabs() const { return tabs_; }
    EditorStatusBar* status_bar() const { return status_; }
    QAction* save_action() const { return save_action_; }
    const QString& last_message() const { return last_message_; }

  private:
    editor::PluginManager& plugins_;
    WebPreviewHost* preview_host_ = nullptr;
    EditorTabWidget* tabs_ = nullptr;
    EditorStatusBar* status_ = nullptr;
    QAction* save_action_ = nullptr;
    std::function<std::filesystem::path()> save_as_name_;
    QString last_message_;
};

}  // namespace qel_app::test
