#pragma once

// Builds segment files from small texts for the segment, statistics and fuzz-seed tests.

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "editor/ByteFormat.h"
#include "editor/cidx/PendingFile.h"
#include "editor/cidx/SegmentFormat.h"
#include "editor/cidx/SortPairs.h"
#include "editor/cidx/TrigramCollector.h"

namespace editor::cidx::test {

struct Batch {
    std::vector<uint64_t> pairs;
    std::vector<PendingFile> files;
    std::map<uint32_t, std::vector<uint32_t>> postings;  // what the segment must answer
};

// One file per text, as the builder batches them: keys of the folded text, sorted pairs.
inline Batch batch_of(const std::vector<std::string>& texts) {
    Batch b;
    TrigramCollector collector;
    for (size_t f = 0; f < texts.size(); ++f) {
        PendingFile file;
        file.path = "dir/file" + std::to_string(f) + ".txt";
        file.size = texts[f].size();
        file.mtime = 1000 + f;
        b.files.push_back(file);
        for (const uint32_t key : collector.trigram_keys(texts[f])) {
            b.pairs.push_back(uint64_t{key} << 32 | f);
            b.postings[key].push_back(static_cast<uint32_t>(f));
        }
    }
    std::vector<uint64_t> scratch;
    sort_pairs(b.pairs, scratch, nullptr);
    return b;
}

// Rewrites a version-3 segment as the older version 2: 11 sections, no stored texts.
inline std::string to_version2(const std::string& v3) {
    std::string v2 = v3;
    v2[8] = 2;
    const size_t old_table_end = kSectionTableOffset + 16 * kSectionCountOld;
    std::memset(v2.data() + old_table_end, 0, kSegmentHeaderSize - old_table_end);
    const auto* p = reinterpret_cast<const unsigned char*>(v3.data()) + kSectionTableOffset;
    const uint64_t paths_end =
        read_u64_le(p + 16 * kPathBytes) + read_u64_le(p + 16 * kPathBytes + 8);
    v2.resize(paths_end);
    return v2;
}

}  // namespace editor::cidx::test
