/*
 * Runs Python's csv splitter once over a corpus of real files and checks that the plug-in's
 * delimiter tokens cut the same lines into the same fields. The script prints one line per
 * compared record: the file's index, the line's index, then the fields in hex. Each file is
 * highlighted up front, and its text, line starts and tokens are kept under that same index. The
 * comparison walks the tokens of a file with a cursor that only moves forward, so the script's
 * lines must come in rising order within each file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "editor/PluginManager.h"

namespace {

using editor::PluginManager;
namespace fs = std::filesystem;

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string from_hex(const std::string& hex) {
    // The fields are separated by blanks, so an empty one needs a visible mark. Otherwise "612c"
    // becomes "a,", two digits to a byte.
    if (hex == "-") return {};
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A field as it stands in the file, read the way a CSV reader reads a well-formed one.
std::string unquote(std::string piece) {
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (piece.size() >= 2 && piece.front() == '"' && piece.back() == '"') {
        std::string out;
        // Both outer quotes are left out, and a doubled quote is added once and then skipped:
        // "a""b" with its quotes gives a"b.
        for (size_t i = 1; i + 1 < piece.size(); ++i) {
            out.push_back(piece[i]);
            if (piece[i] == '"' && piece[i + 1] == '"') ++i;
        }
        return out;
    }
    return piece;
}

// The fetched packages' folder (scripts/fetch-test-data.sh).
fs::path test_data_cache() {
    const char* env = std::getenv("QEL_TEST_DATA_CACHE");
    // A variable that is set but empty counts as unset, and the path fixed at build time is used.
    return env != nullptr && *env != '\0' ? fs::path(env) : fs::path(QEL_TEST_DATA_CACHE);
}

// The csv crate's sample data, csv-spectrum's cases and go's juju.tsv; empty when not fetched.
std::vector<fs::path> corpus() {
    const fs::path cache = test_data_cache();
    const std::vector<fs::path> needed = {cache / "librust-csv-dev/data",
                                          cache / "csv-spectrum/csvs",
                                          cache / "golang-1.19-src/juju.tsv"};
    // All or nothing: one missing package empties the whole corpus, so a partial download never
    // passes as a full run.
    for (const fs::path& p : needed)
        if (!fs::exists(p)) return {};
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::path& root : {needed[0], needed[1]}) {
        std::vector<fs::path> found;
        // With the error code overloads a folder that cannot be read ends the walk instead of
        // throwing.
        for (auto it = fs::recursive_directory_iterator(root, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!ec && it->path().extension() == ".csv") found.push_back(it->path());
        }
        // Directory order is unspecified; sorting keeps the file indexes the same from run to run.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    files.push_back(needed[2]);
    return files;
}

// Where python's csv module splits fields, the plug-in puts its delimiter tokens.
TEST(CodecCsv, DelimitersSitWherePythonSplitsTheFields) {
    PluginManager manager;
    const auto* plugin = manager.load(fs::path(QEL_PLUGIN_DIR) / "libcodec_csv.so");
    ASSERT_NE(plugin, nullptr);
    const EditorPluginInfo& info = *plugin->info;
    const std::vector<fs::path> files = corpus();
    if (files.empty()) {
        // On CI missing data is a failure, since a skip there would go unnoticed; elsewhere the
        // test is skipped.
        if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true")
            FAIL() << "missing test data under " << test_data_cache();
        GTEST_SKIP() << "run scripts/fetch-test-data.sh (librust-csv-dev, csv-spectrum, "
                        "golang-1.19-src)";
    }
    std::string command = std::string("/usr/bin/python3 ") + QEL_CSV_SPLIT_SCRIPT;
    // The order of the arguments is what ties the indexes in the script's output to `files`.
    for (const fs::path& file : files) command += " '" + file.string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string expected;
    char chunk[65536];
    // The output is read to its end before `pclose`, which waits for the child; a child still
    // writing could not finish cleanly.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) expected.append(chunk, n);
    ASSERT_EQ(pclose(pipe), 0);

    struct Split {
        std::string text;
        std::vector<size_t> line_starts;
        std::vector<EditorToken> tokens;
    };
    std::vector<Split> splits;
    for (const fs::path& file : files) {
        Split s{bytes_of(file), {0}, {}};
        for (size_t i = 0; i < s.text.size(); ++i)
            if (s.text[i] == '\n') s.line_starts.push_back(i + 1);
        void* session = info.highlight_create("csv");
        EditorToken* tokens = nullptr;
        uint64_t count = 0;
        ASSERT_EQ(info.highlight(session, s.text.data(), s.text.size(), 0, nullptr, nullptr,
                                 &tokens, &count),
                  EDITOR_OK);
        // Copied because the plug-in's array is freed on the next line.
        s.tokens.assign(tokens, tokens + count);
        info.highlight_free(tokens);
        info.highlight_destroy(session);
        splits.push_back(std::move(s));
    }

    std::istringstream lines(expected);
    std::string record;
    size_t checked = 0;
    std::vector<size_t> next_token(files.size(), 0);
    std::vector<size_t> checked_in(files.size(), 0);
    while (std::getline(lines, record)) {
        std::istringstream fields_in(record);
        size_t file = 0;
        size_t line = 0;
        fields_in >> file >> line;
        std::vector<std::string> fields;
        for (std::string hex; fields_in >> hex;) fields.push_back(from_hex(hex));
        // `at` throws on an index out of range, so output that does not fit the files fails here
        // instead of reading past the end.
        Split& s = splits.at(file);
        const size_t start = s.line_starts.at(line);
        size_t end = line + 1 < s.line_starts.size() ? s.line_starts[line + 1] - 1 : s.text.size();
        if (end > start && s.text[end - 1] == '\r') --end;

        std::vector<std::string> pieces;
        size_t piece_start = start;
        // A reference, so the next record of this file goes on where this one stopped.
        size_t& t = next_token[file];
        while (t < s.tokens.size() && s.tokens[t].offset < start) ++t;
        for (; t < s.tokens.size() && s.tokens[t].offset < end; ++t) {
            const EditorToken& token = s.tokens[t];
            if (line == 0) {
                EXPECT_TRUE(token.kind == 15 || token.kind == 9) << files[file] << " line 0";
            }
            if (token.kind != 9) continue;
            // A piece runs from after the previous delimiter up to this one. "a,,b" has delimiters
            // at 1 and 2, which gives "a" and an empty piece here, and "b" after the loop.
            pieces.push_back(unquote(s.text.substr(piece_start, token.offset - piece_start)));
            piece_start = token.offset + 1;
        }
        // An empty line gives no piece at all, while "a," still gets its empty last field.
        if (end > start || !pieces.empty()) {
            pieces.push_back(unquote(s.text.substr(piece_start, end - piece_start)));
        }
        // Backslash escapes (strange.csv) are not the quoting that unquote reads: compare only
        // where the fields were cut there.
        if (s.text.substr(start, end - start).find('\\') != std::string::npos) {
            EXPECT_EQ(pieces.size(), fields.size()) << files[file] << " line " << line;
        } else {
            EXPECT_EQ(pieces, fields) << files[file] << " line " << line;
        }
        ++checked;
        ++checked_in[file];
    }
    // Guards against passing with little or nothing compared, as when the script prints no
    // records.
    EXPECT_GT(checked, 10000u);
    for (size_t f = 0; f < files.size(); ++f)
        if (files[f].parent_path().filename() == "csvs") {
            EXPECT_GT(checked_in[f], 0u) << files[f] << " was not compared";
        }
}

}  // namespace
