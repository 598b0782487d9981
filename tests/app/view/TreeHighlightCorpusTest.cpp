// The tree_highlight stand-in on real files against outside readers: its comment and string spans
// against Pygments on the C++ headers of libstdc++ and on modules of the Python standard library,
// and its fold ranges on C and C++ headers against a python3 bracket script.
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
