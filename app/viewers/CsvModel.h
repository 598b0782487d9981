#pragma once

// The rows and fields of a CSV or TSV text, read from its document on demand. Only the byte
// offset at which each row starts is kept (editor::CsvRowIndex); a row's bytes are read again
// each time it is asked for, and never more than a bounded prefix of them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/CsvRowIndex.h"
#include "editor/Document.h"

namespace qel_app {

// The fields of one line: quotes removed, doubled quotes made single, nothing trimmed.
std::vector<std::string> split_csv_row(std::string_view line, char delimiter);
// A decimal number, an infinity or a not-a-number as a whole text.
bool is_csv_number(std::string_view text);

class CsvModel {
  public:
    // Painting, measuring, sniffing and the number test read at most this much of a row.
    static constexpr uint64_t kRowReadBytes = 65'536;
    // A copy reads at most this much of a row; a longer cell is not copied.
    static constexpr uint64_t kCopyBytes = 16u << 20;
    // Columns past this many are not shown.
    static constexpr int kMaxColumns = 16'384;
    // Data rows the number test reads.
    static constexpr int kNumericSampleRows = 100;

    // Builds the row index now.
    CsvModel(const editor::Document& document, std::string_view extension);
    // Takes an index another thread is still building (or has built) over the document's text.
    CsvModel(const editor::Document& document, std::string_view extension,
             std::shared_ptr<const editor::CsvRowIndex> index);

    const editor::Document& document() const { return *document_; }
    const editor::CsvRowIndex& index() const { return *index_; }

    // Rows known so far (all of them once the index is complete).
    int row_count() const;
    int column_count() const { return column_count_; }
    char delimiter() const { return delimiter_; }
    // Row 0 had more fields than kMaxColumns.
    bool columns_cut() const { return columns_cut_; }

    // The row's bytes without its line ending, at most `limit` of them; `cut` tells whether the
    // row was longer. Empty for a row outside the table.
    std::string row_text(int row, uint64_t limit = kRowReadBytes, bool* cut = nullptr) const;
    // The fields of a bounded row read; `cut` as for row_text (the last field is then partial).
    std::vector<std::string> row_fields(int row, bool* cut = nullptr) const;
    std::vector<std::string> header_fields() const;
    // The whole field for a copy; nothing when the row is outside the table, the column past the
    // row's fields, or the row longer than kCopyBytes.
    std::optional<std::string> copy_field(int row, int column, bool* too_long = nullptr) const;
    bool is_numeric_column(int column) const;

  private:
    char sniff_delimiter() const;
    void set_up(std::string_view extension);

    const editor::Document* document_;
    std::shared_ptr<const editor::CsvRowIndex> index_;
    char delimiter_ = ',';
    int column_count_ = 0;
    bool columns_cut_ = false;
    mutable std::vector<uint8_t> numeric_cache_;
};

}  // namespace qel_app
