#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace pdfimport {

// A ToUnicode map: single codes and ranges of codes to code points. No code is covered twice; a
// later definition replaces what an earlier one said about the same codes.
class UnicodeMap {
  public:
    struct Range {
        uint32_t last = 0;
        std::vector<uint32_t> points;  // of the first code; later codes raise the last point
    };
    struct Found {
        bool found = false;
        uint32_t code = 0;
        bool code_zero = false;  // code 0 maps to the code point too
    };

    bool lookup(uint32_t code, std::vector<uint32_t>& out) const;
    bool contains(uint32_t code) const;
    // The lowest-ranked code that maps to exactly this one code point, preferring codes other
    // than 0 (see the reverse lookup of the space glyph).
    Found find_code(uint32_t point) const;

    void set_code(uint32_t code, std::vector<uint32_t> points);
    void set_range(uint32_t first, uint32_t last, std::vector<uint32_t> points);
    void erase_codes(uint32_t first, uint32_t last);

    uint64_t covered() const { return covered_; }
    const std::map<uint32_t, std::vector<uint32_t>>& singles() const { return singles_; }
    const std::map<uint32_t, Range>& ranges() const { return ranges_; }

  private:
    const Range* range_of(uint32_t code, uint32_t* first) const;

    std::map<uint32_t, std::vector<uint32_t>> singles_;
    std::map<uint32_t, Range> ranges_;
    uint64_t covered_ = 0;
};

}  // namespace pdfimport
