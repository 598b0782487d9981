/*
 * Runs the tree_highlight plugin on short hand-written texts and compares its tokens, fold ranges
 * and selection chains with values written out in the tests. The fixture loads the plugin afresh
 * for each test and keeps a pointer obtained from the manager that loaded it. A test opens a
 * SyntaxSession for a language, calls highlight, and may then ask the same session for folds or
 * chains, which refer to the text just highlighted. Two tests go further: one also calls the
 * plugin's C functions with null handles, the other runs a session on each of eight threads that
 * share the loaded plugin.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app/view/SyntaxSession.h"
#include "app/view/SyntaxWorker.h"
#include "editor/PluginManager.h"

namespace qel_app {
namespace {

class TreeHighlightTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so the tests use `plugin` without
    // checking it. The library is looked for beside the test binary, which needs a
    // QCoreApplication to exist already.
    void SetUp() override {
        const std::string dir = QCoreApplication::applicationDirPath().toStdString() + "/plugins";
        ASSERT_NE(plugins.load(dir + "/libtree_highlight.so"), nullptr);
        plugin = plugins.highlighter_for("cpp");
        ASSERT_NE(plugin, nullptr);
    }
    // Gives the texts of the tokens of one class, in the session's order. In the tests below class
    // 1 is a comment, 2 a keyword or similar mark, 4 a string and 5 a number. The base offset is
    // 0, so a token's offset indexes `text` directly.
    std::vector<std::string> spans(const std::string& text, uint32_t kind,
                                   const char* lang = "cpp") {
        auto session = SyntaxSession::create(plugin, lang);
        std::vector<std::string> out;
        for (const EditorToken& t : session->highlight(text, 0, {}))
            if (t.kind == kind) out.push_back(text.substr(t.offset, t.length));
        return out;
    }
    editor::PluginManager plugins;
    const editor::PluginManager::LoadedPlugin* plugin = nullptr;
};

TEST_F(TreeHighlightTest, CommentsAndStrings) {
    // The quotes around x lie inside the line comment and must yield no string token, and the
    // escaped quote must not end the string it stands in. The block comment is one token although
    // it spans two lines.
    const std::string c = "int a = 1; // one \"x\"\n/* two\n */ s = \"a\\\"b\" + 'c';\n";
    EXPECT_EQ(spans(c, 1), (std::vector<std::string>{"// one \"x\"", "/* two\n */"}));
    EXPECT_EQ(spans(c, 4), (std::vector<std::string>{"\"a\\\"b\"", "'c'"}));
    // Only three quotes in a row end this Python string: the line feed and the single quote before
    // b stay inside it, so one token covers both lines.
    const std::string py = "x = '''a\n'b'''  # c\ny = \"d\"\n";
    EXPECT_EQ(spans(py, 1, "py"), std::vector<std::string>{"# c"});
    EXPECT_EQ(spans(py, 4, "py"), (std::vector<std::string>{"'''a\n'b'''", "\"d\""}));
    // `int` is not of class 2, so this text has no token of that class.
    EXPECT_EQ(spans(c, 2), std::vector<std::string>{});
    EXPECT_EQ(spans("return 0x1f;", 5), std::vector<std::string>{"0x1f"});
}

// Prefixes belong to their strings; raw strings end only at their delimiter.
TEST_F(TreeHighlightTest, PrefixedAndRawStrings) {
    // One text, the class to look for and the tokens expected of it, in text order. A field splits
    // an f-string, so f"{x}" is expected as f"{ and }" with x left out. A backslash at the end of
    // a line carries a // comment on to the next line, even with another backslash before it.
    struct Case {
        const char* lang;
        std::string text;
        uint32_t kind;
        std::vector<std::string> want;
    };
    // In the raw string the inner )" lacks the delimiter d, so the token runs on to )d". The
    // quotes in 1'000'000 separate digits: class 4 finds only 'q', and class 5 finds the whole
    // number. Lx is a plain name, so its string starts at the quote, and JavaScript has no L
    // prefix either.
    const std::vector<Case> cases = {
        {"cpp", "a = L'\\\\' + u8\"x\" + U'y';", 4, {"L'\\\\'", "u8\"x\"", "U'y'"}},
        {"cpp", "R\"d(a \")\" b)d\" c", 4, {"R\"d(a \")\" b)d\""}},
        {"cpp", "n = 1'000'000; s = 'q';", 4, {"'q'"}},
        {"cpp", "n = 1'000'000;", 5, {"1'000'000"}},
        {"cpp", "x</* a */b", 1, {"/* a */"}},
        {"cpp", "// a \\\n b\nc // d\\\\\n e\n", 1, {"// a \\\n b", "// d\\\\\n e"}},
        {"cpp", "Lx\"s\" `t`", 4, {"\"s\""}},
        {"py",
         "rb'\\\\' + f\"{x}\" + Rb\"\"\"y\"\"\"",
         4,
         {"rb'\\\\'", "f\"{", "}\"", "Rb\"\"\"y\"\"\""}},
        {"py", "f'{a + 1:>{w}}'", 5, {"1"}},
        {"py", "print(b)", 4, {}},
        {"js", "s = `a\nb` + L'x'", 4, {"`a\nb`", "'x'"}},
    };
    for (const Case& c : cases) EXPECT_EQ(spans(c.text, c.kind, c.lang), c.want) << c.text;
}

// Words and marks each language colours, per class: C++ declarations and preprocessor lines,
// JSON keys and numbers, Markdown markup, and the other languages' common tokens.
TEST_F(TreeHighlightTest, LanguageTokens) {
    struct Case {
        const char* lang;
        std::string text;
        uint32_t kind;
        std::vector<std::string> want;
    };
    // Some texts come back with another class, to show how the classes share a line. A JSON key
    // has class 2 like true and null, while the value "s" does not; a quoted YAML key stays a
    // string. HTML marks the bare tag name, so one p element gives p twice, but XML takes the
    // bracket in, as in <a.
    const std::vector<Case> cases = {
        {"cpp",
         "template <typename T> class A : public B {\n  explicit A();\n private:\n};",
         2,
         {"template", "typename", "class", "public", "explicit", "private"}},
        {"cpp",
         "#include <vector> // v\n#define X(a) ((a) + 1) /* c */\n",
         2,
         {"#include", "#define X(a) ((a) + 1)"}},
        {"cpp", "#include <vector> // v\n#define X(a) ((a) + 1) /* c */\n", 1, {"// v", "/* c */"}},
        {"cpp", "#include \"a.h\"\n", 4, {"\"a.h\""}},
        {"c", "#if 0\nint x;\n#endif\nint y;\n", 1, {"int x;"}},
        {"c", "x = -1.5e-3 + 0x1p-2 + .5;", 5, {"-1.5e-3", "0x1p-2", ".5"}},
        {"json", "{\"a\": -1.5e-3, \"b\": [true, null, \"s\"]}", 5, {"-1.5e-3"}},
        {"json",
         "{\"a\": -1.5e-3, \"b\": [true, null, \"s\"]}",
         2,
         {"\"a\"", "\"b\"", "true", "null"}},
        {"md",
         "# Title\n\nSome *em*, **strong** and `code`.\n\nUnder\n-----\n",
         10,
         {"# Title", "Under", "-----"}},
        {"md", "Some *em*, **strong** and `code`.\n", 12, {"*em*"}},
        {"md", "Some *em*, **strong** and `code`.\n", 13, {"**strong**"}},
        {"md", "a `code` b\n```\nx y\n```\n", 14, {"`code`", "```", "x y", "```"}},
        {"md", "```py\nx = 1\n```\n", 5, {"1"}},
        {"md", "- [a](http://b) and 1. c\n", 11, {"a", "http://b"}},
        {"yaml", "key: 'v' # c\nlist:\n  - 3\n\"q\": x\n", 2, {"key", "list"}},
        {"yaml", "key: 'v' # c\nlist:\n  - 3\n\"q\": x\n", 4, {"'v'", "\"q\""}},
        {"html", "<p class=\"x\">a &amp; b</p>", 2, {"p", "p"}},
        {"html", "<p class=\"x\">a &amp; b</p>", 8, {"class"}},
        {"html", "<script>var a = 1;</script>", 2, {"script", "var", "script"}},
        {"xml",
         "<?xml version=\"1.0\"?>\n<a b=\"1\"/>",
         2,
         {"<?xml version=\"1.0\"?>", "<a", "/>"}},
        {"sh",
         "if [ -n \"$X\" ]; then echo ${Y:-z} $(pwd); fi # c",
         2,
         {"if", "then", ":-", "$(", ")", "fi"}},
        {"sh", "if [ -n \"$X\" ]; then echo ${Y:-z} $(pwd); fi # c", 1, {"# c"}},
        {"cmake", "if(WIN32)\n  set(A \"${B}\" [[c]]) # d\nendif()\n", 7, {"if", "set", "endif"}},
        {"cmake", "if(WIN32)\n  set(A \"${B}\" [[c]]) # d\nendif()\n", 4, {"\"${B}\"", "[[c]]"}},
        {"js", "const r = /a\\/b/g; let s = `x${y}z` / 2;", 4, {"/a\\/b/g", "`x", "z`"}},
    };
    // Whole lists are compared, so a token too many fails as well as a missing one. The slash
    // before 2 follows a template string and must divide, not open a regular expression, and the
    // line under #if 0 must come back as one comment.
    for (const Case& c : cases) EXPECT_EQ(spans(c.text, c.kind, c.lang), c.want) << c.text;
}

// Fold ranges per language: brackets, indentation, elements and Markdown sections.
TEST_F(TreeHighlightTest, FoldsPerLanguage) {
    using Lines = std::vector<std::pair<uint64_t, uint64_t>>;
    // Lines count from 0 and both ends belong to the fold. In the C row the macro's braces give 0
    // to 1 and those of f give 2 to 4; pairs that close on their own line give nothing.
    struct Case {
        const char* lang;
        std::string text;
        Lines want;
    };
    const std::vector<Case> cases = {
        {"c", "#define M(a) { \\\n  a; }\nvoid f() {\n  g();\n}\n", {{0, 1}, {2, 4}}},
        {"js", "function f() {\n  return [\n    1,\n  ];\n}\n", {{0, 4}, {1, 3}}},
        {"json", "{\n  \"a\": [\n    1\n  ]\n}\n", {{0, 4}, {1, 3}}},
        {"yaml", "a:\n  b: 1\n  c:\n    - x\n    - y\nd: 2\n", {{0, 4}, {2, 4}}},
        {"html", "<html>\n<body>\n<p>x</p>\n<br>\n</body>\n</html>\n", {{0, 5}, {1, 4}}},
        {"xml", "<a>\n  <b/>\n  <c>\n    t\n  </c>\n</a>\n", {{0, 5}, {2, 4}}},
        {"md", "# A\ntext\n## B\nmore\n\n# C\nend\n", {{0, 4}, {2, 4}, {5, 6}}},
        {"sh", "f() {\n  echo \"$(\n  pwd)\"\n}\n", {{0, 3}}},
        {"cmake", "set(A\n  b)\nif(X)\nendif()\n", {{0, 1}}},
    };
    for (const Case& c : cases) {
        auto session = SyntaxSession::create(plugin, c.lang);
        // fold_ranges takes no text of its own and works on what this session has highlighted, so
        // this call has to come first.
        session->highlight(c.text, 0, {});
        const auto folds = session->fold_ranges();
        ASSERT_TRUE(folds) << c.text;
        Lines got;
        for (const SyntaxFold& f : *folds) got.emplace_back(f.start_line, f.end_line);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want) << c.lang << ": " << c.text;
    }
}

// Unclosed constructs, NUL bytes and nesting end every scan with ordered tokens inside the text;
// a NUL inside a YAML flow collection once stopped the scan from moving on.
TEST_F(TreeHighlightTest, EveryLanguageEndsOnOddText) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL: built from a plain literal, the first string would stop after
    // {:[a. The other two open constructs of several languages without closing them, so the
    // scanners meet foreign and unfinished input.
    const std::vector<std::string> texts = {
        "{:[a\0b, \"c\n- \'d\n"s,
        "```py\nf'{x:{y}}'\n<script>`${a}`#if 0\n#el\n$(( $( ${a:-\"$(b\"",
        "[[[ <a b=\"c <!-- #[[ \"\"\" /* ` R\"x( <<EOF\n",
    };
    for (const char* lang :
         {"c", "cpp", "js", "json", "py", "sh", "cmake", "html", "xml", "yaml", "md"}) {
        for (const std::string& text : texts) {
            auto session = SyntaxSession::create(plugin, lang);
            // End of the previous token. The next offset must be at or past it, which rules out
            // overlap as well as disorder. Since it grows with each token, one check against the
            // text's size after the loop is enough.
            uint64_t end = 0;
            for (const EditorToken& t : session->highlight(text, 0, {})) {
                EXPECT_GE(t.offset, end) << lang;
                EXPECT_GT(t.length, 0u) << lang;
                end = t.offset + t.length;
            }
            EXPECT_LE(end, text.size()) << lang;
            EXPECT_TRUE(session->fold_ranges()) << lang;
        }
    }
}

TEST_F(TreeHighlightTest, FoldsAndChains) {
    auto session = SyntaxSession::create(plugin, "cpp");
    const std::string text = "f(a) {\n  g(\"x y\");\n  /* { */\n}\n";
    // The text is placed at byte 100 of a larger document. Chain offsets come back with that base
    // added, while fold lines count from the start of the text.
    ASSERT_FALSE(session->highlight(text, 100, {}).empty());
    const auto folds = session->fold_ranges();
    ASSERT_TRUE(folds);
    ASSERT_EQ(folds->size(), 1u);  // the brace in the comment does not count
    EXPECT_EQ((*folds)[0].start_line, 0u);
    EXPECT_EQ((*folds)[0].end_line, 3u);
    // The x is at 12 in the text, so the position is 113, just behind the x and before the space.
    // The chain grows from the word x (112 to 113) to the string with its quotes (111 to 116) and
    // then to the bracketed argument (110 to 117).
    const uint64_t at = 100 + text.find("x y") + 1;  // inside "x y"
    const auto chains = session->selection_chains({at}, 8);
    ASSERT_EQ(chains.size(), 1u);
    const auto& c = chains[0];
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(text.substr(c[0].first - 100, c[0].second - c[0].first), "x");
    EXPECT_EQ(text.substr(c[1].first - 100, c[1].second - c[1].first), "\"x y\"");
    EXPECT_EQ(text.substr(c[2].first - 100, c[2].second - c[2].first), "(\"x y\")");
    // Each range must contain the one before it and be longer, so that every step outward selects
    // something new.
    for (std::size_t i = 1; i < c.size(); ++i) {
        EXPECT_LE(c[i].first, c[i - 1].first);
        EXPECT_GE(c[i].second, c[i - 1].second);
        EXPECT_GT(c[i].second - c[i].first, c[i - 1].second - c[i - 1].first);
    }
}

TEST_F(TreeHighlightTest, PythonIndentationFolds) {
    auto session = SyntaxSession::create(plugin, "py");
    ASSERT_FALSE(
        session->highlight("def f():\n    if x:\n        y()\n\n    z()\nw\n", 0, {}).empty());
    std::vector<std::pair<uint64_t, uint64_t>> lines;
    const auto folds = session->fold_ranges();
    ASSERT_TRUE(folds);
    for (const SyntaxFold& f : *folds) lines.emplace_back(f.start_line, f.end_line);
    EXPECT_EQ(lines, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 4}, {1, 2}}));
}

TEST_F(TreeHighlightTest, NullHandlesAndCancel) {
    const EditorPluginInfo& p = *plugin->info;
    EditorToken* tokens = nullptr;
    uint64_t count = 0;
    // Failure is a nonzero return. `tokens` starts as null so that the next check can tell whether
    // the failed call wrote to it.
    EXPECT_NE(p.highlight(nullptr, "x", 1, 0, nullptr, nullptr, &tokens, &count), 0);
    EXPECT_EQ(tokens, nullptr);
    EditorSyntaxNode* nodes = nullptr;
    EXPECT_NE(p.syntax_folds(nullptr, &nodes, &count), 0);
    p.highlight_destroy(nullptr);
    auto session = SyntaxSession::create(plugin, "cpp");
    const std::string big(200 * 1024, 'a');
    // The callback asks for a stop whenever it is polled, and the result must then be empty.
    EXPECT_TRUE(session->highlight(big, 0, [] { return true; }).empty());
}

TEST_F(TreeHighlightTest, SessionsOnEightThreads) {
    // Text i starts with i + 1 line feeds, so its comment begins at offset i + 1, and its string
    // holds 5000 * (i + 1) letters. No two texts share these offsets, so a mix-up between sessions
    // would show.
    std::vector<std::string> texts;
    for (int i = 0; i < 8; ++i)
        texts.push_back(std::string(static_cast<std::size_t>(i + 1), '\n') + "/* " +
                        std::to_string(i) + " */ x(\"" + std::string(5000 * (i + 1), 'q') +
                        "\");\n");
    // `together` gets its eight slots before the threads start. Each thread writes its own slot
    // only, so no lock is needed.
    std::vector<std::vector<EditorToken>> alone, together(8);
    for (const std::string& t : texts)
        alone.push_back(SyntaxSession::create(plugin, "cpp")->highlight(t, 0, {}));
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            auto s = SyntaxSession::create(plugin, "cpp");
            // One session is used 20 times over and the last result is kept, so leftovers of
            // earlier runs would show up in it.
            for (int k = 0; k < 20; ++k) together[i] = s->highlight(texts[i], 0, {});
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(alone[i].size(), together[i].size());
        for (std::size_t k = 0; k < alone[i].size(); ++k) {
            EXPECT_EQ(alone[i][k].offset, together[i][k].offset);
            EXPECT_EQ(alone[i][k].kind, together[i][k].kind);
        }
    }
}

}  // namespace
}  // namespace qel_app
