/*
 * Presents the results of one search as a flat list, each file's header followed by its matched
 * lines. Arriving files are stored at once but held back, and a timer counts them in as one
 * insertion per batch. Texts of ordinary files are kept only for a window of rows that follows the
 * view's centre: missing ones are requested by signal, answers are matched against the set of
 * outstanding keys, and whatever leaves the window is dropped. Extracted files bring their texts
 * along and are never requested. The epoch ties files and answers to the current search.
 */
#include "app/search/SearchResultModel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string_view>
#include <utility>

#include "app/search/SearchLineLoader.h"

namespace qel_app {

SearchResultModel::SearchResultModel(QObject* parent) : QAbstractListModel(parent) {
    // Holding keeps stored files out of the row count until show_held(), so that flush_pending can
    // announce the new rows before they exist.
    store_.set_holding(true);
    flush_timer_.setSingleShot(true);
    connect(&flush_timer_, &QTimer::timeout, this, &SearchResultModel::flush_pending);
}

SearchResultModel::~SearchResultModel() = default;

void SearchResultModel::reset(quint64 epoch) {
    beginResetModel();
    store_.clear();
    all_collapsed_ = false;
    // From here on add_file and on_lines_loaded drop whatever an older search still sends. The
    // keys in the containers cleared below are made of file and line positions, so leftovers could
    // be taken for rows of the new search. generation_ is not reset here.
    epoch_ = epoch;
    window_start_ = 0;
    loaded_ = {};
    requested_ = {};
    extracted_rows_ = {};
    center_row_ = 0;
    pending_files_ = 0;
    pending_matches_ = 0;
    number_width_line_ = 0;
    flush_timer_.stop();
    endResetModel();
}

void SearchResultModel::add_file(quint64 epoch, const MatchedFile& file) {
    if (epoch != epoch_ || file.lines.isEmpty()) return;
    store_file(file);
    ++pending_files_;
    pending_matches_ += file.ranges.size();
    // A running timer is left alone: restarting it for each file would let a steady stream put the
    // flush off again and again. The wait is 150 ms up to about 37,500 rows, and 250,000 rows wait
    // a full second.
    if (flush_timer_.isActive()) return;
    // Larger lists take fewer, larger insertions.
    flush_timer_.setInterval(std::max(150, store_.row_count() / 250));
    flush_timer_.start();
}

// A file is stored as it arrives, held out of the rows until the flush: the flush then only
// counts them in, whatever the size of the batch.
void SearchResultModel::store_file(const MatchedFile& file) {
    store_.reserve_more(1, size_t(file.path.size()));
    const int f = store_.add_file(SearchResultStore::FileEntry{file.path, file.folder, file.size,
                                                               file.modified_ms, file.extracted});
    // Ordinary files go in as whole arrays without texts; these are requested once their rows come
    // into the window.
    if (!file.extracted) {
        store_.add_lines(
            f, std::span<const int>(file.lines.constData(), size_t(file.lines.size())),
            std::span<const int>(file.line_match_counts.constData(),
                                 size_t(file.line_match_counts.size())),
            std::span<const MatchRange>(file.ranges.constData(), size_t(file.ranges.size())));
        return;
    }
    // file.ranges is one flat list for the whole file, and line_match_counts says how many belong
    // to each line: counts of 2 and 1 give ranges 0 and 1 to the first line and range 2 to the
    // second.
    qsizetype offset = 0;
    for (qsizetype j = 0; j < file.lines.size(); ++j) {
        const qsizetype left = file.ranges.size() - offset;
        // A missing count is taken as 0 and one larger than the ranges left is cut, so the span
        // below never reaches past the list.
        const qsizetype count = std::clamp<qsizetype>(
            j < file.line_match_counts.size() ? file.line_match_counts[j] : 0, 0, left);
        const QString text = j < file.line_texts.size() ? file.line_texts[j] : QString();
        store_.add_line(
            f, file.lines[j],
            std::span<const MatchRange>(file.ranges.constData() + offset, size_t(count)), text);
        offset += count;
    }
    // Reads the lines back from the store, so it has to come after the last add_line.
    make_extracted_rows(f);
}

void SearchResultModel::flush_pending() {
    // toggle_file and set_all_expanded also call this directly, while the timer may still be
    // running.
    flush_timer_.stop();
    if (pending_files_ == 0) return;
    // Both numbers are read before show_held() changes them: with 100 rows shown and 20 held, the
    // insertion covers rows 100 to 119.
    const int old_rows = store_.row_count();
    const int added = store_.held_rows();
    pending_files_ = 0;
    pending_matches_ = 0;
    // An insertion of no rows must not be announced, but the held files are still released.
    if (added <= 0) {
        store_.show_held();
        return;
    }
    const qsizetype old_digits = QString::number(number_width_line_).size();
    beginInsertRows(QModelIndex(), old_rows, old_rows + added - 1);
    store_.show_held();
    endInsertRows();
    // A longer line number widens every row's number column, so the rows shown repaint.
    number_width_line_ = largest_line_number();
    // Only the digit count matters for the column's width: going from 950 to 990 repaints nothing,
    // going from 990 to 1200 repaints the old rows. The new rows are covered by the insertion.
    if (old_rows > 0 && QString::number(number_width_line_).size() != old_digits)
        emit dataChanged(index(0), index(old_rows - 1));
    if (old_rows < std::min(window_start_ + kWindowRows, store_.row_count())) request_window();
}

void SearchResultModel::make_extracted_rows(int file) {
    const int n = store_.line_count(file);
    for (int i = 0; i < n; ++i) {
        const QString text = store_.line_text(file, i);
        // Stored ranges count UTF-8 bytes, highlights count QString units, so the text is encoded
        // again for the conversion. In "é=1" a match on "=" at byte 2 becomes start 1.
        const QByteArray utf8 = text.toUtf8();
        std::vector<std::pair<uint64_t, uint64_t>> bytes;
        for (const auto& range : store_.line_matches(file, i))
            bytes.emplace_back(uint64_t(range.column()), uint64_t(range.length()));
        const auto ranges =
            utf16_ranges(std::string_view(utf8.constData(), size_t(utf8.size())), bytes);
        QList<int> starts, lengths;
        for (const auto& [start, length] : ranges) {
            starts.append(start);
            lengths.append(length);
        }
        extracted_rows_.insert(line_key(file, i), make_row_text(text, starts, lengths));
    }
}

SearchResultModel::RowText SearchResultModel::make_row_text(QString text, QList<int> starts,
                                                            QList<int> lengths) {
    // Taken before trimming, so the column reported for the row still counts the indentation.
    // Without matches it is the text's length, which lets all leading blanks go.
    const int first = starts.isEmpty() ? int(text.size())
                                       : *std::min_element(starts.begin(), starts.end());
    // Trimming stops at the first match, so a match inside the indentation stays visible and no
    // start turns negative. With four leading spaces and a match at 2, two blanks go, the start
    // becomes 0 and the first column stays 2.
    const qsizetype limit = std::min<qsizetype>(std::max(first, 0), text.size());
    qsizetype blanks = 0;
    while (blanks < limit && (text[blanks] == u' ' || text[blanks] == u'\t')) ++blanks;
    if (blanks > 0) {
        text.remove(0, blanks);
        for (int& start : starts) start -= int(blanks);
    }
    return RowText{std::move(text), std::move(starts), std::move(lengths), first};
}

int SearchResultModel::window_end() const {
    return std::min(window_start_ + kWindowRows, store_.row_count());
}

void SearchResultModel::request_window() {
    const int end = window_end();
    if (window_start_ >= end) return;
    QSet<quint64> next;
    bool any_new = false;
    QList<LineRequest> requests;
    QList<int> distances;
    // The window can begin in the middle of a file whose header lies above it, so the walk starts
    // at the file that owns the first row.
    const int first_file = store_.locate_row(window_start_).file;
    for (int f = first_file; f < store_.file_count() && store_.row_start(f) < end; ++f) {
        if (store_.is_collapsed(f) || store_.is_extracted(f)) continue;
        const int h = store_.row_start(f);
        // Line i sits on row h + 1 + i. With the header on row 90 and the window starting at 100,
        // the first line needed is 9; the clamps cover files that begin inside the window or end
        // before it does.
        const int from = std::max(0, window_start_ - h - 1);
        const int to = std::min(store_.line_count(f), end - h - 1);
        for (int i = from; i < to; ++i) {
            const quint64 key = line_key(f, i);
            if (loaded_.contains(key)) continue;
            // Lines already under way are collected as well: a request with a new generation makes
            // the loader drop its older work, so whatever is still missing has to be asked for
            // again.
            next.insert(key);
            if (!requested_.contains(key)) any_new = true;
            const int distance = std::abs(h + 1 + i - center_row_);
            // A file's lines are visited in one go, so comparing with the last request is enough
            // to get a single request per file.
            if (requests.isEmpty() || requests.back().file != f) {
                const auto entry = store_.file(f);
                requests.append(LineRequest{f, entry.path, qint64(entry.size),
                                            qint64(entry.modified_ms), {}, {}});
                distances.append(distance);
            }
            LineRequest& request = requests.back();
            // `lines` and `ranges` grow together, one entry each per line, and must stay in step.
            request.lines.append(store_.line_number(f, i));
            QList<MatchRange> ranges;
            for (const auto& range : store_.line_matches(f, i)) ranges.append(range.range());
            request.ranges.append(std::move(ranges));
            distances.back() = std::min(distances.back(), distance);
        }
    }
    // When all missing lines are already under way, a new generation would only throw that work
    // away and start it again.
    if (!any_new) return;
    std::vector<int> order(size_t(requests.size()));
    std::iota(order.begin(), order.end(), 0);
    // Files with a line nearest the centre row are loaded first; ties keep their order in the
    // list. Sorting positions instead of requests leaves `distances` valid and lets each request
    // be moved once.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return distances[a] < distances[b]; });
    QList<LineRequest> sorted;
    sorted.reserve(requests.size());
    for (int i : order) sorted.append(std::move(requests[i]));
    // Stored before the signal, because on_lines_loaded accepts only keys found here, even if an
    // answer came back during the emit.
    requested_ = std::move(next);
    ++generation_;
    emit windowRequested(epoch_, generation_, sorted);
}

void SearchResultModel::set_center_row(int row) {
    center_row_ = row;
    // The window stays put while the centre row is within its middle half, so small scrolls cause
    // no requests. A window of 400 rows starting at 1000 would stay for rows 1100 to 1299.
    if (row >= window_start_ + kWindowRows / 4 && row < window_start_ + kWindowRows * 3 / 4)
        return;
    const int start = std::max(0, row - kWindowRows / 2);
    // Near the top `start` is clamped to 0, so scrolling there ends here without new work.
    if (start == window_start_) return;
    window_start_ = start;
    trim_to_window();
    request_window();
}

// Walks the window's rows and copies what is still wanted. Keys that fall out of requested_ make
// their late answers be ignored, and collapsed files lose their texts, which are requested again
// after expanding.
void SearchResultModel::trim_to_window() {
    QHash<quint64, RowText> kept_loaded;
    QSet<quint64> kept_requested;
    const int end = window_end();
    if (window_start_ < end) {
        const int first_file = store_.locate_row(window_start_).file;
        for (int f = first_file; f < store_.file_count() && store_.row_start(f) < end; ++f) {
            if (store_.is_collapsed(f)) continue;
            const int h = store_.row_start(f);
            const int from = std::max(0, window_start_ - h - 1);
            const int to = std::min(store_.line_count(f), end - h - 1);
            for (int i = from; i < to; ++i) {
                const quint64 key = line_key(f, i);
                if (auto at = loaded_.constFind(key); at != loaded_.constEnd())
                    kept_loaded.insert(key, *at);
                if (requested_.contains(key)) kept_requested.insert(key);
            }
        }
    }
    loaded_ = std::move(kept_loaded);
    requested_ = std::move(kept_requested);
}

void SearchResultModel::on_lines_loaded(quint64 epoch, const QList<LoadedLine>& lines) {
    if (epoch != epoch_) return;
    const int end = window_end();
    int run_file = -1, run_low = 0, run_high = 0;
    // Announces the rows touched in one file as a single change, clamped to the window. Lines of
    // the run that are still missing may be included; they simply repaint as placeholders. The
    // first call finds run_file at -1 and does nothing.
    const auto announce = [&] {
        if (run_file < 0 || store_.is_collapsed(run_file)) return;
        const int h = store_.row_start(run_file);
        const int first = std::max(window_start_, h + 1 + run_low);
        const int last = std::min(h + 1 + run_high, end - 1);
        if (first > last) return;
        emit dataChanged(index(first), index(last),
                         {Qt::DisplayRole, TextRole, MatchStartsRole, MatchLengthsRole, LoadedRole});
    };
    for (const LoadedLine& line : lines) {
        if (line.file < 0 || line.file >= store_.file_count()) continue;
        // Turns the line number in the file into the position among its matched lines, on which
        // keys and rows are based.
        const int i = store_.find_line(line.file, line.line);
        if (i < 0) continue;
        const quint64 key = line_key(line.file, i);
        // remove() both checks and uses up the request, so a text that scrolled out of the window
        // or arrives twice is dropped.
        if (requested_.isEmpty() || !requested_.remove(key)) continue;
        RowText row = make_row_text(line.text, line.starts, line.lengths);
        // A long line comes as an excerpt: its columns count from the excerpt's start.
        if (line.text_column > 0)
            row.first_column += int(std::min<qint64>(line.text_column, INT32_MAX - row.first_column));
        loaded_.insert(key, std::move(row));
        if (line.file != run_file) {
            announce();
            run_file = line.file;
            run_low = run_high = i;
        } else {
            run_low = std::min(run_low, i);
            run_high = std::max(run_high, i);
        }
    }
    // The loop announces a run only when the next file begins, so the last one is still open here.
    announce();
}

void SearchResultModel::toggle_file(int row) {
    // Files still held back are inserted first, so that their insertion is over before this one
    // begins.
    flush_pending();
    if (row < 0 || row >= store_.row_count()) return;
    const auto at = store_.locate_row(row);
    if (at.kind != 0) return;
    const int n = store_.line_count(at.file);
    if (store_.is_collapsed(at.file)) {
        // The view must hear of the change before the store makes it and again afterwards. For a
        // file without lines the range would be inverted, so nothing is announced.
        if (n > 0) beginInsertRows(QModelIndex(), row + 1, row + n);
        store_.set_collapsed(at.file, false);
        if (n > 0) endInsertRows();
    } else {
        if (n > 0) beginRemoveRows(QModelIndex(), row + 1, row + n);
        store_.set_collapsed(at.file, true);
        if (n > 0) endRemoveRows();
    }
    emit dataChanged(index(row), index(row), {CollapsedRole});
    // Rows below the header have moved, so the window now covers other lines: the hidden ones are
    // dropped and newly covered ones requested.
    trim_to_window();
    request_window();
}

void SearchResultModel::set_all_expanded(bool expanded) {
    flush_pending();
    beginResetModel();
    store_.set_all_collapsed(!expanded);
    all_collapsed_ = !expanded;
    // Collapsing can leave the window beyond the last row. It is pulled back to that row, or to 0
    // in an empty list.
    window_start_ = std::min(window_start_, std::max(0, store_.row_count() - 1));
    endResetModel();
    trim_to_window();
    request_window();
}

int SearchResultModel::file_of_row(int row) const {
    if (row < 0 || row >= store_.row_count()) return -1;
    return store_.locate_row(row).file;
}

int SearchResultModel::header_row(int file) const {
    if (file < 0 || file >= store_.file_count()) return -1;
    return store_.row_start(file);
}

qint64 SearchResultModel::matches_before_row(int row) const {
    // Any row outside the list, a negative one included, gives the total.
    if (row < 0 || row >= store_.row_count()) return store_.match_count();
    return store_.matches_before(row);
}

int SearchResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : store_.row_count();
}

QModelIndex SearchResultModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || column != 0 || row < 0 || row >= store_.row_count()) return {};
    return createIndex(row, 0);
}

Qt::ItemFlags SearchResultModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = index.model() == this && index.row() >= 0 && index.column() >= 0
                              ? Qt::ItemIsSelectable | Qt::ItemIsEnabled
                              : Qt::NoItemFlags;
    if (index.isValid()) flags |= Qt::ItemNeverHasChildren;
    return flags;
}

// The pointer leads into the hash and holds only until that hash changes; data() copies what it
// needs straight away. Null means that the text has not arrived.
const SearchResultModel::RowText* SearchResultModel::row_text(int file, int line) const {
    const auto& rows = store_.is_extracted(file) ? extracted_rows_ : loaded_;
    const auto at = rows.constFind(line_key(file, line));
    return at == rows.constEnd() ? nullptr : &*at;
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.model() != this || index.column() != 0 || index.row() < 0 ||
        index.row() >= store_.row_count())
        return {};
    const auto at = store_.locate_row(index.row());
    // These two roles mean the same for both row kinds, so they are answered before the kinds
    // part.
    if (role == RowKindRole) return at.kind;
    if (role == PathRole) return store_.path(at.file);
    if (at.kind == 0) {
        const QString path = store_.path(at.file);
        const QString name = path.mid(path.lastIndexOf(u'/') + 1);
        switch (role) {
            case Qt::DisplayRole:
            case NameRole:
                return name;
            case FolderRole:
                return store_.folder(at.file);
            case ExtensionRole: {
                // "a.tar.gz" gives "gz", ".gitignore" gives "gitignore", and a name without a dot
                // gives nothing.
                const qsizetype dot = name.lastIndexOf(u'.');
                return dot < 0 ? QString() : name.mid(dot + 1);
            }
            case LineCountRole:
                return store_.line_count(at.file);
            case CollapsedRole:
                return store_.is_collapsed(at.file);
            default:
                return {};
        }
    }
    if (role == LineRole) return store_.line_number(at.file, at.line);
    if (role == MatchColumnRole || role == MatchLengthRole) {
        // Answered from the store, so they work before the text is loaded. They count bytes in the
        // full line, unlike the match roles below, which count QString units in the trimmed text.
        const auto matches = store_.line_matches(at.file, at.line);
        if (matches.empty()) return qint64(0);
        return role == MatchColumnRole ? matches[0].column() : matches[0].length();
    }
    const RowText* row = nullptr;
    switch (role) {
        case Qt::DisplayRole:
        case TextRole:
        case MatchStartsRole:
        case MatchLengthsRole:
        case LoadedRole:
        case ColumnRole:
            row = row_text(at.file, at.line);
            break;
        default:
            return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return QString::number(store_.line_number(at.file, at.line) + 1) +
                   QStringLiteral(": ") + (row ? row->text : QString());
        case TextRole:
            return row ? row->text : QStringLiteral("");
        case MatchStartsRole:
            return QVariant::fromValue(row ? row->starts : QList<int>());
        case MatchLengthsRole:
            return QVariant::fromValue(row ? row->lengths : QList<int>());
        case LoadedRole:
            return row != nullptr;
        default:
            // Only ColumnRole gets here. The starts are checked because without matches
            // first_column holds the text's length, not a column.
            return row && !row->starts.isEmpty() ? row->first_column : 0;
    }
}

}  // namespace qel_app
