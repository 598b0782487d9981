#pragma once

// The user's recent searches: a newest-first list of at most 64, kept in memory for the run and
// in "search-history.json" while the persistence preference is on, and the popup that offers them.

#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <optional>

class QListWidget;
class QWidget;

namespace qel_app {

namespace search_history {

struct Entry {
    QString query;
    bool matchCase = false;
    bool wholeWord = false;
    bool regex = false;

    friend bool operator==(const Entry&, const Entry&) = default;
};

}  // namespace search_history

inline constexpr int kMaxHistoryEntries = 64;
inline constexpr qint64 kHistoryFileLimit = 1048576;

// Nothing means: a newer format, to be left alone.
std::optional<QList<search_history::Entry>> parse_history(const QJsonObject& object);
// Nothing means: leave this file alone (it cannot be opened, or it is of a newer version).
std::optional<QList<search_history::Entry>> read_history_file(const QString& path);
QJsonObject history_json(const QList<search_history::Entry>& list);
QList<search_history::Entry> history_with_front(QList<search_history::Entry> list,
                                                const search_history::Entry& entry);
// Writes the list unless the file reads as nothing; failures are silent.
void save_history_file(const QString& path, const QList<search_history::Entry>& list);

class SearchHistoryStore : public QObject {
    Q_OBJECT

  public:
    static SearchHistoryStore& instance();
    // The application uses instance(); tests make their own over a file of their choice.
    explicit SearchHistoryStore(QString file_path = QString());

    QList<search_history::Entry> entries();
    void add(const search_history::Entry& entry);
    void remove(const search_history::Entry& entry);
    void clear();
    bool persist_enabled() const;
    QString file_path() const;

  signals:
    void changed();

  private:
    void load();
    void save();
    void drop_file();
    void on_persist_changed();

    QString file_path_;
    QList<search_history::Entry> list_;
};

class SearchHistoryMenu : public QFrame {
    Q_OBJECT

  public:
    explicit SearchHistoryMenu(QWidget* parent);

    void set_entries(const QList<search_history::Entry>& entries);
    void popup_below(QWidget* anchor);
    QListWidget* list() const { return list_; }

  signals:
    void chosen(qel_app::search_history::Entry entry);
    void removeRequested(qel_app::search_history::Entry entry);
    void clearRequested();
    void closed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QListWidget* list_ = nullptr;
    QList<search_history::Entry> entries_;
};

QWidget* make_history_row(const search_history::Entry& entry);

}  // namespace qel_app

Q_DECLARE_METATYPE(qel_app::search_history::Entry)
