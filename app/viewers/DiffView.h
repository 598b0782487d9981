#pragma once

// The diff tab: one file's diff on one staging axis, old side left, new side right. It changes
// nothing itself: stage, unstage and hunk requests are signals, and the window answers with a
// fresh model.

#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

#include "app/editor/DocumentTab.h"
#include "app/viewers/DiffModel.h"

namespace qel_app {

class DiffBody;

// Hunk i of both models holds the same change: its four numbers, its header and its lines.
bool same_hunk(const DiffModel& shown, int i, const DiffModel& fresh);

class DiffTopBar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kHeight = 34;

    DiffTopBar(QWidget* parent, const DiffModel* model);

    std::function<void()> on_file_action;
    bool source_dirty = false;
    const QRect& file_button() const { return file_button_; }
    // The axis pill of the last paint.
    const QRect& pill_rect() const { return pill_rect_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    const DiffModel* model_;
    QRect file_button_;
    QRect pill_rect_;
};

class DiffColumnsHeader : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kHeight = 30;

    DiffColumnsHeader(QWidget* parent, const DiffModel* model);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const DiffModel* model_;
};

class DiffView : public DocumentTab {
    Q_OBJECT

  public:
    explicit DiffView(QWidget* parent);

    void set_diff(const DiffModel& model);
    void set_source_dirty(bool dirty, const QString& hint);
    // The model the tab paints and whose hunk indexes it hands out.
    const DiffModel& shown_model() const { return model_; }
    bool source_dirty() const { return source_dirty_; }
    int axis() const { return model_.axis; }

    DiffTopBar* top_bar() const { return top_bar_; }
    DiffColumnsHeader* columns_header() const { return columns_header_; }
    DiffBody* body() const { return body_; }

    bool is_dirty() override { return false; }
    bool is_read_only() override { return true; }
    bool is_untitled() override { return model_.path.isEmpty(); }
    std::wstring path() override { return model_.path.toStdWString(); }
    bool save() override { return false; }
    bool save_as(const std::wstring&) override { return false; }
    void undo() override {}
    void redo() override {}
    void cut() override {}
    void copy() override;
    void paste() override {}
    void select_all() override {}
    void start_find() override {}
    void start_replace() override { start_find(); }

  signals:
    void stageRequested(QString absPath);
    void unstageRequested(QString absPath);
    void hunkApplyRequested(QString absPath, int op, int hunkIndex);

  private:
    void refresh_children();

    DiffModel model_;
    bool source_dirty_ = false;
    QString hint_;
    DiffTopBar* top_bar_ = nullptr;
    DiffColumnsHeader* columns_header_ = nullptr;
    DiffBody* body_ = nullptr;
};

}  // namespace qel_app
