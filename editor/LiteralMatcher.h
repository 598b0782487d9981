#pragma once

// Finds a literal byte pattern in a text, case-sensitive or with simple case folding. The matcher
// keeps a view of the pattern: its owner keeps the pattern's storage alive.

#include <cstdint>
#include <optional>
#include <string_view>

namespace editor {

class LiteralMatcher {
  public:
    LiteralMatcher() = default;
    LiteralMatcher(std::string_view pattern, bool case_sensitive);

    // The first occurrence at or after `start`, or nothing (also for an empty pattern).
    std::optional<uint64_t> find(std::string_view text, uint64_t start) const;

    std::string_view pattern() const { return pattern_; }
    bool case_sensitive() const { return case_sensitive_; }

  private:
    bool verify(const unsigned char* text, uint64_t pos, uint64_t size) const;
    std::optional<uint64_t> find_prefiltered(const unsigned char* text, uint64_t from,
                                             uint64_t last) const;
    std::optional<uint64_t> find_by_first_byte(const unsigned char* text, uint64_t from,
                                               uint64_t last, uint64_t size) const;

    std::string_view pattern_;
    bool case_sensitive_ = true;
    // Candidates are screened on their first and last byte before a full comparison; only when
    // those bytes decide a case-blind match alone (ASCII patterns) or the case matters.
    bool use_prefilter_ = false;
    uint8_t first_ = 0;
    uint8_t first_mask_ = 0;
    uint8_t last_ = 0;
    uint8_t last_mask_ = 0;
    // Without the prefilter: every byte a match may start with (the first byte in each case that
    // folds to the pattern's first character), found with a byte search.
    uint8_t starts_[3] = {0, 0, 0};
    uint8_t start_count_ = 0;
};

}  // namespace editor
