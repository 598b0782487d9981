/*
 * Folds text to lower case byte by byte and records each three-byte window once. add holds back a
 * multi-byte sequence until it is whole, complete_pending folds it, and push moves the bytes
 * through the window, using a bit set to drop repeats. finish must follow each text, because reset
 * leaves that bit set alone.
 */
#include "editor/cidx/TrigramCollector.h"

#include <cstring>
#include <new>

#include "editor/CaseFolding.h"

namespace editor::cidx {
namespace {

constexpr size_t kSeenWords = (size_t{1} << 24) / 64;
constexpr std::align_val_t kSeenAlignment{32};

}  // namespace

void TrigramCollector::AlignedFree::operator()(uint64_t* p) const {
    ::operator delete[](p, kSeenAlignment);
}

TrigramCollector::TrigramCollector()
    : seen_(
          static_cast<uint64_t*>(::operator new[](kSeenWords * sizeof(uint64_t), kSeenAlignment))) {
    std::memset(seen_.get(), 0, kSeenWords * sizeof(uint64_t));
}

void TrigramCollector::reset() {
    keys_.clear();
    window_ = 0;
    filled_ = 0;
    pending_length_ = 0;
    expected_length_ = 0;
}

void TrigramCollector::push(unsigned char byte) {
    window_ = ((window_ << 8) & 0xFFFFFFu) | byte;
    // The first two bytes only fill the window, so a text under three bytes yields no keys.
    if (filled_ < 2) {
        ++filled_;
        return;
    }
    uint64_t& word = seen_[window_ >> 6];
    const uint64_t bit = uint64_t{1} << (window_ & 63);
    if ((word & bit) == 0) {
        word |= bit;
        keys_.push_back(window_);
    }
}

// Also used for a sequence cut short, whose bytes then pass through unfolded.
void TrigramCollector::flush_pending() {
    for (uint32_t i = 0; i < pending_length_; ++i) push(pending_[i]);
    pending_length_ = 0;
    expected_length_ = 0;
}

void TrigramCollector::complete_pending() {
    const uint32_t n = pending_length_;
    // Strips the length marker from the lead byte: the mask is 0x1F for two bytes, 0x0F for three
    // and 0x07 for four.
    uint32_t cp = pending_[0] & (0x7Fu >> n);
    for (uint32_t i = 1; i < n; ++i) cp = (cp << 6) | (pending_[i] & 0x3Fu);
    const uint32_t folded = fold_code_point(cp);
    if (folded != cp) {
        // Every fold lands below U+0800, so it is written back in the sequence's own length
        // (keeping an overlong form overlong) and the text never changes length.
        uint32_t rest = folded;
        for (uint32_t i = n - 1; i > 0; --i) {
            pending_[i] = static_cast<unsigned char>(0x80u | (rest & 0x3Fu));
            rest >>= 6;
        }
        // The low byte of the shift is the marker for n bytes: 0xC0 for two, 0xE0 for three.
        const unsigned char lead_marker = static_cast<unsigned char>(0xFF00u >> n);
        pending_[0] = static_cast<unsigned char>(lead_marker | rest);
    }
    flush_pending();
}

void TrigramCollector::add(std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (pending_length_ > 0) {
            if (b >= 0x80 && b <= 0xBF) {
                pending_[pending_length_++] = b;
                if (pending_length_ == expected_length_) complete_pending();
                continue;
            }
            flush_pending();
        }
        if (b >= 0xC0 && b <= 0xF7) {
            pending_[0] = b;
            pending_length_ = 1;
            expected_length_ = b <= 0xDF ? 2 : (b <= 0xEF ? 3 : 4);
            continue;
        }
        push(b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 0x20) : b);
    }
}

const std::vector<uint32_t>& TrigramCollector::finish() {
    flush_pending();
    // Each set bit has its key in the list, so zeroing those words clears the whole set without
    // touching all 2 MiB.
    for (const uint32_t key : keys_) seen_[key >> 6] = 0;
    return keys_;
}

const std::vector<uint32_t>& TrigramCollector::trigram_keys(std::string_view text) {
    reset();
    add(text);
    return finish();
}

}  // namespace editor::cidx
