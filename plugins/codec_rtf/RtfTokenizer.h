#pragma once

// Tokens of one destination group of an RTF header, for the table readers.

#include <QByteArrayView>

#include <cstdint>
#include <string>

namespace qel_app {

struct RtfToken {
    enum class Kind : int32_t { end = 0, open = 1, close = 2, word = 3, hex = 4, text = 5 };
    using enum Kind;
    Kind kind = end;
    std::string name;
    int32_t value = 0;    // clamped to -32,767 ... 32,767
    int32_t value32 = 0;  // clamped to the 32-bit range
    bool has_value = false;
    uint16_t character = 0;
};

class RtfTokenizer {
  public:
    explicit RtfTokenizer(QByteArrayView bytes) : bytes_(bytes) {}

    RtfToken next();

  private:
    bool at_end() const { return pos_ >= bytes_.size(); }
    unsigned char peek(qsizetype offset = 0) const {
        return static_cast<unsigned char>(bytes_[pos_ + offset]);
    }
    void skip_fallback();

    QByteArrayView bytes_;
    qsizetype pos_ = 0;
    int32_t fallback_ = 1;
};

}  // namespace qel_app
