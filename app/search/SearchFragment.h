#pragma once

// The preview under the result list: the selected row's file, read-only, at the matching line
// with its matches highlighted, a position, a counter of the line's matches and buttons to step
// between them and to open the file. Documents read through a format plug-in are extracted again
// on a private thread and shown as plain text.

#include <QList>
#include <QPair>
#include <QString>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <functional>
#include <optional>

#include "app/search/MatchedFile.h"

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;

namespace editor {
class PluginManager;
}

namespace qel_app {

class FragmentEditor;

struct FragmentRequest {
    QString path;
    QString folder;
    qint64 size = 0;
    qint64 modified_ms = 0;
    bool extracted = false;
    int line = 0;
    QList<MatchRange> ranges;
    QString query;
    bool case_sensitive = false;
    bool whole_word = false;
    bool regex = false;
};

class SearchFragment : public QWidget {
    Q_OBJECT

  public:
    using EditorFactory = std::function<FragmentEditor*(editor::PluginManager&, QWidget* parent)>;

    SearchFragment(editor::PluginManager& plugins, QWidget* parent = nullptr);
    SearchFragment(editor::PluginManager& plugins, const EditorFactory& make_editor,
                   QWidget* parent = nullptr);
    ~SearchFragment() override;

    void show_match(const FragmentRequest& request);
    void clear();

    // The page shown: 0 editor, 1 extracted text, 2 nothing or "File unavailable".
    int page() const;
    FragmentEditor* editor_widget() const { return editor_; }
    QPlainTextEdit* extracted_view() const { return extracted_view_; }
    const QList<QPair<int, int>>& matches() const { return matches_; }
    int current_match() const { return current_match_; }
    bool extracting() const { return pool_.activeThreadCount() > 0; }

  signals:
    // `column` and `length` in UTF-8 bytes of the line, as the search counts them.
    void openRequested(QString path, int line0, qint64 column, qint64 length);

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct LineText {
        QString text;
        qint64 byte_column = 0;  // where `text` starts in its line, in UTF-8 bytes
    };

    void extract(quint64 token, const QString& path, qint64 size, qint64 modified_ms);
    struct ExtractedText {
        QString text;
        QList<int> paragraph_marks;  // where the view shows a space for U+2029
    };
    void on_extracted(quint64 token, const QString& path, qint64 size, qint64 modified_ms,
                      const std::optional<ExtractedText>& text);
    static ExtractedText view_text(std::string utf8);
    void show_unavailable();
    LineText line_text(int line) const;
    void compute_matches();
    void update_position(bool move_caret);
    void highlight_extracted();
    void prev_match();
    void next_match();
    void open_current();
    void on_index_finalized();
    void restyle();
    // True for the seven keys the preview keeps from the window and from its pages.
    static bool is_guarded_key(const QKeyEvent* event);
    void handle_guarded_key(QKeyEvent* event);

    editor::PluginManager& plugins_;
    FragmentEditor* editor_ = nullptr;
    QPlainTextEdit* extracted_view_ = nullptr;
    QLabel* unavailable_label_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* dot_ = nullptr;
    QLabel* name_label_ = nullptr;
    QLabel* position_label_ = nullptr;
    QLabel* count_label_ = nullptr;
    QToolButton* prev_button_ = nullptr;
    QToolButton* next_button_ = nullptr;
    QToolButton* open_button_ = nullptr;
    FragmentRequest request_;
    QString loaded_path_;
    qint64 loaded_size_ = -1;
    qint64 loaded_modified_ = -1;
    QList<QPair<int, int>> matches_;
    QList<MatchRange> match_bytes_;  // the same matches in bytes of the line
    LineText current_text_;
    int current_line_ = 0;
    bool beyond_end_ = false;
    bool recompute_ = false;
    bool follow_ = false;
    int current_match_ = -1;
    QList<int> paragraph_marks_;
    std::atomic<quint64> token_{0};
    QThreadPool pool_;
};

}  // namespace qel_app
