/*
 * Feeds a std::streambuf from a descriptor with positioned reads. buffer_ backs the get area and
 * offset_ is the file position just past its end, so the reader's own position is offset_ minus
 * the unread bytes. underflow refills the area through read_chunk, xsgetn mixes buffered bytes
 * with direct reads, and seekoff empties the area and moves offset_. A change to one of them must
 * keep the two in step.
 */
#include "editor/platform/FileStreamBuf.h"

#include <algorithm>
#include <cstring>
#include <ios>

namespace editor::platform {

// The size is raised to at least 1, since a refill into an empty buffer would look like end of
// file. The empty get area sends the first read to underflow.
FileStreamBuf::FileStreamBuf(ReadHandle handle, uint64_t buffer_size)
    : handle_(std::move(handle)), buffer_(std::max<uint64_t>(buffer_size, 1)) {
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

uint64_t FileStreamBuf::read_chunk(char* out, uint64_t size) {
    const int64_t n = read_at(handle_, offset_, out, size);
    if (n < 0) throw std::ios_base::failure("read failed");
    offset_ += static_cast<uint64_t>(n);
    return static_cast<uint64_t>(n);
}

FileStreamBuf::int_type FileStreamBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const uint64_t n = read_chunk(buffer_.data(), buffer_.size());
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    if (n == 0) return traits_type::eof();
    return traits_type::to_int_type(*gptr());
}

std::streamsize FileStreamBuf::xsgetn(char* out, std::streamsize count) {
    std::streamsize done = 0;
    const std::streamsize buffered = std::min<std::streamsize>(count, egptr() - gptr());
    if (buffered > 0) {
        std::memcpy(out, gptr(), static_cast<size_t>(buffered));
        gbump(static_cast<int>(buffered));
        done = buffered;
    }
    // The get area is used up by now, so bypassing the buffer keeps the bytes in order and offset_
    // still marks its end.
    if (done < count && static_cast<uint64_t>(count - done) >= buffer_.size()) {
        // Large reads go straight into the caller's memory.
        done += static_cast<std::streamsize>(
            read_chunk(out + done, static_cast<uint64_t>(count - done)));
        return done;
    }
    while (done < count) {
        if (underflow() == traits_type::eof()) break;
        const std::streamsize take = std::min<std::streamsize>(count - done, egptr() - gptr());
        std::memcpy(out + done, gptr(), static_cast<size_t>(take));
        gbump(static_cast<int>(take));
        done += take;
    }
    return done;
}

FileStreamBuf::pos_type FileStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                               std::ios_base::openmode) {
    int64_t base = 0;
    if (dir == std::ios_base::cur) {
        // With offset_ at 65536 and 536 bytes unread, the position is 65000. tellg arrives here
        // too, with an offset of 0, and so also empties the buffer.
        base = static_cast<int64_t>(offset_) - (egptr() - gptr());
    } else if (dir == std::ios_base::end) {
        auto info = file_info(handle_);
        if (!info) return pos_type(off_type(-1));
        base = static_cast<int64_t>(info->size);
    }
    const int64_t target = base + static_cast<int64_t>(off);
    if (target < 0) return pos_type(off_type(-1));
    offset_ = static_cast<uint64_t>(target);
    setg(buffer_.data(), buffer_.data(), buffer_.data());
    return pos_type(off_type(target));
}

FileStreamBuf::pos_type FileStreamBuf::seekpos(pos_type pos, std::ios_base::openmode mode) {
    return seekoff(off_type(pos), std::ios_base::beg, mode);
}

}  // namespace editor::platform
