#pragma once

// The result list's model: files arrive from the worker, are stored at once but held back, and
// become rows in timed batches; the texts of plain files' match rows are asked of the line loader
// for a window of rows around the centre of the view and dropped when the window moves on.

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QTimer>

#include "app/search/LineRequest.h"
#include "app/search/MatchedFile.h"
#include "app/search/SearchResultStore.h"

namespace qel_app {

class SearchResultModel : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role {
        RowKindRole = Qt::UserRole + 1,
        NameRole,
        FolderRole,
        ExtensionRole,
        PathRole,
        LineCountRole,
        CollapsedRole,
        LineRole,
        TextRole,
        MatchStartsRole,
        MatchLengthsRole,
        LoadedRole,
        ColumnRole,
        // The row's first match as the search found it: UTF-8 bytes into the line (qint64), its
        // length in bytes however long; from the stored matches, loaded or not.
        MatchColumnRole,
        MatchLengthRole,
    };

    struct RowText {
        QString text;
        QList<int> starts;
        QList<int> lengths;
        int first_column = 0;
    };

    static constexpr int kWindowRows = 5000;

    explicit SearchResultModel(QObject* parent = nullptr);
    ~SearchResultModel() override;

    void reset(quint64 epoch);
    void add_file(quint64 epoch, const MatchedFile& file);
    void flush_pending();
    void request_window();
    void set_center_row(int row);
    void on_lines_loaded(quint64 epoch, const QList<LoadedLine>& lines);
    void toggle_file(int row);
    void set_all_expanded(bool expanded);

    bool all_collapsed() const { return all_collapsed_; }
    int file_of_row(int row) const;
    int header_row(int file) const;
    qint64 matches_before_row(int row) const;
    qint64 match_count() const { return store_.match_count(); }
    qint64 pending_match_count() const { return pending_matches_; }
    const SearchResultStore& store() const { return store_; }
    // The largest line number a match row shows (1-based), which sizes the rows' number column.
    int largest_line_number() const { return store_.largest_line() + 1; }

    quint64 epoch() const { return epoch_; }
    int window_start() const { return window_start_; }
    int center_row() const { return center_row_; }
    quint64 generation() const { return generation_; }
    int loaded_count() const { return int(loaded_.size()); }
    int requested_count() const { return int(requested_.size()); }
    bool flush_timer_active() const { return flush_timer_.isActive(); }
    int flush_interval() const { return flush_timer_.interval(); }
    int flush_timer_id() const { return flush_timer_.timerId(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The view asks every row for both on each re-layout after an insertion: answered here
    // without the base classes' round trips through rowCount and columnCount.
    QModelIndex index(int row, int column = 0,
                      const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    static quint64 line_key(int file, int line) {
        return (quint64(quint32(file)) << 32) | quint32(line);
    }
    // Leading blanks before the first match dropped, starts moved with them.
    static RowText make_row_text(QString text, QList<int> starts, QList<int> lengths);

  signals:
    void windowRequested(qulonglong epoch, qulonglong generation,
                         QList<qel_app::LineRequest> requests);

  private:
    int window_end() const;
    void trim_to_window();
    const RowText* row_text(int file, int line) const;
    // Extracted files carry their texts: their rows are made once, when they are flushed.
    void make_extracted_rows(int file);
    void store_file(const MatchedFile& file);

    SearchResultStore store_;
    quint64 epoch_ = 0;
    int window_start_ = 0;
    QHash<quint64, RowText> loaded_;
    QSet<quint64> requested_;
    quint64 generation_ = 0;
    int center_row_ = 0;
    bool all_collapsed_ = false;
    int pending_files_ = 0;  // files stored and held, not yet rows
    qint64 pending_matches_ = 0;
    int number_width_line_ = 0;  // the largest line number when the rows were last counted in
    QTimer flush_timer_;
    QHash<quint64, RowText> extracted_rows_;
};

}  // namespace qel_app
