/*
 * Supplies qpdf with Flate, LZW and RunLength filters whose output is bounded. setDecodeParms()
 * checks and keeps the parameters, then getDecodePipeline() builds the stages from the last to the
 * first, so that bytes run from the decoder through the capping stage and the optional predictor
 * to qpdf's next stage. Both read the limits from the current DecodeContext when they are called.
 * The filter owns the stages and returns a bare pointer, so it must outlive the decode.
 */
#include "CappedStreamFilter.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>

#include <mutex>

#include "CappedPipeline.h"
#include "DecodeContext.h"
#include "LzwDecoder.h"
#include "PredictorPipeline.h"
#include "RunLengthDecoder.h"
#include "TraceLog.h"

namespace pdfimport {

namespace {

// An integer entry of the decode parameters; absent or not an integer gives the default.
long long int_entry(QPDFObjectHandle& dict, const char* key, long long fallback) {
    if (!dict.hasKey(key)) return fallback;
    QPDFObjectHandle value = dict.getKey(key);
    if (value.isInteger()) return value.getIntValue();
    // A real is accepted and cut toward zero, so 12.0 counts as 12 and 8.9 as 8.
    if (value.isReal()) return static_cast<long long>(value.getNumericValue());
    return fallback;
}

// Rows of a predictor must stay sane even when no cap is set.
constexpr uint64_t kUncappedRowLimit = 268435456;

}  // namespace

CappedStreamFilter::~CappedStreamFilter() = default;

std::optional<CappedStreamFilter::Predictor> CappedStreamFilter::WrapWithPredictorStream(
    QPDFObjectHandle decode_parms, uint64_t cap, int32_t* truncated) {
    Predictor p;
    if (!decode_parms.isDictionary()) return p;
    const long long predictor = int_entry(decode_parms, "/Predictor", 1);
    // Predictor 1 means no prediction: the defaults in p go back, and getDecodePipeline() then
    // adds no predictor stage. The other parameters are not even looked at in this case.
    if (predictor == 1) return p;
    if (predictor != 2 && (predictor < 10 || predictor > 15)) {
        TraceLog::write(
            "PDFParser::CreateFilterForStream, supporting only predictor of types "
            "1,2,10,11,12,13,14,15, failing");
        return std::nullopt;
    }
    const long long bpc = int_entry(decode_parms, "/BitsPerComponent", 8);
    const long long colors = int_entry(decode_parms, "/Colors", 1);
    const long long columns = int_entry(decode_parms, "/Columns", 1);
    if ((bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) || colors < 1 || columns < 1) {
        return std::nullopt;
    }
    // A cap of 0 means that none is set, and the fixed row limit takes its place.
    const uint64_t limit = cap != 0 ? cap : kUncappedRowLimit;
    bool too_large = false;
    uint64_t samples = 0, row_bytes = 0;
    // The factors come from the file and may be huge. Both are at least 1 here, so the casts to
    // unsigned keep their values, and a product that does not fit in 64 bits counts as too large
    // instead of wrapping to a small row.
    if (__builtin_mul_overflow(static_cast<uint64_t>(colors), static_cast<uint64_t>(columns),
                               &samples)) {
        too_large = true;
    } else {
        uint64_t bits = 0;
        if (__builtin_mul_overflow(samples, static_cast<uint64_t>(bpc), &bits)) {
            too_large = true;
        } else {
            // Rounds up to whole bytes: 3 colours, 5 columns and 1 bit make 15 bits, so 1 + 1 = 2
            // bytes.
            row_bytes = bits / 8 + (bits % 8 != 0);
            // PNG rows (10 to 15) carry a tag byte before the data, so a row as long as the limit
            // no longer fits: with a limit of 1000, 999 bytes pass and 1000 are refused. Predictor
            // 2 accepts 1000 bytes, but no more than 500 samples.
            too_large =
                predictor >= 10 ? row_bytes >= limit : (row_bytes > limit || samples > limit / 2);
        }
    }
    // Colors also sizes the pixel step; keep it within 32 bits.
    if (!too_large && colors > 0xFFFF) too_large = true;
    if (too_large) {
        TraceLog::write(
            "PDFParser::WrapWithPredictorStream, predictor row is larger than the read limit, "
            "failing");
        if (truncated) ++*truncated;
        return std::nullopt;
    }
    p.predictor = static_cast<int>(predictor);
    p.colors = static_cast<uint32_t>(colors);
    p.bits_per_component = static_cast<uint32_t>(bpc);
    p.row_bytes = row_bytes;
    return p;
}

bool CappedStreamFilter::setDecodeParms(QPDFObjectHandle decode_parms) {
    // RunLength has no parameters to check, so a dictionary given with it is ignored and
    // predictor_ stays at 1.
    if (kind_ == Kind::run_length) return true;
    const DecodeContext& context = DecodeContext::current();
    auto checked = WrapWithPredictorStream(decode_parms, context.cap, context.truncated);
    // False tells qpdf that this stream cannot be filtered, so no pipeline is built with refused
    // parameters.
    if (!checked) return false;
    predictor_ = *checked;
    if (kind_ == Kind::lzw && decode_parms.isDictionary()) {
        // Only a value that reads as 0 turns early change off; an absent entry gives 1 and keeps
        // it on.
        early_change_ = int_entry(decode_parms, "/EarlyChange", 1) != 0;
    }
    return true;
}

Pipeline* CappedStreamFilter::getDecodePipeline(Pipeline* next) {
    const DecodeContext& c = DecodeContext::current();
    Pipeline* after_stage = next;
    if (predictor_.predictor != 1) {
        predictor_stage_ = std::make_unique<PredictorPipeline>(
            next, predictor_.predictor, predictor_.colors, predictor_.bits_per_component,
            predictor_.row_bytes);
        after_stage = predictor_stage_.get();
    }
    // Inside one of our readers the reader's sink does the counting; here only memory is bounded.
    if (c.reader_sink) {
        // One byte more than the cap is let through, so this stage does not cut the data before
        // the sink can see that the cap was passed: 1000 becomes 1001. An unset cap must stay 0,
        // as adding one would turn it into a limit of a single byte.
        const uint64_t cap = c.cap != 0 ? c.cap + 1 : 0;
        stage_ = std::make_unique<CappedPipeline>(after_stage, nullptr, cap, nullptr, c.truncated,
                                                  nullptr);
    } else {
        // With no reader behind it, this stage applies the exact cap and gets the interrupt and
        // its counter as well.
        stage_ = std::make_unique<CappedPipeline>(after_stage, nullptr, c.cap, c.interrupt,
                                                  c.truncated, c.interrupted);
    }
    switch (kind_) {
        case Kind::flate:
            decoder_ = std::make_unique<Pl_Flate>("flate", stage_.get(), Pl_Flate::a_inflate);
            break;
        case Kind::lzw:
            decoder_ = std::make_unique<LzwDecoder>(stage_.get(), early_change_);
            break;
        case Kind::run_length:
            decoder_ = std::make_unique<RunLengthDecoder>(stage_.get());
            break;
    }
    return decoder_.get();
}

void CappedStreamFilter::register_filters() {
    static std::once_flag once;
    // Each factory call makes a new filter, because a filter holds the parameters and stages of
    // one decode.
    std::call_once(once, [] {
        QPDF::registerStreamFilter(
            "/FlateDecode", [] { return std::make_shared<CappedStreamFilter>(Kind::flate); });
        QPDF::registerStreamFilter("/LZWDecode",
                                   [] { return std::make_shared<CappedStreamFilter>(Kind::lzw); });
        QPDF::registerStreamFilter("/RunLengthDecode", [] {
            return std::make_shared<CappedStreamFilter>(Kind::run_length);
        });
    });
}

}  // namespace pdfimport
