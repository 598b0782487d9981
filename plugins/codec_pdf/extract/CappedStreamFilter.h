#pragma once

#include <qpdf/QPDFStreamFilter.hh>

#include <cstdint>
#include <memory>
#include <optional>

#include "CappedPipeline.h"

namespace pdfimport {

// Our Flate, LZW and RunLength filters for qpdf: every decode stops at the thread's cap, polls its
// interrupt, and a predictor is checked in 64-bit arithmetic before any buffer is sized.
class CappedStreamFilter : public QPDFStreamFilter {
  public:
    enum class Kind { flate, lzw, run_length };

    // Predictor parameters after the guard: what the predictor stage is built with.
    struct Predictor {
        int predictor = 1;
        uint32_t colors = 1;
        uint32_t bits_per_component = 8;
        uint64_t row_bytes = 0;
    };

    explicit CappedStreamFilter(Kind kind) : kind_(kind) {}
    ~CappedStreamFilter() override;

    bool setDecodeParms(QPDFObjectHandle decode_parms) override;
    Pipeline* getDecodePipeline(Pipeline* next) override;
    bool isSpecializedCompression() override { return kind_ == Kind::run_length; }

    // The predictor guard. Empty: refused (logged; a row too large for the cap also counts a
    // truncation).
    static std::optional<Predictor> WrapWithPredictorStream(QPDFObjectHandle decode_parms,
                                                            uint64_t cap, int32_t* truncated);

    // Registers the filters with qpdf once per process.
    static void register_filters();

  private:
    Kind kind_;
    Predictor predictor_;
    bool early_change_ = true;
    std::unique_ptr<Pipeline> decoder_;
    std::unique_ptr<CappedPipeline> stage_;
    std::unique_ptr<Pipeline> predictor_stage_;
};

}  // namespace pdfimport
