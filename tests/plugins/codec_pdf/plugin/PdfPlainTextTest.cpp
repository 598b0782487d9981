// The plain-text mode over Qt PDF: page joining, cancel and progress, the words of a real manual
// against pdftotext, calls from worker threads while the GUI thread renders, and what the hostile
// fixtures of the extraction tests do to it.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPdfDocument>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PdfBuilder.h"
#include "PdfPlainText.h"

namespace {

using pdftest::PdfBuilder;
using pdfimport::PageTreeVerdict;
using Calls = std::vector<std::pair<int32_t, int32_t>>;

// The array refers to the string's own memory without copying it, so the string has to outlive the
// view and stay unchanged while the view is in use.
QByteArray view_of(const std::string& s) {
    return QByteArray::fromRawData(s.data(), static_cast<qsizetype>(s.size()));
}

// A temporary given as `pdf` lives until the caller's full expression ends, which covers the view
// made here for the length of the call.
richtext::PlainTextResult plain(const std::string& pdf, const richtext::PdfExtractControl& c = {}) {
    return richtext::extract_plain_text(view_of(pdf), c);
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string, because the iterator then equals the end iterator at once.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Words are whatever lies between white space: case and attached punctuation count. "The the, the"
// gives three different words, each counted once.
std::map<std::string, int64_t> word_counts(const std::string& text) {
    std::map<std::string, int64_t> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) ++words[word];
    return words;
}

// Repeats count, so {a: 2, b: 1} totals 3 although it has two distinct words.
int64_t total(const std::map<std::string, int64_t>& words) {
    int64_t n = 0;
    for (const auto& [word, count] : words) n += count;
    return n;
}

// The steady clock does not jump when the system time is set, so the printed durations hold.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* verdict_name(PageTreeVerdict verdict) {
    // The table is indexed by the enumerator's numeric value: its order has to follow
    // PageTreeVerdict, and a new enumerator needs its name added at the matching place.
    static const char* const kNames[] = {"ok",       "unreadable", "encrypted",
                                         "too_deep", "repeated",   "too_large"};
    return kNames[static_cast<int>(verdict)];
}

}  // namespace

TEST(PdfPlainText, EmptyMiddlePageLeavesNoTrace) {
    Calls calls;
    richtext::PdfExtractControl control;
    control.progress = [&](int32_t done, int32_t total) { calls.emplace_back(done, total); };
    const richtext::PlainTextResult r =
        plain(pdftest::text_pages({"Alpha one", "", "Gamma three"}), control);
    EXPECT_FALSE(r.cancelled);
    // The trim takes off white space at both ends of the whole text; the split then shows the
    // joints. Had the empty page added a separator of its own, "Alpha one\n\n\n\nGamma three"
    // would split into three parts with an empty one in the middle.
    EXPECT_EQ(r.text.trimmed().split(QStringLiteral("\n\n")),
              (QStringList{QStringLiteral("Alpha one"), QStringLiteral("Gamma three")}))
        << r.text.toStdString();
    // The empty page is still reported as (2, 3), so the progress runs through to the page count.
    EXPECT_EQ(calls, (Calls{{1, 3}, {2, 3}, {3, 3}}));
}

TEST(PdfPlainText, CancelBeforeTheFirstPage) {
    Calls calls;
    int asked = 0;
    richtext::PdfExtractControl control;
    control.progress = [&](int32_t done, int32_t total) { calls.emplace_back(done, total); };
    // True from the first call on; the increment also records how often the test was asked.
    control.is_cancelled = [&] { return ++asked > 0; };
    const richtext::PlainTextResult r = plain(pdftest::text_pages({"One", "Two"}), control);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.text.isEmpty());
    EXPECT_TRUE(calls.empty());
    // One question and then no more: after a stop the extraction does not ask again.
    EXPECT_EQ(asked, 1);
    // After the first page: that page is kept, the caller discards it.
    asked = 0;
    // With the counter back at 0, the first question gives 1 > 1, which is false, and page one is
    // read; the second gives 2 > 1 and stops the run before page two.
    control.is_cancelled = [&] { return ++asked > 1; };
    const richtext::PlainTextResult later = plain(pdftest::text_pages({"One", "Two"}), control);
    EXPECT_TRUE(later.cancelled);
    EXPECT_EQ(later.text.trimmed(), QStringLiteral("One"));
    // The progress callback is still the one set above, and the first run added nothing to the
    // list, so the single entry belongs to this run.
    EXPECT_EQ(calls, (Calls{{1, 2}}));
}

TEST(PdfPlainText, NothingToRead) {
    // A well-formed file whose page tree has no pages, as opposed to the inputs below that do not
    // parse at all.
    PdfBuilder none;
    none.simple_pages(0);
    struct Case {
        const char* what;
        std::string pdf;
    };
    const Case cases[] = {
        {"not a PDF", "Just words."},
        {"empty", ""},
        {"no pages", none.build()},
        {"a locked document", pdftest::encrypted(pdftest::text_pages({"Hidden"}), "pw")},
    };
    for (const Case& c : cases) {
        // Reset for each case, so a report made by one input cannot be blamed on the next.
        bool progressed = false;
        richtext::PdfExtractControl control;
        control.progress = [&](int32_t, int32_t) { progressed = true; };
        const richtext::PlainTextResult r = plain(c.pdf, control);
        EXPECT_TRUE(r.text.isEmpty()) << c.what;
        EXPECT_FALSE(r.cancelled) << c.what;
        EXPECT_FALSE(progressed) << c.what;
    }
    // Encrypted with an empty user password: Qt PDF opens it.
    const std::string open = pdftest::encrypted(pdftest::text_pages({"Readable"}), "");
    EXPECT_EQ(plain(open).text.trimmed(), QStringLiteral("Readable"));
}

TEST(PdfPlainText, PageTreesQtPdfNeverSees) {
    PdfBuilder deep, deepest, edge;
    // The depths lie on both sides of the limit: 100 levels pass, 3,000 are refused. At 200,000
    // levels a check that recursed once per level would need as many stack frames, so this case
    // also guards how the tree is walked.
    deep.page_chain(3000);
    deepest.page_chain(200000);
    edge.page_chain(100);
    struct Case {
        const char* what;
        std::string pdf;
        PageTreeVerdict verdict;
    };
    const Case cases[] = {
        {"3,000 levels", deep.build(), PageTreeVerdict::too_deep},
        {"200,000 levels", deepest.build(), PageTreeVerdict::too_deep},
        {"a cycle", pdftest::page_tree_cycle(), PageTreeVerdict::repeated},
        {"100 levels", edge.build(), PageTreeVerdict::ok},
    };
    for (const Case& c : cases) {
        // The time is printed and not asserted, so a slow machine does not fail the test.
        const auto start = std::chrono::steady_clock::now();
        const richtext::PlainTextResult r = plain(c.pdf);
        std::printf("%-16s %6.2f s, %lld characters\n", c.what, seconds_since(start),
                    static_cast<long long>(r.text.size()));
        EXPECT_EQ(r.page_tree, c.verdict) << c.what;
        EXPECT_FALSE(r.cancelled) << c.what;
        // A refused tree has to come with empty text: the verdict alone would not show that the
        // document was kept from being read.
        if (c.verdict != PageTreeVerdict::ok) {
            EXPECT_TRUE(r.text.isEmpty()) << c.what;
        }
    }
}

TEST(PdfPlainText, EncryptedTreesAreCheckedLikePlainOnes) {
    // One page of text; the looping tree lists its top node again below a second node.
    const auto pages = [](bool loop) {
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        // With `loop` set, a walk from the top goes 2, 3, 6 and then 2 again, so object 2 is met
        // twice. /Count stays 1 in both shapes because node 6 declares no pages of its own.
        b.object(2, std::string("<< /Type /Pages /Kids [3 0 R") + (loop ? " 6 0 R" : "") +
                        "] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                    "<< /F1 4 0 R >> >> /Contents 5 0 R >>");
        b.object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        b.stream(5, "", "BT /F1 12 Tf 72 700 Td (Readable) Tj ET");
        if (loop) b.object(6, "<< /Type /Pages /Kids [2 0 R] /Count 0 /Parent 2 0 R >>");
        return b.build();
    };
    struct Case {
        const char* what;
        std::string pdf;
        PageTreeVerdict verdict;
        const char* text;
    };
    // The same two trees go through unencrypted and under both encryptions. The version 3 rows
    // give `encrypted` for the sound tree as well as for the looping one, since the verdict there
    // is reached without looking at the tree.
    const Case cases[] = {
        {"a loop", pages(true), PageTreeVerdict::repeated, ""},
        {"a loop, empty user password", pdftest::encrypted(pages(true), ""),
         PageTreeVerdict::repeated, ""},
        // Our parser cannot decrypt it, so its tree stays unchecked: Qt PDF never sees it.
        {"a loop, version 3", pdftest::encrypted_version_3(pages(true)),
         PageTreeVerdict::encrypted, ""},
        {"sound, version 3", pdftest::encrypted_version_3(pages(false)),
         PageTreeVerdict::encrypted, ""},
        {"sound, empty user password", pdftest::encrypted(pages(false), ""), PageTreeVerdict::ok,
         "Readable"},
        {"sound", pages(false), PageTreeVerdict::ok, "Readable"},
    };
    for (const Case& c : cases) {
        const richtext::PlainTextResult r = plain(c.pdf);
        EXPECT_EQ(r.page_tree, c.verdict) << c.what;
        // The empty string in the refused rows is a check too: no text may come out beside the
        // verdict.
        EXPECT_EQ(r.text.trimmed().toStdString(), c.text) << c.what;
    }
}

// The hostile fixtures of the extraction tests, through Qt PDF: what each does is printed (time
// and outcome); every one must end.
TEST(PdfPlainTextHostile, FixturesOfTheExtractionTests) {
    // Hands the bytes back unchanged. The xref stream case below passes a function that returns
    // the bomb in their place.
    const auto identity = [](const std::string& s) { return s; };
    // 64 MiB: Qt PDF inflates what it is given, at several seconds per 64 MiB.
    const std::string bomb = pdftest::zero_bomb(64 * 1048576ull);
    PdfBuilder content_bomb, array_bomb, parent_cycle;
    content_bomb.simple_pages(1, "/Contents 9 0 R");
    content_bomb.stream(9, "/Filter /FlateDecode", bomb);
    // Both entries name the same stream, so 4 MiB of zeros stored once come to 8 MiB when the
    // page's contents are put together.
    array_bomb.simple_pages(1, "/Contents [9 0 R 9 0 R]");
    array_bomb.stream(9, "/Filter /FlateDecode", pdftest::zero_bomb(4 * 1048576ull));
    // The way down, 1 to 2 to 3, is sound, but the page's /Parent leads to 4, then 5, then 4
    // again. The page has no /MediaBox or /Resources of its own, so a reader that looks for
    // inherited values climbs into that ring.
    parent_cycle.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    parent_cycle.object(2, "<< /Type /Pages /Kids [3 0 R] >>");
    parent_cycle.object(3, "<< /Type /Page /Parent 4 0 R >>");
    parent_cycle.object(4, "<< /Parent 5 0 R >>");
    parent_cycle.object(5, "<< /Parent 4 0 R >>");
    struct Case {
        const char* what;
        std::string pdf;
    };
    const Case cases[] = {
        {"object stream, sound",
         pdftest::object_stream_file("", "3 0 << /Type /Page /MediaBox [0 0 200 100] >>", 4, "",
                                     identity)},
        {"content bomb 64 MiB", content_bomb.build()},
        {"content array 2 x 4 MiB", array_bomb.build()},
        {"object stream bomb 64 MiB",
         pdftest::object_stream_file("/Filter /FlateDecode", bomb, 4, "", identity)},
        {"xref stream bomb 64 MiB",
         pdftest::object_stream_file("", "3 0 << /Type /Page >>", 4, "/Filter /FlateDecode",
                                     [&](const std::string&) { return bomb; })},
        {"parent cycle", parent_cycle.build()},
    };
    for (const Case& c : cases) {
        // Stays 0 when no page was reported, which the printed line then shows.
        int pages = 0;
        richtext::PdfExtractControl control;
        control.progress = [&](int32_t, int32_t total) { pages = total; };
        const auto start = std::chrono::steady_clock::now();
        const richtext::PlainTextResult r = plain(c.pdf, control);
        std::printf("%-26s %6.2f s, page tree %s, %d pages, %lld characters\n", c.what,
                    seconds_since(start), verdict_name(r.page_tree), pages,
                    static_cast<long long>(r.text.size()));
        // The run has no cancel test, so a cancelled result would be wrong for each of these
        // inputs. That the loop gets here at all is the check that the input came to an end.
        EXPECT_FALSE(r.cancelled) << c.what;
    }
}

// The seeds of the PDF fuzz target (damaged directories, odd filters, a content bomb, a cyclic
// and a 2,000-level page tree) through Qt PDF, printed the same way.
TEST(PdfPlainTextHostile, SeedsOfTheFuzzTarget) {
    // The seeds whose tree is refused before any text is read. The keys have to match the seed
    // names: a seed not listed here has its verdict printed but not checked.
    const std::map<std::string, PageTreeVerdict> refused = {
        {"page_tree_cycle", PageTreeVerdict::repeated},
        {"deep_page_tree", PageTreeVerdict::too_deep},
        {"packed_page_tree_cycle", PageTreeVerdict::repeated},
        {"packed_deep_page_tree", PageTreeVerdict::too_deep},
    };
    for (const auto& [name, pdf] : pdftest::hostile_seeds()) {
        const auto start = std::chrono::steady_clock::now();
        const richtext::PlainTextResult r = plain(pdf);
        std::printf("%-20s %6.2f s, page tree %s, %lld characters\n", name.c_str(),
                    seconds_since(start), verdict_name(r.page_tree),
                    static_cast<long long>(r.text.size()));
        EXPECT_FALSE(r.cancelled) << name;
        if (auto it = refused.find(name); it != refused.end()) {
            EXPECT_EQ(r.page_tree, it->second) << name;
            EXPECT_TRUE(r.text.isEmpty()) << name;
        }
    }
}

TEST(PdfPlainTextCorpus, WordsOfRFaqAgainstPdftotext) {
    const std::filesystem::path file =
        std::filesystem::path(QEL_TEST_DATA_CACHE) / "r-doc-pdf" / "R-FAQ.pdf";
    // The pointer is tested first because a std::string must not be built from null. In CI a
    // missing file or tool fails the test, elsewhere it skips it; FAIL returns from the test, so
    // the skip after it is not reached there.
    const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
    if (!std::filesystem::exists(file)) {
        if (ci) FAIL() << file << " is missing: run scripts/fetch-test-data.sh";
        GTEST_SKIP() << "not fetched (scripts/fetch-test-data.sh)";
    }
    // The shell's `command -v` exits with 0 when the tool is on the path; its output is discarded.
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) {
        if (ci) FAIL() << "pdftotext (poppler-utils) is not installed";
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
    // The process id keeps test processes that run at the same time from writing the same file.
    const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                      ("qel-plain-" + std::to_string(::getpid()) + ".txt");
    const std::string command = "pdftotext -enc UTF-8 '" + file.string() + "' '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string theirs_text = read_file(out);
    // Removed before the later assertions, so that one that ends the test early leaves no file
    // behind.
    std::filesystem::remove(out);

    const std::string pdf = read_file(file);
    const richtext::PlainTextResult r = plain(pdf);
    ASSERT_FALSE(r.cancelled);
    const auto ours = word_counts(r.text.toStdString());
    const auto theirs = word_counts(theirs_text);
    int64_t common = 0;
    // The overlap counts repeats: a word found 5 times in our text and 3 times in theirs adds 3. A
    // word missing on either side adds nothing.
    for (const auto& [word, count] : ours) {
        auto it = theirs.find(word);
        if (it != theirs.end()) common += std::min(count, it->second);
    }
    // Recall is the share of pdftotext's words that we have, precision the share of ours that it
    // has: 980 shared words out of 1,000 theirs give a recall of 0.98. Should either text be
    // empty, the division gives 0/0, and the comparison with that NaN fails the test.
    const double recall = static_cast<double>(common) / static_cast<double>(total(theirs));
    const double precision = static_cast<double>(common) / static_cast<double>(total(ours));
    std::printf("R-FAQ: %lld words ours, %lld pdftotext, recall %.3f, precision %.3f\n",
                static_cast<long long>(total(ours)), static_cast<long long>(total(theirs)),
                recall, precision);
    // Both bounds are needed: surplus words would lower only the precision, lost words only the
    // recall.
    EXPECT_GE(recall, 0.98);
    EXPECT_GE(precision, 0.98);
}

TEST(PdfPlainTextThreads, TwoWorkersWhileTheGuiThreadRenders) {
    // The two documents differ in words and page count, so text or state that strayed from one
    // read into the other would change a result.
    const std::string a = pdftest::text_pages({"First worker page", "", "its last page"});
    const std::string b = pdftest::text_pages({"Second worker", "reads these two"});
    // The expected texts are read before the threads start, with nothing else running.
    const QString want_a = plain(a).text, want_b = plain(b).text;
    // Two empty texts would compare equal and let the workers pass without having read anything.
    ASSERT_FALSE(want_a.isEmpty());
    ASSERT_FALSE(want_b.isEmpty());

    constexpr int kReads = 30;
    // Set to the number of workers before they start, so the render loop cannot see 0 too early.
    std::atomic<int> running{2};
    std::atomic<int> wrong{0};
    // std::thread copies its arguments, so the worker takes pointers; what they point to lives
    // until after the joins. Mismatches are counted in an atomic, since both threads may add to
    // it, and judged on the main thread.
    auto worker = [&](const std::string* pdf, const QString* want) {
        for (int i = 0; i < kReads; ++i) {
            if (plain(*pdf).text != *want) ++wrong;
        }
        --running;
    };
    std::thread first(worker, &a, &want_a);
    std::thread second(worker, &b, &want_b);

    // The viewer's side: another document rendered on this (the GUI) thread meanwhile.
    const std::string shown = pdftest::text_pages({"Shown in the viewer", "page two"});
    QByteArray shown_bytes(shown.data(), static_cast<qsizetype>(shown.size()));
    // The buffer reads from `shown_bytes` and the viewer from the buffer. Their order of
    // declaration makes the viewer go first at the end of the scope.
    QBuffer buffer(&shown_bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    QPdfDocument viewer;
    viewer.load(&buffer);
    ASSERT_EQ(viewer.status(), QPdfDocument::Status::Ready);
    int renders = 0;
    // Alternates between the two pages while either worker is still reading, and makes at least
    // ten renders even if both have finished early.
    do {
        const QImage page = viewer.render(renders % 2, QSize(306, 396));
        EXPECT_FALSE(page.isNull());
        ++renders;
        QCoreApplication::processEvents();
    } while (running.load() > 0 || renders < 10);
    first.join();
    second.join();
    std::printf("%d renders on the GUI thread during %d reads\n", renders, 2 * kReads);
    EXPECT_EQ(wrong.load(), 0);
    // After all the parallel reads the viewer's document still gives its own first page.
    EXPECT_EQ(viewer.getAllText(0).text().trimmed(), QStringLiteral("Shown in the viewer"));
}
