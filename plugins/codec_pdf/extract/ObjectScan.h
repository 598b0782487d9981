#pragma once

#include <cstdint>
#include <map>

#include "IReadInterrupt.h"

namespace pdfimport {

// Finds object headers ("12 0 obj") and the last "trailer" keyword by reading a file from its
// start in 1 MiB steps, polling the interrupt at each step. The last definition of a number wins.
struct ObjectScan {
    struct Entry {
        int64_t offset = 0;
        int32_t generation = 0;
    };
    static constexpr uint64_t kStep = 1048576;
    static constexpr uint64_t kOverlap = 256;
    static constexpr uint64_t kTail = 8;

    std::map<int32_t, Entry> objects;
    int64_t trailer = -1;
    bool interrupted = false;

    // An interrupted scan keeps no objects.
    static ObjectScan run(const uint8_t* data, uint64_t size, IReadInterrupt* interrupt);
};

}  // namespace pdfimport
