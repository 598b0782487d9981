#pragma once

// Collects the distinct trigram keys of a case-folded text, streaming across calls. Every three
// consecutive bytes of the folded UTF-8 form make one 24-bit key; the index and its queries fold
// through the same collector, so both agree byte for byte.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace editor::cidx {

// One per builder worker and one per query: made once (2 MiB) and reused for every text.
class TrigramCollector {
  public:
    // Allocates and clears the seen set.
    TrigramCollector();
    TrigramCollector(TrigramCollector&&) noexcept = default;
    TrigramCollector& operator=(TrigramCollector&&) noexcept = default;
    TrigramCollector(const TrigramCollector&) = delete;
    TrigramCollector& operator=(const TrigramCollector&) = delete;

    // Empties the keys, the window and any pending UTF-8 sequence.
    void reset();
    // Folds one part of a text into the window; a UTF-8 sequence may continue in the next part.
    void add(std::string_view bytes);
    // Ends the text and returns its keys in first-seen order, valid until the next reset. Must be
    // called after every text: only then is the seen set clear again.
    const std::vector<uint32_t>& finish();
    // reset, add, finish.
    const std::vector<uint32_t>& trigram_keys(std::string_view text);

  private:
    struct AlignedFree {
        void operator()(uint64_t* p) const;
    };
    void push(unsigned char byte);
    void flush_pending();
    void complete_pending();

    std::unique_ptr<uint64_t[], AlignedFree> seen_;  // 2^24 bits, one per possible key
    std::vector<uint32_t> keys_;
    uint32_t window_ = 0;  // the last three bytes
    uint32_t filled_ = 0;  // bytes the window has taken, counted up to 2
    std::array<unsigned char, 4> pending_{};
    uint32_t pending_length_ = 0;
    uint32_t expected_length_ = 0;
};

}  // namespace editor::cidx
