#pragma once

#include <qpdf/Pipeline.hh>

#include <cstdint>
#include <vector>

namespace pdfimport {

// Undoes a TIFF (2) or PNG (10 to 15) predictor. The row size is checked by the filter before
// this is built; the row buffers are taken at the first write.
class PredictorPipeline : public Pipeline {
  public:
    PredictorPipeline(Pipeline* next, int predictor, uint32_t colors, uint32_t bits_per_component,
                      uint64_t row_bytes);
    void write(unsigned char const* data, size_t len) override;
    void finish() override;

  private:
    void decode_row(size_t length);
    void undo_png(size_t length);
    void undo_tiff(size_t length);
    void flush();

    bool png_;
    uint32_t colors_;
    uint32_t bpc_;
    uint64_t row_bytes_;
    size_t pixel_bytes_;
    std::vector<uint8_t> current_;  // with the PNG tag byte first
    std::vector<uint8_t> previous_;
    size_t filled_ = 0;
    std::vector<uint8_t> out_;
};

}  // namespace pdfimport
