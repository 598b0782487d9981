/*
 * Declares a widget that keeps the status line's values in plain fields and offers them as a list
 * of segments. Setters fill the fields one by one, and the clear methods stand beside them for
 * values a tab may lack. The segment list, its rectangles and the width of one segment are public
 * and const, so they can be read without painting.
 */
#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

#include "app/editor/StatusSegment.h"

namespace qel_app {

// The window's status line: right-aligned segments painted in the current theme's colours, filled
// by the main window from the current tab.
class EditorStatusBar : public QWidget {
    Q_OBJECT

  public:
    explicit EditorStatusBar(QWidget* parent);
    ~EditorStatusBar() override;

    // File kind, line ending and encoding have no presence flag, unlike the cursor, word count,
    // page and image size.
    void set_file_kind(const QString& text);
    void set_eol(const QString& text);
    void set_encoding(const QString& text);
    void set_encoding_clickable(bool clickable);
    void set_mode(bool shown, const QString& text);
    void set_cursor_position(int line, int column);
    void set_word_count(int words);
    void set_page(int page, int count);
    void set_image_size(QSize source, QSize decoded);
    void set_branch(const QString& branch);
    void set_read_only(bool read_only, const QString& reason);
    void clear_cursor_position();
    void clear_word_count();
    void clear_page();
    void clear_image_size();
    void clear_branch();
    void clear();

    QList<StatusSegment> segments() const;
    // The rectangles of the segments, right-aligned in the current width.
    QList<QRect> layout_segments(const QList<StatusSegment>& segments) const;
    int segment_width(const StatusSegment& segment) const;

    QSize sizeHint() const override;

  signals:
    void encodingClicked(QPoint global_pos);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void changed();
    QRect encoding_rect() const;

    QString file_kind_;
    QString eol_;
    QString encoding_;
    QString mode_text_;
    QString read_only_tip_;
    bool mode_shown_ = false;
    bool read_only_ = false;
    int line_ = 0;
    int column_ = 0;
    // Zero is also the starting value of the line and column, so presence needs this flag of its
    // own.
    bool has_cursor_ = false;
    int words_ = 0;
    bool has_words_ = false;
    int page_ = 0;
    int page_count_ = 0;
    bool has_page_ = false;
    QSize source_size_;
    QSize decoded_size_;
    bool has_image_size_ = false;
    // Empty optional and empty string are distinct states here, so test for a value before reading
    // the name.
    std::optional<QString> branch_;
    bool encoding_clickable_ = false;
};

}  // namespace qel_app
