#pragma once

// The rows of the result list as columns: files, their matching lines and the lines' matches in
// block columns, with the row of every file header kept as a running total. A row is never an
// object: its file and line come from one binary search over the running totals.

#include <QHash>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "app/search/MatchedFile.h"

namespace qel_app {

// A column that grows by fixed blocks: growing never copies or moves what it holds, so appending
// to a list of millions costs the same as to an empty one, and at most one block is spare.
template <typename T>
class ChunkedColumn {
  public:
    static constexpr size_t kBlockBits = 16;
    static constexpr size_t kBlockSize = size_t(1) << kBlockBits;

    size_t size() const { return size_; }
    size_t capacity() const { return blocks_.size() * kBlockSize; }
    const T& operator[](size_t i) const { return blocks_[i >> kBlockBits][i & (kBlockSize - 1)]; }
    void push_back(const T& value) {
        if (size_ == capacity()) blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlockSize));
        blocks_[size_ >> kBlockBits][size_ & (kBlockSize - 1)] = value;
        ++size_;
    }
    // Appends make(0), make(1), ... make(n - 1), called in that order, a block's run at a time.
    template <typename Make>
    void append(size_t n, Make&& make) {
        size_t i = 0;
        while (i < n) {
            if (size_ == capacity())
                blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlockSize));
            T* block = blocks_[size_ >> kBlockBits].get();
            const size_t at = size_ & (kBlockSize - 1);
            const size_t take = std::min(n - i, kBlockSize - at);
            for (size_t k = 0; k < take; ++k) block[at + k] = make(i + k);
            size_ += take;
            i += take;
        }
    }

  private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    size_t size_ = 0;
};

class SearchResultStore {
  public:
    struct FileEntry {
        QString path;
        QString folder;
        quint64 size = 0;
        quint64 modified_ms = 0;
        bool extracted = false;
    };

    // A file as kept: its directory and folder label shared with the other files there, its name
    // in one UTF-16 pool, so a file costs no string objects of its own.
    struct FileRecord {
        quint64 size = 0;
        quint64 modified_ms = 0;
        quint32 name_start = 0;
        quint32 directory = 0;
        quint32 folder = 0;
        bool extracted = false;
    };

    struct LineEntry {
        qint32 line = 0;
        quint32 first_match = 0;
    };

    // One match in 8 bytes: the column (UTF-8 bytes into the line) in the low 40 bits, so lines
    // up to a terabyte keep exact offsets, and the length in the high 24 bits. A length of
    // kMaxLength or more is kept as kMaxLength, and the store keeps the exact one beside.
    class StoredRange {
      public:
        static constexpr quint64 kColumnBits = 40;
        static constexpr quint64 kMaxColumn = (quint64(1) << kColumnBits) - 1;
        static constexpr quint64 kMaxLength = (quint64(1) << (64 - kColumnBits)) - 1;

        StoredRange() = default;
        explicit StoredRange(const MatchRange& range) {
            const quint64 column = quint64(std::clamp<qint64>(range.column, 0, qint64(kMaxColumn)));
            const quint64 length = quint64(std::clamp<qint64>(range.length, 0, qint64(kMaxLength)));
            bits_ = column | (length << kColumnBits);
        }
        qint64 column() const { return qint64(bits_ & kMaxColumn); }
        qint64 length() const { return qint64(bits_ >> kColumnBits); }
        bool long_length() const { return quint64(length()) == kMaxLength; }
        MatchRange range() const { return MatchRange{column(), length()}; }

      private:
        quint64 bits_ = 0;
    };

    // A match as the list reads it back: its length exact however long.
    class Match {
      public:
        explicit Match(const MatchRange& range) : range_(range) {}
        qint64 column() const { return range_.column; }
        qint64 length() const { return range_.length; }
        MatchRange range() const { return range_; }

      private:
        MatchRange range_;
    };

    // The exact length of a match whose stored one is kMaxLength; few, in match order.
    struct LongLength {
        quint64 match = 0;
        qint64 length = 0;
    };

    // The matches of one line, in order.
    class LineMatches {
      public:
        class const_iterator {
          public:
            using value_type = Match;
            const_iterator(const SearchResultStore* store, size_t at) : store_(store), at_(at) {}
            Match operator*() const { return store_->match(at_); }
            const_iterator& operator++() {
                ++at_;
                return *this;
            }
            bool operator==(const const_iterator& other) const { return at_ == other.at_; }

          private:
            const SearchResultStore* store_;
            size_t at_;
        };
        LineMatches(const SearchResultStore* store, size_t begin, size_t end)
            : store_(store), begin_(begin), end_(end) {}
        size_t size() const { return end_ - begin_; }
        bool empty() const { return end_ == begin_; }
        Match operator[](size_t i) const { return store_->match(begin_ + i); }
        const_iterator begin() const { return {store_, begin_}; }
        const_iterator end() const { return {store_, end_}; }

      private:
        const SearchResultStore* store_;
        size_t begin_;
        size_t end_;
    };

    struct RowLocation {
        int kind = 0;  // 0 file header row, 1 match row
        int file = 0;
        int line = -1;  // index of the line within the file; -1 for a header row
    };

    int add_file(const FileEntry& entry) {
        const qsizetype slash = entry.path.lastIndexOf(u'/') + 1;
        FileRecord record{entry.size,
                          entry.modified_ms,
                          quint32(names_.size()),
                          intern(QStringView(entry.path).left(slash)),
                          intern(entry.folder),
                          entry.extracted};
        const auto* chars = reinterpret_cast<const char16_t*>(entry.path.utf16());
        names_.insert(names_.end(), chars + slash, chars + entry.path.size());
        files_.push_back(record);
        first_line_.push_back(quint32(lines_.size()));
        collapsed_.push_back(all_collapsed_ ? 1 : 0);
        row_start_.push_back(quint32(rows_));
        ++rows_;
        if (!holding_) show_held();
        return int(files_.size()) - 1;
    }

    void add_line(int file, int line, std::span<const MatchRange> ranges, const QString& text) {
        if (file < 0 || file != int(files_.size()) - 1) return;
        lines_.push_back(LineEntry{line, quint32(matches_.size())});
        largest_line_ = std::max(largest_line_, line);
        for (const MatchRange& range : ranges) matches_.push_back(stored(matches_.size(), range));
        if (files_[size_t(file)].extracted && !text.isEmpty())
            line_texts_.insert(quint32(lines_.size() - 1), text);
        if (!collapsed_[size_t(file)]) ++rows_;
        if (!holding_) show_held();
    }

    // Room for more files, grown by a quarter at a time rather than doubled: capacity is memory
    // the list holds. Lines and matches grow by blocks.
    void reserve_more(size_t files, size_t path_chars) {
        grow(files_, files);
        grow(names_, path_chars);
        grow(first_line_, files);
        grow(collapsed_, files);
        grow(row_start_, files);
    }

    // The lines of the newest file, when it carries no texts, in one go: each line takes as many
    // of the ranges as its count says, as far as there are ranges.
    void add_lines(int file, std::span<const int> lines, std::span<const int> counts,
                   std::span<const MatchRange> ranges) {
        if (file < 0 || file != int(files_.size()) - 1) return;
        if (!lines.empty())
            largest_line_ = std::max(largest_line_, *std::max_element(lines.begin(), lines.end()));
        size_t used = 0;
        const size_t base = matches_.size();
        lines_.append(lines.size(), [&](size_t j) {
            const LineEntry entry{lines[j], quint32(base + used)};
            const size_t count = j < counts.size() ? size_t(std::max(counts[j], 0)) : 0;
            used += std::min(count, ranges.size() - used);
            return entry;
        });
        matches_.append(used, [&](size_t i) { return stored(base + i, ranges[i]); });
        if (!collapsed_[size_t(file)]) rows_ += int(lines.size());
        if (!holding_) show_held();
    }

    // While held, files and lines added are kept but not yet counted: the list takes them in one
    // step with show_held(), and the work of storing them is done as they arrive.
    void set_holding(bool holding) {
        holding_ = holding;
        if (!holding_) show_held();
    }
    void show_held() {
        shown_files_ = int(files_.size());
        shown_rows_ = rows_;
        shown_matches_ = qint64(matches_.size());
    }
    int held_files() const { return int(files_.size()) - shown_files_; }
    int held_rows() const { return rows_ - shown_rows_; }
    qint64 held_matches() const { return qint64(matches_.size()) - shown_matches_; }
    // The newest file, held or not (the one add_line and add_lines extend).
    int last_file() const { return int(files_.size()) - 1; }

    void clear() {
        files_ = {};
        names_ = {};
        strings_ = {};
        string_ids_ = {};
        last_ids_[0] = last_ids_[1] = UINT32_MAX;
        first_line_ = {};
        collapsed_ = {};
        row_start_ = {};
        rows_ = 0;
        shown_files_ = 0;
        shown_rows_ = 0;
        shown_matches_ = 0;
        all_collapsed_ = false;
        lines_ = {};
        matches_ = {};
        long_lengths_ = {};
        line_texts_ = {};
        largest_line_ = -1;
    }

    // The largest 0-based line number of any line, held ones included; -1 without lines.
    int largest_line() const { return largest_line_; }

    int file_count() const { return shown_files_; }
    FileEntry file(int f) const {
        const FileRecord& r = files_[size_t(f)];
        return FileEntry{path(f), folder(f), r.size, r.modified_ms, r.extracted};
    }
    QString path(int f) const {
        const FileRecord& r = files_[size_t(f)];
        const size_t end =
            size_t(f) + 1 < files_.size() ? files_[size_t(f) + 1].name_start : names_.size();
        QString path = strings_[r.directory];
        path.append(reinterpret_cast<const QChar*>(names_.data() + r.name_start),
                    qsizetype(end - r.name_start));
        return path;
    }
    const QString& folder(int f) const { return strings_[files_[size_t(f)].folder]; }
    bool is_extracted(int f) const { return files_[size_t(f)].extracted; }

    int line_count(int f) const {
        const size_t end =
            size_t(f) + 1 < first_line_.size() ? first_line_[size_t(f) + 1] : lines_.size();
        return int(end - first_line_[size_t(f)]);
    }
    int line_number(int f, int index) const { return lines_[line_index(f, index)].line; }
    LineMatches line_matches(int f, int index) const {
        const size_t i = line_index(f, index);
        const size_t end = i + 1 < lines_.size() ? lines_[i + 1].first_match : matches_.size();
        return LineMatches(this, lines_[i].first_match, end);
    }
    QString line_text(int f, int index) const {
        return line_texts_.value(quint32(line_index(f, index)));
    }
    // Index of the file's line with this line number, or -1.
    int find_line(int f, int line) const {
        const size_t begin = first_line_[size_t(f)];
        size_t low = begin, high = begin + size_t(line_count(f));
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            if (lines_[mid].line < line)
                low = mid + 1;
            else
                high = mid;
        }
        return low < begin + size_t(line_count(f)) && lines_[low].line == line ? int(low - begin)
                                                                               : -1;
    }

    qint64 match_count() const { return shown_matches_; }
    int row_count() const { return shown_rows_; }
    int row_start(int f) const { return int(row_start_[size_t(f)]); }
    bool all_collapsed() const { return all_collapsed_; }

    bool is_collapsed(int f) const { return collapsed_[size_t(f)] != 0; }
    void set_collapsed(int f, bool collapsed) {
        if (is_collapsed(f) == collapsed) return;
        collapsed_[size_t(f)] = collapsed ? 1 : 0;
        recompute_rows();
    }
    void set_all_collapsed(bool collapsed) {
        all_collapsed_ = collapsed;
        std::fill(collapsed_.begin(), collapsed_.end(), collapsed ? 1 : 0);
        recompute_rows();
    }

    void recompute_rows() {
        quint32 total = 0;
        for (size_t f = 0; f < files_.size(); ++f) {
            row_start_[f] = total;
            total += collapsed_[f] ? 1 : 1 + quint32(line_count(int(f)));
        }
        rows_ = int(total);
        shown_rows_ = size_t(shown_files_) < files_.size() ? int(row_start_[size_t(shown_files_)])
                                                           : rows_;
    }

    RowLocation locate_row(int row) const {
        const auto after = std::upper_bound(row_start_.begin(), row_start_.end(), quint32(row));
        const int f = int(after - row_start_.begin()) - 1;
        const int start = int(row_start_[size_t(f)]);
        if (row == start) return RowLocation{0, f, -1};
        return RowLocation{1, f, row - start - 1};
    }

    qint64 matches_before(int row) const {
        const RowLocation at = locate_row(row);
        size_t index = first_line_[size_t(at.file)];
        if (at.kind == 1) index += size_t(at.line);
        return index < lines_.size() ? qint64(lines_[index].first_match) : qint64(matches_.size());
    }

    // Bytes the columns hold, capacity included (benchmarks).
    size_t column_bytes() const {
        size_t strings = strings_.capacity() * sizeof(QString);
        for (const QString& text : strings_) strings += size_t(text.capacity()) * 2;
        return files_.capacity() * sizeof(FileRecord) + names_.capacity() * 2 + strings +
               first_line_.capacity() * 4 + collapsed_.capacity() + row_start_.capacity() * 4 +
               lines_.capacity() * sizeof(LineEntry) + matches_.capacity() * sizeof(StoredRange) +
               long_lengths_.capacity() * sizeof(LongLength);
    }

    // The match at this index of all matches, line after line.
    Match match(size_t index) const {
        const StoredRange& packed = matches_[index];
        if (!packed.long_length()) return Match(packed.range());
        const auto at = std::lower_bound(
            long_lengths_.begin(), long_lengths_.end(), quint64(index),
            [](const LongLength& entry, quint64 wanted) { return entry.match < wanted; });
        const qint64 length =
            at != long_lengths_.end() && at->match == index ? at->length : packed.length();
        return Match(MatchRange{packed.column(), length});
    }

  private:
    // The packed record of the match appended at `index`; a long length goes beside it.
    StoredRange stored(size_t index, const MatchRange& range) {
        const StoredRange packed(range);
        if (packed.long_length()) long_lengths_.push_back(LongLength{quint64(index), range.length});
        return packed;
    }

    quint32 intern(QStringView text) {
        // Files come folder by folder: most often the string is one of the last two.
        for (const quint32 id : last_ids_)
            if (id < strings_.size() && strings_[id] == text) return id;
        const quint32 id = intern_new(text.toString());
        last_ids_[1] = last_ids_[0];
        last_ids_[0] = id;
        return id;
    }

    quint32 intern_new(const QString& text) {
        const auto known = string_ids_.constFind(text);
        if (known != string_ids_.constEnd()) return *known;
        const quint32 id = quint32(strings_.size());
        strings_.push_back(text);
        string_ids_.insert(text, id);
        return id;
    }

    template <typename T>
    static void grow(std::vector<T>& v, size_t more) {
        const size_t need = v.size() + more;
        if (need <= v.capacity()) return;
        v.reserve(std::max(need, v.capacity() + v.capacity() / 4));
    }

    size_t line_index(int f, int index) const { return size_t(first_line_[size_t(f)]) + index; }

    std::vector<FileRecord> files_;
    std::vector<char16_t> names_;
    std::vector<QString> strings_;  // directories and folder labels, each once
    QHash<QString, quint32> string_ids_;
    quint32 last_ids_[2] = {UINT32_MAX, UINT32_MAX};
    std::vector<quint32> first_line_;
    std::vector<quint8> collapsed_;
    std::vector<quint32> row_start_;
    int rows_ = 0;  // held rows included
    int shown_files_ = 0;
    int shown_rows_ = 0;
    qint64 shown_matches_ = 0;
    bool holding_ = false;
    bool all_collapsed_ = false;
    ChunkedColumn<LineEntry> lines_;
    ChunkedColumn<StoredRange> matches_;
    std::vector<LongLength> long_lengths_;  // ascending by match
    QHash<quint32, QString> line_texts_;
    qint32 largest_line_ = -1;
};

}  // namespace qel_app
