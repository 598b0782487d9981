#pragma once

#include <cstdint>

namespace qel_app {

// How many decimal digits `n` takes to write: gutters size themselves by their largest number.
constexpr int decimal_digits(std::uint64_t n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

}  // namespace qel_app
