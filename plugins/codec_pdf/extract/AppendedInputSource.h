#pragma once

#include <qpdf/InputSource.hh>

#include <cstdint>
#include <string>

namespace pdfimport {

// A borrowed byte span followed by an owned tail, read by qpdf as one file. The rebuild appends
// a cross-reference section of the scanned objects this way without copying the file.
class AppendedInputSource : public InputSource {
  public:
    AppendedInputSource(const uint8_t* data, uint64_t size, std::string tail);

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return pos_; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { pos_ = 0; }
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

  private:
    char at(qpdf_offset_t i) const;
    qpdf_offset_t total() const { return static_cast<qpdf_offset_t>(size_ + tail_.size()); }

    const uint8_t* data_;
    uint64_t size_;
    std::string tail_;
    qpdf_offset_t pos_ = 0;
    std::string name_ = "pdf input";
};

}  // namespace pdfimport
