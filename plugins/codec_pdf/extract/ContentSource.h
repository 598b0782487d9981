#pragma once

#include <qpdf/InputSource.hh>

#include <string>

#include "ChunkedBytes.h"

namespace pdfimport {

// qpdf's tokenizer reads through an InputSource; this one reads decoded bytes held in chunks,
// so a stream of the full cap is never copied into one block.
class ContentSource : public InputSource {
  public:
    explicit ContentSource(ChunkedBytes bytes) : bytes_(std::move(bytes)) {}

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override;
    qpdf_offset_t tell() override { return static_cast<qpdf_offset_t>(pos_); }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { pos_ = 0; }
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char) override {
        if (pos_ > 0) --pos_;
    }

    const ChunkedBytes& bytes() const { return bytes_; }
    uint64_t size() const { return bytes_.size(); }

  private:
    ChunkedBytes bytes_;
    uint64_t pos_ = 0;
};

}  // namespace pdfimport
