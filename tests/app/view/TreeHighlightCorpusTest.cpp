// The tree_highlight stand-in on real files against outside readers: its comment and string spans
// against Pygments on the C++ headers of libstdc++ and on modules of the Python standard library,
// the share of Pygments' tokens it gives the same class in each language it knows, and its fold
// ranges on C and C++ headers against a python3 bracket script.
//
// Known differences, left out of the comparison by pygments_spans.py (about 3% of the spans):
// - preprocessor lines and "#if 0" blocks: Pygments reads a directive's strings as part of it
//   and a disabled block as one comment;
// - lines where Pygments reports an error: it reads no char literal beyond one character or a
//   short escape, such as u'\u2028';
// - Python f-strings: Pygments splits their fields into code tokens.
// Raw strings (C++ R"d(...)d", Python r'...') and string prefixes agree and are compared.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/view/SyntaxSession.h"
#include "editor/PluginManager.h"
#include "tests/editor/OutsideTool.h"

namespace qel_app {
namespace {

namespace fs = std::filesystem;

const char* const kPython = "/usr/bin/python3";  // Debian's modules load only in its own python

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every n-th regular file under a folder (or of its top level), in name order.
std::vector<fs::path> every_nth(const fs::path& root, std::size_t n, bool recursive,
                                const std::string& extension = {}) {
    std::vector<fs::path> all;
    std::error_code ec;
    auto take = [&](const fs::directory_entry& e) {
        if (e.is_regular_file() && (extension.empty() || e.path().extension() == extension))
            all.push_back(e.path());
    };
    if (recursive) {
        for (const auto& e : fs::recursive_directory_iterator(root, ec)) take(e);
    } else {
        for (const auto& e : fs::directory_iterator(root, ec)) take(e);
    }
    std::sort(all.begin(), all.end());
    std::vector<fs::path> out;
    for (std::size_t i = 0; i < all.size(); i += n) out.push_back(all[i]);
    return out;
}

// Lines of a python3 script's output, split at spaces.
std::vector<std::vector<std::string>> run_script(const char* script, QStringList args,
                                                 const std::vector<fs::path>& files) {
    args.prepend(QString::fromUtf8(QEL_TEST_DATA "/../app/view/") + script);
    for (const fs::path& f : files) args << QString::fromStdString(f.string());
    QProcess python;
    python.start(kPython, args);
    std::vector<std::vector<std::string>> lines;
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        ADD_FAILURE() << script << ": " << python.readAllStandardError().toStdString();
        return lines;
    }
    std::istringstream in(python.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        lines.emplace_back(std::istream_iterator<std::string>(words),
                           std::istream_iterator<std::string>());
    }
    return lines;
}

struct Span {
    char kind;  // 'c' comment, 's' string
    std::uint64_t start, end;
    bool operator==(const Span&) const = default;
};

class TreeHighlightCorpus : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string dir = QCoreApplication::applicationDirPath().toStdString() + "/plugins";
        ASSERT_NE(plugins.load(dir + "/libtree_highlight.so"), nullptr);
        plugin = plugins.highlighter_for("cpp");
        ASSERT_NE(plugin, nullptr);
    }

    // The stand-in's comment (1) and string (4) tokens, merged where they touch.
    std::vector<Span> spans_of(const std::string& text, const char* language) const {
        std::vector<Span> out;
        for (const EditorToken& t :
             SyntaxSession::create(plugin, language)->highlight(text, 0, {})) {
            if (t.kind != 1 && t.kind != 4) continue;
            const char kind = t.kind == 1 ? 'c' : 's';
            if (!out.empty() && out.back().kind == kind && out.back().end == t.offset)
                out.back().end = t.offset + t.length;
            else
                out.push_back({kind, t.offset, t.offset + t.length});
        }
        return out;
    }

    // Compares the spans of each file with Pygments' outside the regions where they are known to
    // differ; returns the number of spans compared.
    std::size_t compare_with_pygments(const char* language, const std::vector<fs::path>& files) {
        std::vector<std::vector<Span>> expected(files.size());
        std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> ignored(files.size());
        for (const auto& w : run_script("pygments_spans.py", {language}, files)) {
            if (w.size() != 4) continue;
            const std::size_t file = std::stoul(w[0]);
            const std::uint64_t a = std::stoull(w[2]), b = std::stoull(w[3]);
            if (w[1] == "x")
                ignored.at(file).emplace_back(a, b);
            else
                expected.at(file).push_back({w[1][0], a, b});
        }
        std::size_t compared = 0;
        int failures = 0;
        for (std::size_t f = 0; f < files.size() && failures < 5; ++f) {
            const std::string text = read_bytes(files[f]);
            auto outside = [&](std::vector<Span> spans) {
                std::erase_if(spans, [&](const Span& s) {
                    return std::any_of(ignored[f].begin(), ignored[f].end(), [&](const auto& x) {
                        return x.first < s.end && s.start < x.second;
                    });
                });
                return spans;
            };
            const std::vector<Span> want = outside(expected[f]);
            const std::vector<Span> got = outside(spans_of(text, language));
            compared += want.size();
            if (want == got) continue;
            ++failures;
            std::size_t i = 0;
            while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
            auto show = [&](const std::vector<Span>& v) {
                if (i >= v.size()) return std::string("(none)");
                return std::string(1, v[i].kind) + " " + std::to_string(v[i].start) + " " +
                       text.substr(v[i].start, std::min<std::uint64_t>(v[i].end - v[i].start, 60));
            };
            ADD_FAILURE() << files[f] << "\n  pygments: " << show(want)
                          << "\n  stand-in: " << show(got);
        }
        return compared;
    }

    editor::PluginManager plugins;
    const editor::PluginManager::LoadedPlugin* plugin = nullptr;
};

// The Pygments letter of each of the stand-in's syntax classes (pygments_classes.py names them).
char letter_of(std::uint32_t kind) {
    static const char kLetters[] = "icktsnoiiohlegqh";
    static_assert(sizeof(kLetters) == 16 + 1);
    return kind < 16 ? kLetters[kind] : 'i';
}

struct Corpus {
    const char* name;
    const char* extension;  // the language the stand-in is asked for
    const char* lexer;      // Pygments' name for it
    double floor;           // share of Pygments' tokens whose class the stand-in gives too
    std::vector<fs::path> (*files)();
};

// Test names and failures show the language, not the record's bytes.
void PrintTo(const Corpus& corpus, std::ostream* out) {
    *out << corpus.name;
}

const fs::path kCache = QEL_TEST_DATA_CACHE;
const fs::path kLinux = kCache / "linux-source-6.1/tree/linux-source-6.1";
const fs::path kGo = kCache / "golang-1.19-src";

template <typename... Lists>
std::vector<fs::path> joined(Lists... lists) {
    std::vector<fs::path> out;
    (out.insert(out.end(), lists.begin(), lists.end()), ...);
    return out;
}

// Floors sit a little under what the stand-in reaches (0.996 to 1 for most languages). CMake's
// is lower: Debian's Pygments ends a quoted argument at an escaped quote ("a\"b"), which CMake
// and the stand-in do not, so the rest of such a file differs (it reaches 0.98).
const Corpus kCorpora[] = {
    {"C", "c", "c", 0.99, [] { return every_nth(kLinux / "kernel", 12, false, ".c"); }},
    {"Cpp", "cpp", "cpp", 0.99, [] { return every_nth("/usr/include/c++/12/bits", 8, false); }},
    {"Python", "py", "python", 0.99,
     [] { return every_nth("/usr/lib/python3.11", 8, false, ".py"); }},
    {"Json", "json", "json", 0.99,
     [] {
         return joined(every_nth(kLinux / "tools/perf/pmu-events/arch/x86/skylake", 3, false),
                       every_nth(kGo / "test2json", 1, false, ".json"));
     }},
    {"Markdown", "md", "markdown", 0.99, [] { return every_nth(kGo / "markdown", 1, false); }},
    {"Shell", "sh", "bash", 0.99,
     [] { return every_nth(kLinux / "tools/testing/selftests/net", 6, false, ".sh"); }},
    {"CMake", "cmake", "cmake", 0.97,
     [] { return every_nth("/usr/share/cmake-3.25/Modules", 12, false, ".cmake"); }},
    {"Html", "html", "html", 0.99,
     [] { return every_nth(kCache / "debian-handbook/en-US", 12, false, ".html"); }},
    {"Xml", "svg", "xml", 0.99,
     [] { return every_nth(kCache / "adwaita-icon-theme/Adwaita/scalable", 4, true, ".svg"); }},
    {"JavaScript", "js", "javascript", 0.99,
     [] { return every_nth(kGo / "javascript", 1, false); }},
    {"Yaml", "yaml", "yaml", 0.99,
     [] { return every_nth(kLinux / "Documentation/devicetree/bindings", 60, true, ".yaml"); }},
};

class TreeHighlightAgreement : public TreeHighlightCorpus,
                               public ::testing::WithParamInterface<Corpus> {};

// Per Pygments token with more than white space: the stand-in agrees when every byte of the token
// that is not white space has a class of the token's letter.
TEST_P(TreeHighlightAgreement, SharesTheClassesOfPygmentsTokens) {
    const Corpus& corpus = GetParam();
    const std::vector<fs::path> files = corpus.files();
    if (files.empty()) {
        if (editor::test::need_data()) FAIL() << "run scripts/fetch-test-data.sh";
        GTEST_SKIP() << "no " << corpus.name << " files: run scripts/fetch-test-data.sh";
    }
    std::vector<std::string> texts, ours;
    for (const fs::path& f : files) {
        texts.push_back(read_bytes(f));
        std::string letters(texts.back().size(), 'i');
        for (const EditorToken& t :
             SyntaxSession::create(plugin, corpus.extension)->highlight(texts.back(), 0, {}))
            std::fill_n(letters.begin() + static_cast<std::ptrdiff_t>(t.offset), t.length,
                        letter_of(t.kind));
        ours.push_back(std::move(letters));
    }
    std::size_t tokens = 0, same = 0;
    std::map<std::string, std::size_t> misses;  // "pygments>ours" letters, for the message
    for (const auto& w : run_script("pygments_classes.py", {corpus.lexer}, files)) {
        if (w.size() != 4) continue;
        const std::size_t f = std::stoul(w[0]);
        const std::uint64_t a = std::stoull(w[2]), b = std::stoull(w[3]);
        const std::string& text = texts.at(f);
        char differs = 0;
        for (std::uint64_t k = a; k < b && k < text.size() && differs == 0; ++k)
            if (std::isspace(static_cast<unsigned char>(text[k])) == 0 && ours[f][k] != w[1][0])
                differs = ours[f][k];
        ++tokens;
        if (differs == 0)
            ++same;
        else
            ++misses[w[1] + ">" + differs];
    }
    ASSERT_GT(tokens, 2000u) << corpus.name;
    const double share = static_cast<double>(same) / static_cast<double>(tokens);
    std::ostringstream top;
    std::vector<std::pair<std::size_t, std::string>> sorted;
    for (const auto& [k, v] : misses) sorted.emplace_back(v, k);
    std::sort(sorted.rbegin(), sorted.rend());
    for (std::size_t i = 0; i < sorted.size() && i < 6; ++i)
        top << " " << sorted[i].second << ":" << sorted[i].first;
    std::printf("%s: %zu files, %zu tokens, share %.4f;%s\n", corpus.name, files.size(), tokens,
                share, top.str().c_str());
    EXPECT_GE(share, corpus.floor) << corpus.name << ", most missed:" << top.str();
}

INSTANTIATE_TEST_SUITE_P(Languages, TreeHighlightAgreement, ::testing::ValuesIn(kCorpora),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TreeHighlightCorpus, CommentsAndStringsAgreeWithPygmentsOnCppHeaders) {
    const auto files = every_nth("/usr/include/c++/12", 6, true);
    ASSERT_GT(files.size(), 100u) << "libstdc++-12-dev";
    EXPECT_GT(compare_with_pygments("cpp", files), 5000u);
}

TEST_F(TreeHighlightCorpus, CommentsAndStringsAgreeWithPygmentsOnPythonModules) {
    const auto files = every_nth("/usr/lib/python3.11", 3, false, ".py");
    ASSERT_GT(files.size(), 40u) << "libpython3.11-stdlib";
    EXPECT_GT(compare_with_pygments("py", files), 5000u);
}

TEST_F(TreeHighlightCorpus, FoldsAreTheLineSpanningBracketPairs) {
    auto files = every_nth("/usr/include/c++/12/bits", 3, false);
    const auto c_headers = every_nth("/usr/include", 4, false, ".h");
    files.insert(files.end(), c_headers.begin(), c_headers.end());
    ASSERT_GT(files.size(), 80u) << "libstdc++-12-dev, libc6-dev";
    std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> expected(files.size());
    for (const auto& w : run_script("c_folds.py", {}, files))
        if (w.size() == 3)
            expected.at(std::stoul(w[0])).emplace_back(std::stoull(w[1]), std::stoull(w[2]));
    std::size_t compared = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        auto session = SyntaxSession::create(plugin, "cpp");
        session->highlight(read_bytes(files[f]), 0, {});
        const auto folds = session->fold_ranges();
        ASSERT_TRUE(folds) << files[f];
        std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
        for (const SyntaxFold& fold : *folds) got.emplace_back(fold.start_line, fold.end_line);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected[f]) << files[f];
        compared += got.size();
    }
    EXPECT_GT(compared, 3000u);
}

}  // namespace
}  // namespace qel_app
