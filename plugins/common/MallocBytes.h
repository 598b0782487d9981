#pragma once

// Bytes in one block of the C allocator that grows by doubling: what a plug-in builds in it (a
// read body, a written file) is handed to the host as it stands instead of being copied once
// more, and a large block grows in place, so no second copy of it is ever touched.

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qel_app {

class MallocBytes {
  public:
    MallocBytes() = default;
    MallocBytes(const MallocBytes&) = delete;
    MallocBytes& operator=(const MallocBytes&) = delete;
    ~MallocBytes() { std::free(data_); }

    void reserve(size_t n) {
        if (n <= capacity_) return;
        auto* grown = static_cast<char*>(std::realloc(data_, n));
        if (grown == nullptr) throw std::bad_alloc();
        data_ = grown;
        capacity_ = n;
    }
    void append(const char* p, size_t n) {
        if (n > capacity_ - size_) reserve(std::max(size_ + n, 2 * capacity_));
        if (n != 0) std::memcpy(data_ + size_, p, n);
        size_ += n;
    }
    MallocBytes& operator+=(const QByteArray& bytes) {
        append(bytes.constData(), size_t(bytes.size()));
        return *this;
    }
    MallocBytes& operator+=(const char* text) {
        append(text, std::strlen(text));
        return *this;
    }
    MallocBytes& operator+=(char c) {
        append(&c, 1);
        return *this;
    }

    void clear() { size_ = 0; }
    size_t size() const { return size_; }
    QByteArray to_byte_array() const { return QByteArray(data_, qsizetype(size_)); }
    // The block, trimmed to its bytes (at least one), now the caller's to free; null only when
    // no block could be had.
    uint8_t* release() {
        char* out = data_;
        if (auto* trimmed = static_cast<char*>(std::realloc(out, std::max<size_t>(size_, 1))))
            out = trimmed;
        data_ = nullptr;
        size_ = capacity_ = 0;
        return reinterpret_cast<uint8_t*>(out);
    }

  private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace qel_app
