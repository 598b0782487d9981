#pragma once

#include <qpdf/Pipeline.hh>

#include <cstdint>
#include <vector>

namespace pdfimport {

// RunLengthDecode that ends at the end-of-data code 128 and ignores whatever follows it.
class RunLengthDecoder : public Pipeline {
  public:
    explicit RunLengthDecoder(Pipeline* next) : Pipeline("run length", next) {}
    void write(unsigned char const* data, size_t len) override;
    void finish() override;

  private:
    void flush();

    std::vector<uint8_t> out_;
    int literal_left_ = 0;  // bytes still to copy of a literal run
    int repeat_ = 0;        // count of a pending repeat run, waiting for its byte
    bool ended_ = false;
};

}  // namespace pdfimport
