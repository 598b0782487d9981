/*
 * Builds recovery records in memory, breaks or writes them, and checks which status and content
 * come back. Most record tests start from one sample record and send it through `encode_record` or
 * `write_record`, then through `parse_record` or `read_record`. The fingerprint tests do the same
 * for the size, time and hash of a file on disk, with outside tools as a second opinion. Each test
 * that writes files makes its own temporary folder, so the tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/ByteFormat.h"
#include "editor/recovery/Patch.h"
#include "editor/recovery/RecoveryFingerprint.h"
#include "editor/recovery/RecoveryRecord.h"
#include "tests/editor/OutsideTool.h"
#include "tests/editor/TempDir.h"

namespace editor::recovery {
namespace {

// The hash has eight different bytes, so a swapped byte order shows, and the negative time checks
// that the sign survives.
Record sample_record() {
    Record record;
    record.kind = "text";
    record.base = Fingerprint{1234, -5, 0x0102030405060708ULL};
    record.path = "/home/u/notes.txt";
    record.encoding = "UTF-8";
    record.eol = 1;
    // The length is given because the literal holds NUL bytes; without it the string would stop
    // after "QPT1".
    record.payload = std::string("QPT1\0\0\0\0", 8);
    return record;
}

// Bytes of a record with its checksum recomputed, after `edit` changed the body.
std::string resealed(std::string bytes) {
    // The last 8 bytes are the checksum. They are cut off first, so the new hash covers only what
    // stands before them. A test can then reach the check it aims at instead of failing on the
    // checksum.
    bytes.resize(bytes.size() - 8);
    append_u64_le(bytes, fnv1a64(bytes));
    return bytes;
}

// Offsets into the encoded bytes: the version starts at 8, the length of the kind at 12, its text
// at 20 and the has-base byte at 24. Numbers are little-endian, so byte 12 is the lowest of the
// length and byte 19 the highest.
TEST(RecoveryRecord, StatusOfCraftedFiles) {
    const std::string good = encode_record(sample_record());
    std::string version2 = good;
    version2[8] = 2;
    std::string version0 = good;
    version0[8] = 0;
    // kind is "text" (8 + 4 bytes of length), so the has-base byte sits at 12 + 8 + 4.
    std::string base2 = good;
    base2[24] = 2;
    std::string payload = good;
    // Size minus 9 is the last payload byte, just before the 8 checksum bytes. It is not resealed,
    // so the old checksum no longer fits.
    payload[payload.size() - 9] ^= 1;
    std::string long_kind = good;
    // The length goes from 4 to 127, more than the bytes that are left.
    long_kind[12] = '\x7f';
    std::string huge_kind = good;
    // The length becomes 2^63 + 4, so a reader must compare it with the bytes left before it
    // allocates or adds to it.
    huge_kind[19] = '\x80';

    struct Case {
        const char* name;
        std::string bytes;
        RecordStatus status;
    };
    // The order of the checks shows in the expected values: a short file is truncated only while
    // its bytes still agree with the magic, and an unknown version is reported even when nothing
    // follows it or the checksum would not match.
    const std::vector<Case> cases = {
        {"good", good, RecordStatus::ok},
        {"empty", "", RecordStatus::truncated},
        {"five bytes of the magic", "QELRE", RecordStatus::truncated},
        {"five other bytes", "QELRX", RecordStatus::not_a_record},
        {"wrong magic", "QELREX" + good.substr(6), RecordStatus::not_a_record},
        {"magic without version", good.substr(0, 10), RecordStatus::truncated},
        {"version 0", version0, RecordStatus::not_a_record},
        {"version 2", version2, RecordStatus::unsupported_version},
        {"version 2, nothing after", version2.substr(0, 12), RecordStatus::unsupported_version},
        {"has-base 2", resealed(base2), RecordStatus::malformed},
        {"one byte more", good + "x", RecordStatus::malformed},
        {"last checksum byte missing", good.substr(0, good.size() - 1), RecordStatus::truncated},
        {"payload byte changed", payload, RecordStatus::malformed},
        {"kind longer than the file", long_kind, RecordStatus::truncated},
        {"kind length near 2^64", huge_kind, RecordStatus::truncated},
        {"cut inside the base", good.substr(0, 30), RecordStatus::truncated},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        const auto path = dir.write("case.qelrec", c.bytes);
        const RecordResult result = read_record(path);
        EXPECT_EQ(c.status, result.status) << c.name;
        // The same bytes must get the same status from memory as from the file.
        EXPECT_EQ(c.status, parse_record(std::string_view(c.bytes)).status) << c.name;
        if (result.status != RecordStatus::ok) {
            // A failed read hands back a default record, so fields read before the error do not
            // leak to the caller.
            EXPECT_EQ(Record{}, result.record) << c.name;
        }
    }
    // Every cut of a good record is truncated, never accepted.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(RecordStatus::truncated, parse_record(std::string_view(good).substr(0, n)).status)
            << n;
}

TEST(RecoveryRecord, NotFoundAndUnreadable) {
    test::TempDir dir;
    EXPECT_EQ(RecordStatus::not_found, read_record(dir.path() / "missing.qelrec").status);
    EXPECT_EQ(RecordStatus::not_found, read_record(dir.path() / "no" / "folder.qelrec").status);
    EXPECT_EQ(RecordStatus::unreadable, read_record(dir.path()).status);
    const auto fifo = dir.path() / "fifo";
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here. A
    // reader that did not guard against that would hang the test instead of failing it.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ(RecordStatus::unreadable, read_record(fifo).status);
}

TEST(RecoveryRecord, WrittenRecordReadsBack) {
    test::TempDir dir;
    const auto path = dir.path() / "doc.qelrec";
    Record with_base = sample_record();
    ASSERT_TRUE(write_record(path, with_base));
    RecordResult result = read_record(path);
    EXPECT_EQ(RecordStatus::ok, result.status);
    EXPECT_EQ(with_base, result.record);

    // The opposite of the sample: no base and no path, but a title, as for a document that was
    // never saved. It goes to the same path, so this also checks that a shorter or longer record
    // fully replaces the earlier one.
    Record without = sample_record();
    without.kind = "plugin:com.test.rich";
    without.base.reset();
    without.path.clear();
    without.title = "Untitled 3";
    without.eol = 7;  // kept as it is
    without.payload = std::string(100000, '\0');
    ASSERT_TRUE(write_record(path, without));
    result = read_record(path);
    EXPECT_EQ(RecordStatus::ok, result.status);
    EXPECT_FALSE(result.record.base.has_value());
    EXPECT_EQ(without, result.record);
}

// Large payloads are written from the record while their checksum is computed beside the
// write; the file must hold exactly the encoded bytes either side of that size.
TEST(RecoveryRecord, LargeRecordsHoldTheEncodedBytes) {
    test::TempDir dir;
    const auto path = dir.path() / "big.qelrec";
    // One byte below 1 MiB, exactly 1 MiB, and 3 MiB plus 7 bytes, which is no round multiple of a
    // block.
    for (const size_t size : {(size_t(1) << 20) - 1, size_t(1) << 20, (size_t(3) << 20) + 7}) {
        for (const bool base : {true, false}) {
            Record record = sample_record();
            if (!base) record.base.reset();
            record.payload.assign(size, '\0');
            // The step of 4093 is not a divisor of 4096, so the marks drift through the pages and
            // a block that is lost, repeated or moved changes the comparison.
            for (size_t i = 0; i < size; i += 4093) record.payload[i] = char(i * 31);
            ASSERT_TRUE(write_record(path, record)) << size;
            std::ifstream in(path, std::ios::binary);
            // The extra parentheses keep this from being parsed as a function declaration.
            const std::string stored((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
            // Compared inside `EXPECT_TRUE` so that a failure does not print megabytes of payload.
            EXPECT_TRUE(stored == encode_record(record)) << size << " " << base;
            const RecordResult back = read_record(path);
            EXPECT_EQ(RecordStatus::ok, back.status) << size;
            EXPECT_TRUE(back.record == record) << size;
        }
    }
}

TEST(RecoveryRecord, FileIsOwnerOnlyEvenOverAWiderOne) {
    test::TempDir dir;
    const auto fresh = dir.path() / "fresh.qelrec";
    ASSERT_TRUE(write_record(fresh, sample_record()));
    struct stat st {};
    ASSERT_EQ(0, ::stat(fresh.c_str(), &st));
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(0600u, st.st_mode & 07777);

    const auto wide = dir.write("wide.qelrec", "old");
    ASSERT_EQ(0, ::chmod(wide.c_str(), 0644));
    ASSERT_TRUE(write_record(wide, sample_record()));
    ASSERT_EQ(0, ::stat(wide.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(RecordStatus::ok, read_record(wide).status);
    // Nothing but the two records is left in the folder.
    size_t entries = 0;
    // A temporary file left behind by either write would raise the count above 2.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(2u, entries);
}

TEST(RecoveryRecord, FailedWriteKeepsTheEarlierRecord) {
    test::TempDir dir;
    const auto path = dir.path() / "doc.qelrec";
    ASSERT_TRUE(write_record(path, sample_record()));
    // The missing folder is not created; the write just fails.
    EXPECT_FALSE(write_record(dir.path() / "missing" / "doc.qelrec", sample_record()));
    // A read-only target is refused and stays as it was.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0400));
    Record other = sample_record();
    other.payload = "different";
    // Renaming over a read-only file needs only write permission on the folder, so the refusal
    // cannot be left to a rename.
    EXPECT_FALSE(write_record(path, other));
    EXPECT_EQ(sample_record(), read_record(path).record);
}

TEST(RecoveryFingerprint, EmptyFileAndMissingFile) {
    test::TempDir dir;
    const auto empty = dir.write("empty", "");
    const auto fp = fingerprint(empty);
    ASSERT_TRUE(fp);
    EXPECT_EQ(0u, fp->size);
    // With no bytes to mix in, the hash is its start value, the same constant the Python script
    // further down begins with.
    EXPECT_EQ(0x14650fb0739d0383ULL, fp->hash);
    EXPECT_FALSE(fingerprint(dir.path() / "missing"));
    EXPECT_FALSE(fingerprint(dir.path()));
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_FALSE(fingerprint(fifo));
}

TEST(RecoveryFingerprint, BlockSizeDoesNotChangeIt) {
    test::TempDir dir;
    std::string bytes;
    for (int i = 0; i < 10000; ++i) bytes.push_back(static_cast<char>(i * 7 + i / 13));
    const auto path = dir.write("data", bytes);
    const auto whole = fingerprint(path);
    ASSERT_TRUE(whole);
    EXPECT_EQ(fnv1a64(bytes), whole->hash);
    EXPECT_EQ(bytes.size(), whole->size);
    // The file has 10000 bytes: blocks of 7 leave 4 over, 4096 leaves 1808, 9999 leaves a single
    // byte, 10000 fits exactly and 10001 is larger than the file.
    for (uint64_t block : {1ULL, 7ULL, 4096ULL, 9999ULL, 10000ULL, 10001ULL})
        EXPECT_EQ(whole, fingerprint(path, block)) << block;
}

TEST(RecoveryFingerprint, OneTickBefore1970) {
    test::TempDir dir;
    const auto path = dir.write("old", "x");
    // 100 ns before 1970 is stored as second -1 plus 999999900 ns. In milliseconds that is -1000 +
    // 999 = -1, while rounding the whole time toward zero would give 0. `UTIME_OMIT` leaves the
    // access time alone.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {-1, 999999900}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) GTEST_SKIP() << "no times before 1970";
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    if (st.st_mtim.tv_sec != -1) GTEST_SKIP() << "the file system cannot store the time";
    EXPECT_EQ(-1, fingerprint(path)->mtime_ms);
}

// Size from `stat`, time from `date -r` in milliseconds, hash from an FNV-1a written in Python.
TEST(RecoveryFingerprint, AgreesWithStatDateAndPython) {
    if (!test::have_tool("stat") || !test::have_tool("date") || !test::have_tool("python3"))
        GTEST_SKIP() << "stat, date or python3 missing";
    test::TempDir dir;
    std::string bytes;
    for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>((i * 31) ^ (i >> 5)));
    const auto path = dir.write("data.bin", bytes);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
    // 300000 bytes in blocks of 65536 make four full blocks and a rest of 37856, so the hash has
    // to carry over between blocks.
    const auto fp = fingerprint(path, 65536);
    ASSERT_TRUE(fp);

    const std::string quoted = "'" + path.string() + "'";
    EXPECT_EQ(std::to_string(fp->size) + "\n", test::run_tool("stat -c %s " + quoted, "").out);
    EXPECT_EQ(std::to_string(fp->mtime_ms) + "\n",
              test::run_tool("date -r " + quoted + " +%s%3N", "").out);
    EXPECT_EQ(1700000000123, fp->mtime_ms);
    // Python integers do not wrap, so the mask after each product stands in for the overflow of a
    // 64-bit unsigned value.
    const std::string script =
        "python3 -c 'import sys\n"
        "h = 0x14650fb0739d0383\n"
        "for b in sys.stdin.buffer.read():\n"
        "    h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff\n"
        "print(h)'";
    EXPECT_EQ(std::to_string(fp->hash) + "\n", test::run_tool(script, bytes).out);
}

}  // namespace
}  // namespace editor::recovery

namespace editor::recovery {
namespace {

// A record written by an independent writer (a Python struct script, kept as a fuzz seed).
TEST(RecoveryRecord, ReadsARecordOfAnotherWriter) {
    const RecordResult result =
        read_record(std::filesystem::path(QEL_TEST_DATA) / "fuzz/recovery_record/text-with-base");
    ASSERT_EQ(RecordStatus::ok, result.status);
    EXPECT_EQ("text", result.record.kind);
    // The outer parentheses keep the macro from splitting its arguments at the commas in the
    // braces.
    EXPECT_EQ((Fingerprint{11, 1700000000123, 0x0102030405060708ULL}), result.record.base);
    EXPECT_EQ("/home/u/a.txt", result.record.path);
    EXPECT_EQ("UTF-8", result.record.encoding);
    const auto hunks = patch::decode(result.record.payload);
    ASSERT_TRUE(hunks);
    // The base text is 11 bytes long, as the fingerprint above says. The patched text has 17, with
    // "5" both before and after "abcde".
    EXPECT_EQ("012345abcde56789A", patch::apply("0123456789A", *hunks, {6}));
}

}  // namespace
}  // namespace editor::recovery
