#pragma once

// The command palette: a popup over the window's central area listing every enabled, visible
// command of the menu bar, narrowed by a fuzzy query, that runs the chosen command by triggering
// its menu action. It owns no commands: the menus are harvested afresh at every opening.

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;

namespace qel_app {

struct PaletteEntry {
    // No fixed underlying type: lupdate loses the class around one.
    enum class Kind { Command = 0, Navigate = 1, Search = 2, File = 3 };
    using enum Kind;

    QPointer<QAction> action;  // null once the action is destroyed
    QString label;             // "Menu: Action" without mnemonics; the text alone without a title
    QString shortcut;          // native text; empty when none
    Kind kind = Command;
    QList<int> positions;  // matched indices into label, ascending
    int score = 0;
};

struct FuzzyMatch {
    int score = 0;
    QList<int> positions;
};

QList<PaletteEntry> collect_actions(QWidget* source);
void collect_menu(QMenu* menu, const QString& title, const QString& menu_name,
                  QList<PaletteEntry>& out);
QString strip_mnemonics(const QString& text);
// Greedy and leftmost, case-folded, by UTF-16 code unit.
std::optional<FuzzyMatch> fuzzy_match(const QString& query, const QString& label);
// Every match, by descending score; equal scores keep menu order.
QList<PaletteEntry> filter(const QList<PaletteEntry>& entries, const QString& query);
// An empty icon for a kind outside 0..3.
QIcon command_icon(PaletteEntry::Kind kind, const QColor& color, int size);

class CommandDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    CommandDelegate(const QList<PaletteEntry>* shown, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    const QList<PaletteEntry>* shown_;
};

class CommandPalette : public QWidget {
    Q_OBJECT

  public:
    explicit CommandPalette(QWidget* parent);
    ~CommandPalette() override;

    void open(QWidget* source);
    void refill(const QString& query);
    void trigger_current();
    void dismiss();
    void move_selection(int step);
    void fit_to_rows();
    void restyle();

    QFrame* panel() const { return panel_; }
    QLineEdit* input() const { return input_; }
    QListWidget* list() const { return list_; }
    const QList<PaletteEntry>& entries() const { return entries_; }
    const QList<PaletteEntry>& shown() const { return shown_; }

  signals:
    void closed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void hide_and_report();

    QFrame* panel_ = nullptr;
    QFrame* input_box_ = nullptr;
    QLabel* prompt_ = nullptr;
    QLineEdit* input_ = nullptr;
    QLabel* hint_ = nullptr;
    QListWidget* list_ = nullptr;
    CommandDelegate* delegate_ = nullptr;
    QList<PaletteEntry> entries_;
    QList<PaletteEntry> shown_;
};

}  // namespace qel_app
