#pragma once

#include "editor/PieceTable.h"
#include "editor/layout/ILineSource.h"

namespace editor::layout {

// The fold queries' view of a piece table's current text. The table must outlive it and not
// change while a query runs.
class PieceTableLineSource : public ILineSource {
public:
    explicit PieceTableLineSource(const PieceTable& table) : table_(table) {}

    std::uint32_t line_count() const override { return table_.line_count(); }
    std::uint64_t line_start(std::uint32_t line) const override { return table_.line_start(line); }
    std::uint64_t size() const override { return table_.size(); }
    void for_each_chunk(std::uint64_t pos, std::uint64_t len,
                        const std::function<bool(std::string_view)>& fn) const override {
        table_.for_each_chunk(table_.root(), pos, len, [&fn](std::string_view chunk) { return fn(chunk); });
    }

private:
    const PieceTable& table_;
};

}  // namespace editor::layout
