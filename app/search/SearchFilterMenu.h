#pragma once

// The popup under the pattern field: a row that adds the typed pattern, then the named file sets
// to include or exclude in four groups. It takes the keyboard while open and hands every key but
// Escape to the pattern field, so typing goes on there.

#include <QFrame>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLabel;

class QListWidget;
class QListWidgetItem;

namespace qel_app {

struct FilterSetEntry {
    QString id;
    QString title;
    QStringList patterns;
    bool operator==(const FilterSetEntry&) const = default;
};

class SearchFilterMenu : public QFrame {
    Q_OBJECT

  public:
    static constexpr int kMaxListHeight = 280;
    static constexpr int kMinWidth = 260;

    explicit SearchFilterMenu(QWidget* parent = nullptr);
    ~SearchFilterMenu() override;

    // Languages, purpose, yours, project.
    void set_groups(const QList<FilterSetEntry> groups[4]);
    void set_filter_text(const QString& text);
    // Included sets, included patterns, excluded sets, excluded patterns.
    void set_selection(const QStringList lists[4]);
    void popup_under(QWidget* anchor);
    void set_pattern_field(QLineEdit* field) { field_ = field; }

    // The rows, built now if the sets or the filter text changed while the popup was closed.
    QListWidget* list();
    QString row_html(const FilterSetEntry& set) const;

  signals:
    void setClicked(QString name);
    void patternClicked();
    void closed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

  private:
    void rebuild();
    void add_group(const QString& title, const QList<FilterSetEntry>& sets, const QString& term);
    void refresh_labels();
    void on_item_clicked(QListWidgetItem* item);
    void forward(QEvent* event);

    QListWidget* list_;
    QLabel* hint_;
    QList<FilterSetEntry> groups_[4];
    QStringList selection_[4];
    QString filter_text_;
    QPointer<QLineEdit> field_;
    // The rows are built when the popup opens (or is read), not at every change while closed:
    // the window makes them at start-up for a popup that may never open.
    bool stale_ = true;
};

}  // namespace qel_app
