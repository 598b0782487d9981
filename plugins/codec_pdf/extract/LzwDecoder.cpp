/*
 * Unpacks LZW codes, highest bit first, into bytes for the next pipeline. write cuts the input
 * into codes, handle_code extends the table and chooses the string, and emit_entry appends it to a
 * buffer that flush passes on in chunks. After the end code or an impossible code the remaining
 * input is ignored, but finish still delivers what was decoded.
 */
#include "LzwDecoder.h"

namespace pdfimport {

namespace {
constexpr uint32_t kClear = 256;
constexpr uint32_t kEnd = 257;
constexpr size_t kFlushAt = 65536;
}  // namespace

LzwDecoder::LzwDecoder(Pipeline* next, bool early_change)
    : Pipeline("lzw", next), early_change_(early_change) {
    for (uint32_t i = 0; i < 256; ++i) {
        table_[i] = Entry{0, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1};
    }
    reset_table();
}

void LzwDecoder::reset_table() {
    next_code_ = 258;
    code_bits_ = 9;
    previous_ = -1;
}

void LzwDecoder::write(unsigned char const* data, size_t len) {
    for (size_t i = 0; i < len && !ended_; ++i) {
        // Fewer than 12 bits are left over from the byte before, so at most 19 are pending here.
        bit_buffer_ = (bit_buffer_ << 8) | data[i];
        bit_count_ += 8;
        while (bit_count_ >= code_bits_ && !ended_) {
            const uint32_t code =
                (bit_buffer_ >> (bit_count_ - code_bits_)) & ((1u << code_bits_) - 1);
            bit_count_ -= code_bits_;
            handle_code(code);
        }
        if (out_.size() >= kFlushAt) flush();
    }
}

void LzwDecoder::emit_entry(uint32_t code) {
    const uint16_t n = table_[code].length;
    scratch_.resize(n);
    // An entry stores only its last byte, so the string is filled from its end by following the
    // prefixes.
    for (uint32_t c = code, k = n; k > 0; c = table_[c].prefix) scratch_[--k] = table_[c].last;
    out_.insert(out_.end(), scratch_.begin(), scratch_.end());
}

void LzwDecoder::handle_code(uint32_t code) {
    if (code == kClear) {
        reset_table();
        return;
    }
    if (code == kEnd) {
        ended_ = true;
        return;
    }
    if (previous_ < 0) {
        if (code > 255) {
            ended_ = true;  // a damaged stream: nothing sensible follows
            return;
        }
        emit_entry(code);
        previous_ = static_cast<int32_t>(code);
        return;
    }
    uint8_t first;
    if (code < next_code_) {
        first = table_[code].first;
    } else if (code == next_code_) {
        // The code about to be defined: the previous string plus its own first byte. After a
        // clear, code 65 and then 258 yield "A" and "AA".
        first = table_[previous_].first;
    } else {
        ended_ = true;
        return;
    }
    // Must come before emit_entry, which may need this very entry. A full table stays as it is
    // until a clear code.
    if (next_code_ < 4096) {
        const Entry& p = table_[previous_];
        table_[next_code_] = Entry{static_cast<uint16_t>(previous_), first, p.first,
                                   static_cast<uint16_t>(p.length + 1)};
        ++next_code_;
    }
    emit_entry(code);
    previous_ = static_cast<int32_t>(code);
    // With early change the width grows to 10 bits once next_code_ is 511, otherwise at 512.
    const uint32_t limit = next_code_ + (early_change_ ? 1u : 0u);
    if (limit >= (1u << code_bits_) && code_bits_ < 12) ++code_bits_;
}

void LzwDecoder::flush() {
    if (out_.empty()) return;
    std::vector<uint8_t> chunk;
    chunk.swap(out_);
    getNext()->write(chunk.data(), chunk.size());
}

void LzwDecoder::finish() {
    flush();
    getNext()->finish();
}

}  // namespace pdfimport
