#include "editor/DocCacheFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "editor/DocCache.h"
#include "tests/editor/TempDir.h"

namespace editor::doccache {
namespace {

using test::TempDir;

struct Record {
    std::string text;
    DocFingerprint fp;
    SparseLineIndex index;
    std::string bytes;
};

// A record of some pages: a line index of short lines in 4 KiB blocks.
Record make_record() {
    Record r;
    for (uint32_t i = 0; i < 40'000; ++i) r.text += std::string(i % 7, 'x') + "\n";
    const auto* p = reinterpret_cast<const unsigned char*>(r.text.data());
    r.fp = fingerprint(p, r.text.size(), 1'700'000'000'123);
    r.index.reset(r.text.size(), 4096);
    r.index.index_all(std::span(p, r.text.size()));
    DocRecord rec;
    rec.line_index = r.index;
    r.bytes = write_record(rec, r.fp, "k", ~0ull);
    return r;
}

// Another program cuts the record file short on its own descriptor.
void cut_from_outside(const std::filesystem::path& file, off_t size) {
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_LE(0, fd);
    EXPECT_EQ(0, ::ftruncate(fd, size));
    ::close(fd);
}

TEST(DocCacheFile, ARecordCutShortWhileMappedReadsAsAbsent) {
    TempDir dir;
    const Record r = make_record();
    ASSERT_GT(r.bytes.size(), 5u * 4096);
    const auto file = dir.write("r.qeldoc", r.bytes);
    {
        const auto whole = map_record_file(file);
        ASSERT_TRUE(whole);
        const auto back = read_mapped_record(whole, r.fp, "k");
        ASSERT_TRUE(back && back->line_index);
        EXPECT_EQ(r.index.known_newlines(), back->line_index->known_newlines());
    }
    // Cut to nothing, at a page boundary, inside a page, and by the last byte (which stays
    // inside a backed page and reads as zero without any fault).
    for (const off_t cut :
         {off_t{0}, off_t{4096}, off_t{3 * 4096 + 100}, off_t(r.bytes.size() - 1)}) {
        SCOPED_TRACE(cut);
        dir.write("r.qeldoc", r.bytes);
        const auto mapped = map_record_file(file);
        ASSERT_TRUE(mapped);
        cut_from_outside(file, cut);
        EXPECT_FALSE(read_mapped_record(mapped, r.fp, "k"));
        EXPECT_EQ(cut != off_t(r.bytes.size() - 1), mapped->changed_on_disk());
    }
}

// The index keeps reading the record's offsets where they lie: a cut after the record was taken
// must not fault the line queries either.
TEST(DocCacheFile, AnIndexWhoseRecordIsCutLaterDoesNotFault) {
    TempDir dir;
    const Record r = make_record();
    const auto file = dir.write("r.qeldoc", r.bytes);
    std::optional<DocRecord> back = read_mapped_record(map_record_file(file), r.fp, "k");
    ASSERT_TRUE(back && back->line_index);
    cut_from_outside(file, 0);
    // The answers are wrong from here on, but they stay inside the text.
    for (uint64_t line = 0; line < r.index.known_newlines(); line += 97)
        EXPECT_LE(back->line_index->exact_line_start(line).value_or(0), r.text.size()) << line;
}

}  // namespace
}  // namespace editor::doccache
