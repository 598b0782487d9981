/*
 * Turns predicted sample bytes back into plain ones as they stream through a qpdf pipeline.
 * write() gathers input of any chunk size into current_ until a row is complete, decode_row()
 * undoes the prediction and appends the result to out_, and flush() hands that to the next stage.
 * PNG rows lean on the row before, kept decoded in previous_; TIFF rows stand alone. finish() must
 * come last, as it decodes a cut-off row and sends what is still held.
 */
#include "PredictorPipeline.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "TraceLog.h"

namespace pdfimport {

namespace {
constexpr size_t kFlushAt = 65536;
}

PredictorPipeline::PredictorPipeline(Pipeline* next, int predictor, uint32_t colors,
                                     uint32_t bits_per_component, uint64_t row_bytes)
    : Pipeline("predictor", next),
      png_(predictor >= 10),
      colors_(colors),
      bpc_(bits_per_component),
      row_bytes_(row_bytes),
      pixel_bytes_(
          std::max<size_t>(1, (static_cast<size_t>(colors) * bits_per_component + 7) / 8)) {}

void PredictorPipeline::write(unsigned char const* data, size_t len) {
    const size_t stride = static_cast<size_t>(row_bytes_) + (png_ ? 1 : 0);
    // previous_ starts as zeros because the first PNG row has no row above it.
    if (current_.empty() && len > 0) {
        try {
            current_.resize(stride);
            previous_.assign(stride, 0);
        } catch (const std::bad_alloc&) {
            TraceLog::write(
                "PDFParser::WrapWithPredictorStream, no memory for the predictor's buffers, "
                "failing");
            throw std::runtime_error("predictor buffers");
        }
    }
    while (len > 0) {
        const size_t n = std::min(len, stride - filled_);
        std::copy(data, data + n, current_.begin() + static_cast<std::ptrdiff_t>(filled_));
        filled_ += n;
        data += n;
        len -= n;
        // Rows need not line up with calls: with a stride of 5, writes of 3 and 4 bytes decode one
        // row and leave filled_ at 2.
        if (filled_ == stride) decode_row(stride);
        if (out_.size() >= kFlushAt) flush();
    }
}

void PredictorPipeline::decode_row(size_t length) {
    if (png_) {
        undo_png(length);
    } else {
        undo_tiff(length);
    }
    filled_ = 0;
}

void PredictorPipeline::undo_png(size_t length) {
    if (length < 2) return;
    uint8_t* row = current_.data() + 1;
    const uint8_t* up = previous_.data() + 1;
    const size_t n = length - 1;
    // The left neighbour is a whole pixel away: 3 colours of 8 bits give 3 bytes, 1 colour of 1
    // bit still gives 1.
    const size_t bpp = pixel_bytes_;
    switch (current_[0]) {
        case 1:
            for (size_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
            break;
        case 2:
            for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + up[i]);
            break;
        case 3:
            for (size_t i = 0; i < n; ++i) {
                // The sum is taken in int, so 200 and 100 average to 150 instead of wrapping
                // first.
                const int left = i >= bpp ? row[i - bpp] : 0;
                row[i] = static_cast<uint8_t>(row[i] + (left + up[i]) / 2);
            }
            break;
        case 4:
            for (size_t i = 0; i < n; ++i) {
                const int a = i >= bpp ? row[i - bpp] : 0;
                const int b = up[i];
                const int c = i >= bpp ? up[i - bpp] : 0;
                // With a = 10, b = 20 and c = 15, p is 15 and c is nearest, so 15 is added. Ties
                // go to a, then b.
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                row[i] = static_cast<uint8_t>(row[i] + pred);
            }
            break;
        default:  // 0, and unknown tags taken as none
            break;
    }
    out_.insert(out_.end(), row, row + n);
    // Saved after decoding, since the next row predicts from restored bytes, not coded ones.
    std::copy(current_.begin(), current_.begin() + static_cast<std::ptrdiff_t>(length),
              previous_.begin());
}

void PredictorPipeline::undo_tiff(size_t length) {
    uint8_t* row = current_.data();
    if (bpc_ == 8) {
        // Left to right, so the neighbour added in is already restored; the first pixel is stored
        // as it is.
        for (size_t i = colors_; i < length; ++i)
            row[i] = static_cast<uint8_t>(row[i] + row[i - colors_]);
    } else if (bpc_ == 16) {
        // Samples are two bytes, high byte first, and the carry must cross them: 0x00FF plus
        // 0x0001 gives 0x0100.
        const size_t step = 2u * colors_;
        for (size_t i = step; i + 1 < length; i += 2) {
            const unsigned v =
                ((row[i] << 8) | row[i + 1]) + ((row[i - step] << 8) | row[i - step + 1]);
            row[i] = static_cast<uint8_t>(v >> 8);
            row[i + 1] = static_cast<uint8_t>(v);
        }
    } else {
        // 1, 2 or 4 bits: samples packed from the high bit down.
        const uint64_t samples = (static_cast<uint64_t>(length) * 8) / bpc_;
        const unsigned mask = (1u << bpc_) - 1;
        auto get = [&](uint64_t s) {
            // At 2 bits, sample 5 starts at bit 10, so it sits in byte 1, shifted up by 4.
            const uint64_t bit = s * bpc_;
            return (row[bit / 8] >> (8 - bpc_ - bit % 8)) & mask;
        };
        auto put = [&](uint64_t s, unsigned v) {
            const uint64_t bit = s * bpc_;
            const unsigned shift = static_cast<unsigned>(8 - bpc_ - bit % 8);
            row[bit / 8] =
                static_cast<uint8_t>((row[bit / 8] & ~(mask << shift)) | ((v & mask) << shift));
        };
        for (uint64_t s = colors_; s < samples; ++s) put(s, get(s) + get(s - colors_));
    }
    out_.insert(out_.end(), row, row + length);
}

void PredictorPipeline::flush() {
    if (out_.empty()) return;
    std::vector<uint8_t> chunk;
    // Empties out_ before the next stage runs, so a throw there cannot lead to the same bytes
    // being sent twice.
    chunk.swap(out_);
    getNext()->write(chunk.data(), chunk.size());
}

// A lone PNG tag byte with no samples after it is dropped.
void PredictorPipeline::finish() {
    // A last, partial row is kept: damaged streams often stop mid-row.
    if (filled_ > (png_ ? 1u : 0u)) decode_row(filled_);
    flush();
    getNext()->finish();
}

}  // namespace pdfimport
