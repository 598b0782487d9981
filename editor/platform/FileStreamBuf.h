#pragma once

// A read-only stream buffer over a descriptor opened by open_regular_for_read, so the text readers
// can use std::istream on files that were checked to be regular (an ifstream would block on a
// FIFO). A failed read throws inside the buffer, which the istream turns into its bad state.

#include <cstdint>
#include <streambuf>
#include <vector>

#include "editor/platform/FileSystem.h"

namespace editor::platform {

class FileStreamBuf : public std::streambuf {
  public:
    explicit FileStreamBuf(ReadHandle handle, uint64_t buffer_size = 64 * 1024);

  protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* out, std::streamsize count) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override;

  private:
    uint64_t read_chunk(char* out, uint64_t size);

    ReadHandle handle_;
    std::vector<char> buffer_;
    uint64_t offset_ = 0;  // file offset of the end of the get area
};

}  // namespace editor::platform
