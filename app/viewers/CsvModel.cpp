/*
 * Turns a document's text into rows and fields on demand. A row number goes through the row index
 * to a byte range, a bounded part of that range is read from the piece table, and a quote-aware
 * splitter cuts it into fields. Row 0 is the header: its fields set the column count, and its text
 * picks the delimiter unless the extension settles it. The model holds the document by plain
 * pointer, so the document must outlive it.
 */
#include "app/viewers/CsvModel.h"

#include <algorithm>
#include <cctype>

namespace qel_app {

namespace {

// Tests a prefix, not equality: "infinity" also matches "inf", so callers check the length
// themselves. `lower` must already be in lower case.
bool equal_folded(std::string_view text, std::string_view lower) {
    if (text.size() < lower.size()) return false;
    for (size_t i = 0; i < lower.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A quote switches the state wherever it stands, so ab"c,d"e is the single field abc,de. A quote
// left open runs to the end of the line. The result has at least one field, an empty one for an
// empty line.
std::vector<std::string> split_csv_row(std::string_view line, char delimiter) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!quoted) {
            if (c == '"')
                quoted = true;
            else if (c == delimiter)
                fields.push_back(std::exchange(field, {}));
            else
                field.push_back(c);
        } else if (c == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else {
                quoted = false;
            }
        } else {
            field.push_back(c);
        }
    }
    fields.push_back(std::move(field));
    return fields;
}

bool is_csv_number(std::string_view text) {
    if (text.empty()) return false;
    size_t i = 0;
    if (text[0] == '-') ++i;
    const std::string_view rest = text.substr(i);
    if (rest.size() > 2 && equal_folded(rest, "inf")) {
        // Only "inf" (nothing after it) and "infinity" (five more letters) pass; "info" and
        // "infinite" do not.
        const size_t after = rest.size() - 3;
        if (after == 0) return true;
        if (after <= 4) return false;
        return after == 5 && equal_folded(rest.substr(3), "inity");
    }
    if (rest.size() > 2 && equal_folded(rest, "nan")) return rest.size() == 3;
    // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "-"
    // fail.
    size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i == text.size()) return true;
    if (text[i] != 'e' && text[i] != 'E') return false;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return false;
    while (i < text.size())
        if (!is_digit(text[i++])) return false;
    return true;
}

CsvModel::CsvModel(const editor::Document& document, std::string_view extension)
    : document_(&document) {
    auto index = std::make_shared<editor::CsvRowIndex>();
    const editor::PieceTable& table = document.table();
    editor::build_csv_row_index(table, table.snapshot(), *index);
    index_ = std::move(index);
    set_up(extension);
}

CsvModel::CsvModel(const editor::Document& document, std::string_view extension,
                   std::shared_ptr<const editor::CsvRowIndex> index)
    : document_(&document), index_(std::move(index)) {
    set_up(extension);
}

// The order matters: sniffing reads row 0 through `index_`, which must be set by then, and
// row_fields needs the delimiter. A header longer than kRowReadBytes yields only the columns found
// in that prefix.
void CsvModel::set_up(std::string_view extension) {
    delimiter_ = (extension == "tsv" || extension == "tab") ? '\t' : sniff_delimiter();
    if (document_->table().size() > 0) {
        const size_t fields = row_fields(0).size();
        columns_cut_ = fields > static_cast<size_t>(kMaxColumns);
        column_count_ = static_cast<int>(std::min<size_t>(fields, kMaxColumns));
    }
    // 255 marks a column not yet judged; 0 and 1 are kept verdicts.
    numeric_cache_.assign(static_cast<size_t>(column_count_), 255);
}

int CsvModel::row_count() const { return static_cast<int>(index_->rows()); }

std::string CsvModel::row_text(int row, uint64_t limit, bool* cut) const {
    if (cut != nullptr) *cut = false;
    const editor::PieceTable& table = document_->table();
    uint64_t start = 0;
    uint64_t end = 0;
    if (row == 0 && index_->entries() < 2) {
        // Row 0 before the index has reached its end: up to the first line feed outside quotes.
        if (table.size() == 0) return {};
        std::string head = table.text(0, std::min(limit + 2, table.size()));
        bool quoted = false;
        size_t stop = head.size();
        for (size_t i = 0; i < head.size(); ++i) {
            if (head[i] == '"') quoted = !quoted;
            if (head[i] == '\n' && !quoted) {
                stop = i + 1;
                break;
            }
        }
        start = 0;
        // With no line feed found and more text behind the bytes scanned, the end is put at the
        // end of the text. The length then exceeds `limit` and the row is reported as cut.
        end = (stop == head.size() && head.size() < table.size()) ? table.size() : stop;
    } else {
        if (row < 0 || row >= row_count()) return {};
        start = index_->entry(row);
        end = index_->entry(row + 1);
    }
    const uint64_t length = end - start;
    if (length > limit) {
        if (cut != nullptr) *cut = true;
        return table.text(start, limit);
    }
    std::string text = table.text(start, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::vector<std::string> CsvModel::row_fields(int row, bool* cut) const {
    // Row 0 passes even while the index knows no rows, since row_text can find its end alone.
    if (row < 0 || (row >= row_count() && !(row == 0 && document_->table().size() > 0))) {
        if (cut != nullptr) *cut = false;
        return {};
    }
    return split_csv_row(row_text(row, kRowReadBytes, cut), delimiter_);
}

std::vector<std::string> CsvModel::header_fields() const {
    if (document_->table().size() == 0) return {};
    return row_fields(0);
}

// Of the failures, only a row past kCopyBytes sets `too_long`, so the caller can tell it from a
// cell that does not exist.
std::optional<std::string> CsvModel::copy_field(int row, int column, bool* too_long) const {
    if (too_long != nullptr) *too_long = false;
    if (row < 0 || row >= row_count() || column < 0) return std::nullopt;
    bool cut = false;
    const std::string text = row_text(row, kCopyBytes, &cut);
    if (cut) {
        if (too_long != nullptr) *too_long = true;
        return std::nullopt;
    }
    std::vector<std::string> fields = split_csv_row(text, delimiter_);
    if (static_cast<size_t>(column) >= fields.size()) return std::nullopt;
    return std::move(fields[static_cast<size_t>(column)]);
}

// Counts each candidate outside quotes and keeps the highest: in a;b;c,d the semicolon wins with 2
// against 1 for the comma. Ties go to the earlier candidate, so a row with none of them gives a
// comma.
char CsvModel::sniff_delimiter() const {
    if (document_->table().size() == 0) return ',';
    const std::string row = row_text(0);
    static constexpr char kCandidates[] = {',', '\t', ';', '|'};
    char best = ',';
    long best_count = -1;
    for (char candidate : kCandidates) {
        long count = 0;
        bool quoted = false;
        for (char c : row) {
            if (c == '"')
                quoted = !quoted;
            else if (c == candidate && !quoted)
                ++count;
        }
        if (count > best_count) {
            best = candidate;
            best_count = count;
        }
    }
    return best;
}

// Empty and missing fields are skipped, one field that is no number settles the column as text,
// and a column with no filled field in the sample is not numeric.
bool CsvModel::is_numeric_column(int column) const {
    if (column < 0 || column >= column_count_) return false;
    uint8_t& cached = numeric_cache_[static_cast<size_t>(column)];
    if (cached != 255) return cached == 1;
    const int rows = row_count();
    const int last = std::min(rows, kNumericSampleRows + 1);
    bool seen = false;
    for (int r = 1; r < last; ++r) {
        const std::vector<std::string> fields = row_fields(r);
        if (static_cast<size_t>(column) >= fields.size()) continue;
        const std::string& field = fields[static_cast<size_t>(column)];
        if (field.empty()) continue;
        if (!is_csv_number(field)) {
            // Further rows cannot undo this verdict, so it is kept even while the index grows.
            cached = 0;
            return false;
        }
        seen = true;
    }
    // A verdict from a sample still growing is not kept.
    if (!index_->complete() && rows < kNumericSampleRows + 1) return seen;
    cached = seen ? 1 : 0;
    return seen;
}

}  // namespace qel_app
