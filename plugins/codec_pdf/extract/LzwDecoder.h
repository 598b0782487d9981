/*
 * Declares a pipeline stage whose table and bit buffer persist between write calls, so a code may
 * be split across two of them.
 */
#pragma once

#include <qpdf/Pipeline.hh>

#include <array>
#include <cstdint>
#include <vector>

namespace pdfimport {

// LZWDecode with 9- to 12-bit codes; early change as /EarlyChange gives it (1 by default).
class LzwDecoder : public Pipeline {
  public:
    LzwDecoder(Pipeline* next, bool early_change);
    void write(unsigned char const* data, size_t len) override;
    void finish() override;

  private:
    void reset_table();
    void handle_code(uint32_t code);
    void emit_entry(uint32_t code);
    void flush();

    // A string, stored as the code of its prefix plus one last byte; first and length save walking
    // the chain.
    struct Entry {
        uint16_t prefix;
        uint8_t last;
        uint8_t first;
        uint16_t length;
    };
    std::array<Entry, 4096> table_{};
    uint32_t next_code_ = 258;
    uint32_t code_bits_ = 9;
    // -1 from a reset until the first single-byte code.
    int32_t previous_ = -1;
    uint32_t bit_buffer_ = 0;
    uint32_t bit_count_ = 0;
    bool early_change_;
    bool ended_ = false;
    std::vector<uint8_t> out_;
    std::vector<uint8_t> scratch_;
};

}  // namespace pdfimport
