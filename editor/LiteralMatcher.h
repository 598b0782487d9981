#pragma once

// Finds a literal byte pattern in a text, case-sensitive or with simple case folding. The matcher
// keeps a view of the pattern: its owner keeps the pattern's storage alive.

#include <cstdint>
#include <optional>
#include <string_view>

namespace editor {

// The instructions the candidate scan runs on. Matchers use the widest the processor has.
enum class ScanPath : uint8_t { Bytes, Sse2, Avx2 };

ScanPath widest_scan_path();
// Test seam: every matcher scans with `path` from now on (a path the processor lacks falls back
// to the widest it has). Not for use while searches run.
void force_scan_path(ScanPath path);
ScanPath current_scan_path();

// How many bytes of `text` equal `byte`, on the current scan path (line counts of whole files).
uint64_t count_byte(std::string_view text, char byte);

// The same count, and in the same pass whether `other` occurs (a CR that needs rewriting).
struct ByteCount {
    uint64_t count = 0;
    bool other_seen = false;
};
ByteCount count_byte_seeing(std::string_view text, char byte, char other);

// How common the literal's rarest byte is in text and source (lower is rarer), as the matcher's
// candidate scan ranks bytes: of two literals the lower one gives fewer candidates to check.
uint32_t rarest_byte_score(std::string_view literal, bool case_blind);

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
    std::optional<uint64_t> find_avx2(const unsigned char* text, uint64_t from,
                                      uint64_t last) const;
    std::optional<uint64_t> find_sse2(const unsigned char* text, uint64_t from,
                                      uint64_t last) const;
    std::optional<uint64_t> find_bytes(const unsigned char* text, uint64_t from,
                                       uint64_t last) const;
    std::optional<uint64_t> find_by_first_byte(const unsigned char* text, uint64_t from,
                                               uint64_t last, uint64_t size) const;

    std::string_view pattern_;
    bool case_sensitive_ = true;
    // Candidates are screened on the pattern's two rarest bytes (by a table of how often bytes
    // occur in text and source) before a full comparison; only when single bytes decide a
    // case-blind match (ASCII patterns) or the case matters. A byte ORed with its mask equals
    // the screened value.
    bool use_prefilter_ = false;
    uint32_t rare1_at_ = 0;
    uint32_t rare2_at_ = 0;
    uint8_t rare1_ = 0;
    uint8_t rare1_mask_ = 0;
    uint8_t rare2_ = 0;
    uint8_t rare2_mask_ = 0;
    // Without the prefilter: every byte a match may start with (the first byte in each case that
    // folds to the pattern's first character), found with a byte search.
    uint8_t starts_[3] = {0, 0, 0};
    uint8_t start_count_ = 0;
};

}  // namespace editor
