/*
 * Declares a widget whose options and texts live in its own buttons and fields, where the getters
 * read them at the moment of the call. The needle and replace signals carry only the match case
 * and whole word options, so a slot that needs the others asks the bar. Results come back through
 * set_count() or set_error(), each call replacing the text of the one before.
 */
#pragma once

#include <QString>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qel_app {

// The find and replace strip of a document tab: it collects the texts and options, keeps the
// shared history and turns keys and clicks into signals; the owner searches and reports back.
class FindBar : public QWidget {
    Q_OBJECT

  public:
    explicit FindBar(QWidget* parent);
    ~FindBar() override;

    bool regex() const;
    bool match_case() const;
    bool whole_word() const;
    bool wrap_around() const;
    bool in_selection() const;
    bool highlight_all() const;
    bool preserve_case() const;
    QString needle() const;
    QString replacement() const;
    bool replace_visible() const { return replace_visible_; }
    bool error_shown() const { return error_shown_; }
    const QString& typing_base() const { return typing_base_; }

    void set_needle(const QString& text);
    void focus_needle();
    void set_replace_visible(bool visible);
    void set_simple_mode(bool on);
    void set_controls_enabled(bool enabled);
    void set_count(const QString& text);
    void set_error(const QString& text);
    void restyle();

  signals:
    void needleChanged(QString needle, bool case_sensitive, bool whole_word);
    void optionsChanged();
    // The direction is 1 for the next match and -1 for the previous one.
    void findRequested(int direction);
    void replaceRequested(QString needle, QString replacement, bool case_sensitive,
                          bool whole_word);
    void replaceAllRequested(QString needle, QString replacement, bool case_sensitive,
                             bool whole_word);
    void closeRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QToolButton* make_button(const QString& text, const QString& tip, const char* role,
                             bool checkable);
    QToolButton* make_chevron(const QString& tip);
    void on_toggle(QToolButton* changed);
    void on_find_text(const QString& text);
    void browse(QLineEdit* edit, bool older);
    void show_history_menu(QToolButton* chevron, QLineEdit* edit, bool searches);
    void commit();
    void refresh_icons();
    void style_count();
    void show_count_text(const QString& text);
    // Sizes the labels and the right-hand panels to their texts.
    void fit_columns();

    QToolButton* regex_;
    QToolButton* match_case_;
    QToolButton* whole_word_;
    QToolButton* wrap_;
    QToolButton* in_selection_;
    QToolButton* highlight_;
    QToolButton* preserve_case_;
    QToolButton* previous_;
    QToolButton* next_;
    QFrame* find_field_;
    QFrame* replace_field_;
    QLineEdit* find_edit_;
    QLineEdit* replace_edit_;
    QToolButton* searches_chevron_;
    QToolButton* replacements_chevron_;
    QPushButton* find_button_;
    QPushButton* replace_button_;
    QPushButton* replace_all_button_;
    QToolButton* close_;
    QLabel* count_label_;
    QLabel* find_label_;
    QLabel* replace_label_;
    QWidget* replace_row_;
    QWidget* find_panel_ = nullptr;
    // Created after everything else fit_columns() uses, so null here means construction has not
    // got that far. The initializer is needed because that test can run before the assignment.
    QWidget* replace_panel_ = nullptr;
    QHBoxLayout* find_toggles_;
    QHBoxLayout* replace_toggles_;
    bool replace_visible_ = false;
    // Outlives the call that set it, so a theme change repaints an error in the warning colour.
    bool error_shown_ = false;
    // Positions in the two histories while the arrow keys browse them; -1 stands for no entry.
    int search_index_ = -1;
    int replacement_index_ = -1;
    QString typing_base_;
    // True only while browse() changes a field, so that the text handlers can tell a recalled
    // entry from typing.
    bool browsing_ = false;
};

}  // namespace qel_app
