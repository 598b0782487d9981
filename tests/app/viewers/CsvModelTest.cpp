// The table model's rules as case tables, and its splitting against python's csv module on the
// csv crate's sample data and csv-spectrum (scripts/fetch-test-data.sh).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/viewers/CsvModel.h"
#include "editor/Document.h"

using namespace qel_app;

namespace {

namespace fs = std::filesystem;

using Fields = std::vector<std::string>;

// A document holding the text's own bytes, line breaks included, as a mapped file is held.
std::unique_ptr<editor::Document> doc_of(const std::string& text) {
    auto doc = std::make_unique<editor::Document>();
    if (text.empty()) return doc;
    const fs::path path = fs::temp_directory_path() / ("qel-csv-model-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    editor::DocumentOpenLimits raw;
    raw.map_bytes = 1;
    raw.always_map_bytes = 1;
    EXPECT_EQ(doc->open(path, std::nullopt, raw), 0);
    fs::remove(path);  // the mapping keeps the bytes
    return doc;
}

std::vector<Fields> all_rows(const CsvModel& m) {
    std::vector<Fields> rows;
    for (int r = 0; r < m.row_count(); ++r) rows.push_back(m.row_fields(r));
    return rows;
}

TEST(CsvModel, RowsDelimiterAndColumns) {
    struct Case {
        const char* name;
        std::string text;
        const char* extension;
        char delimiter;
        int columns;
        std::vector<Fields> rows;
    };
    const Case cases[] = {
        {"empty", "", "csv", ',', 0, {}},
        {"no final feed", "a,b", "csv", ',', 2, {{"a", "b"}}},
        {"one final feed", "a,b\n", "csv", ',', 2, {{"a", "b"}}},
        {"two final feeds", "a,b\n\n", "csv", ',', 2, {{"a", "b"}, {""}}},
        {"semicolons sniffed", "a;b;c\n1;2;3\n", "csv", ';', 3, {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"tsv keeps the tab", "a;b;c\n1;2;3\n", "tsv", '\t', 1, {{"a;b;c"}, {"1;2;3"}}},
        {"tab extension", "a\tb\n", "tab", '\t', 2, {{"a", "b"}}},
        {"tie keeps the comma", "a,b;c,d;e\n", "csv", ',', 3, {{"a", "b;c", "d;e"}}},
        {"quoted comma not counted", "\"x,y\";z\n", "csv", ';', 2, {{"x,y", "z"}}},
        {"pipes", "a|b|c\n", "csv", '|', 3, {{"a", "b", "c"}}},
        {"quoted line feed stays in the row", "h1,h2\n1,\"x\ny\"\n3,4\n", "csv", ',', 2,
         {{"h1", "h2"}, {"1", "x\ny"}, {"3", "4"}}},
        {"doubled quotes", "a,\"p\"\"q\"\"r\",c\n", "csv", ',', 3, {{"a", "p\"q\"r", "c"}}},
        {"quote inside a field", "ab\"c,d\"e,f\n", "csv", ',', 2, {{"abc,de", "f"}}},
        {"CR only is one row", "a\rb\rc", "csv", ',', 1, {{"a\rb\rc"}}},
        {"more fields than the header", "a,b\n1,2,3,4\n", "csv", ',', 2, {{"a", "b"}, {"1", "2", "3", "4"}}},
        {"trailing delimiter", "a,b,\n", "csv", ',', 3, {{"a", "b", ""}}},
        {"no trimming", " a , b \n", "csv", ',', 2, {{" a ", " b "}}},
        {"unbalanced quote swallows the rest", "a,\"b\nc\nd\n", "csv", ',', 2, {{"a", "b\nc\nd"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = doc_of(c.text);
        const CsvModel m(*doc, c.extension);
        EXPECT_EQ(m.delimiter(), c.delimiter);
        EXPECT_EQ(m.column_count(), c.columns);
        EXPECT_EQ(all_rows(m), c.rows);
        EXPECT_EQ(m.header_fields(), c.rows.empty() ? Fields{} : c.rows[0]);
        // Reads outside the table are empty.
        EXPECT_TRUE(m.row_fields(-1).empty());
        EXPECT_TRUE(m.row_fields(m.row_count()).empty());
        EXPECT_EQ(m.row_text(m.row_count()), "");
    }
}

TEST(CsvModel, RowTextDropsEveryTrailingBreak) {
    // Kept CRLF breaks (a mapped file's own bytes) come off with the row's text.
    const auto doc = doc_of("a,b\r\n1,2\r\r\n");
    const CsvModel m(*doc, "csv");
    ASSERT_EQ(m.row_count(), 2);
    EXPECT_EQ(m.row_text(0), "a,b");
    EXPECT_EQ(m.row_text(1), "1,2");
}

TEST(CsvModel, NumberTest) {
    const char* numbers[] = {"0", "-1.5", "1e9", "2.5E-3", "INF", "-Infinity", "NaN", "7.", ".5",
                             "-0", "1e+5", "inf", "nan"};
    const char* others[] = {"", "+1", " 1", "1,000", "1e", "e5", ".", "-", "infinit", "nan0",
                            "0x1F", "1e+", "infinity!", "1.2.3", "--1", "in"};
    for (const char* n : numbers) EXPECT_TRUE(is_csv_number(n)) << n;
    for (const char* o : others) EXPECT_FALSE(is_csv_number(o)) << o;
}

TEST(CsvModel, NumericColumnsFromTheFirstHundredDataRows) {
    std::string text = "n,t,e,m\n";
    for (int r = 1; r <= 200; ++r) {
        text += std::to_string(r) + ",";
        text += (r == 150 ? "text" : std::to_string(r * 2)) + ",";  // text past the sample
        text += ",";                                               // empty cells only
        text += (r == 3 ? "x" : "1") + std::string("\n");         // text inside the sample
    }
    const auto doc = doc_of(text);
    const CsvModel m(*doc, "csv");
    EXPECT_TRUE(m.is_numeric_column(0));
    EXPECT_TRUE(m.is_numeric_column(1));
    EXPECT_FALSE(m.is_numeric_column(2));
    EXPECT_FALSE(m.is_numeric_column(3));
    EXPECT_FALSE(m.is_numeric_column(-1));
    EXPECT_FALSE(m.is_numeric_column(4));
}

TEST(CsvModel, ReadsOfALongRowAreBounded) {
    // An unbalanced quote at byte 10 makes the rest one row of megabytes.
    std::string text = "a,b\n1,2,3,\"";
    text += std::string(3 << 20, 'x');
    text += "\n5,6\n";
    const auto doc = doc_of(text);
    const CsvModel m(*doc, "csv");
    ASSERT_EQ(m.row_count(), 2);
    bool cut = false;
    EXPECT_EQ(m.row_text(1, CsvModel::kRowReadBytes, &cut).size(), CsvModel::kRowReadBytes);
    EXPECT_TRUE(cut);
    const Fields fields = m.row_fields(1, &cut);
    EXPECT_TRUE(cut);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_LT(fields[3].size(), CsvModel::kRowReadBytes);
    // A copy reads up to 16 MiB: the 3 MiB field comes whole, with its line breaks.
    bool too_long = true;
    const std::optional<std::string> whole = m.copy_field(1, 3, &too_long);
    ASSERT_TRUE(whole.has_value());
    EXPECT_FALSE(too_long);
    EXPECT_EQ(*whole, std::string(3u << 20, 'x') + "\n5,6");
    EXPECT_FALSE(m.copy_field(1, 4).has_value());
}

TEST(CsvModel, ACopyOfARowPastSixteenMebibytesGivesNothing) {
    std::string text = "a\n\"";
    text += std::string(CsvModel::kCopyBytes + 10, 'y');
    const auto doc = doc_of(text);
    const CsvModel m(*doc, "csv");
    bool too_long = false;
    EXPECT_FALSE(m.copy_field(1, 0, &too_long).has_value());
    EXPECT_TRUE(too_long);
}

TEST(CsvModel, ColumnsStopAtTheirLimit) {
    std::string header;
    for (int j = 0; j < CsvModel::kMaxColumns + 5; ++j) header += "c,";
    const auto doc = doc_of(header + "\n");
    const CsvModel m(*doc, "csv");
    EXPECT_EQ(m.column_count(), CsvModel::kMaxColumns);
    EXPECT_TRUE(m.columns_cut());
}

fs::path test_data_cache() {
    const char* env = std::getenv("QEL_TEST_DATA_CACHE");
    return env != nullptr && *env != '\0' ? fs::path(env) : fs::path(QEL_TEST_DATA_CACHE);
}

std::string from_hex(const std::string& hex) {
    if (hex == "-") return {};
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

Fields without_quotes(Fields fields) {
    for (std::string& f : fields) std::erase(f, '"');
    return fields;
}

// python's records of the files, split with one delimiter.
std::vector<std::vector<Fields>> python_records(const std::vector<fs::path>& files, char delimiter) {
    std::string command = std::string("/usr/bin/python3 ") + QEL_TEST_DATA +
                          "/../app/viewers/csv_rows.py '" + std::string(1, delimiter) + "'";
    for (const fs::path& f : files) command += " '" + f.string() + "'";
    std::vector<std::vector<Fields>> out(files.size());
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::string text;
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    EXPECT_EQ(pclose(pipe), 0);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        size_t file = 0;
        size_t record = 0;
        in >> file >> record;
        Fields fields;
        for (std::string hex; in >> hex;) fields.push_back(from_hex(hex));
        out.at(file).push_back(fields);
    }
    return out;
}

// Every file of the corpus opened with its bytes kept as they are (CRLF included), its rows
// compared with python's records. The differences that remain follow the model's own rules and
// are counted per rule:
// - a blank line is a row of one empty field (python: a record of no fields);
// - a quote inside an unquoted field opens a quoted stretch (python keeps it as a character),
//   which the backslash-escaped quotes of strange.csv show.
TEST(CsvModel, SplittingEqualsPythonsCsvOnRealFiles) {
    const fs::path cache = test_data_cache();
    const fs::path roots[] = {cache / "librust-csv-dev/data", cache / "csv-spectrum/csvs"};
    std::vector<fs::path> files;
    for (const fs::path& root : roots) {
        if (!fs::exists(root)) {
            if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true")
                FAIL() << "missing test data under " << cache;
            GTEST_SKIP() << "run scripts/fetch-test-data.sh (librust-csv-dev, csv-spectrum)";
        }
        std::vector<fs::path> found;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.path().extension() == ".csv") found.push_back(e.path());
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    ASSERT_GE(files.size(), 20u);

    // Mapped with its bytes kept, whatever the encoding: the rows are the file's own bytes.
    editor::DocumentOpenLimits raw;
    raw.map_bytes = 1;
    raw.always_map_bytes = 1;
    size_t compared = 0;
    size_t blank_rows = 0;
    size_t crlf_files = 0;
    std::vector<std::string> stray_quote_files;
    for (char delimiter : {',', ';'}) {
        std::vector<fs::path> batch;
        std::vector<std::unique_ptr<editor::Document>> docs;
        std::vector<std::unique_ptr<CsvModel>> models;
        for (const fs::path& f : files) {
            auto doc = std::make_unique<editor::Document>();
            ASSERT_EQ(doc->open(f, std::nullopt, raw), 0) << f;
            auto model = std::make_unique<CsvModel>(*doc, "csv");
            if (model->delimiter() != delimiter) continue;
            batch.push_back(f);
            docs.push_back(std::move(doc));
            models.push_back(std::move(model));
        }
        if (batch.empty()) continue;
        const std::vector<std::vector<Fields>> expected = python_records(batch, delimiter);
        for (size_t i = 0; i < batch.size(); ++i) {
            SCOPED_TRACE(batch[i].string());
            const CsvModel& m = *models[i];
            const std::string bytes = docs[i]->table().text(0, docs[i]->table().size());
            if (bytes.find("\r\n") != std::string::npos) ++crlf_files;
            ASSERT_EQ(static_cast<size_t>(m.row_count()), expected[i].size());
            for (int r = 0; r < m.row_count(); ++r) {
                const Fields ours = m.row_fields(r);
                const Fields& theirs = expected[i][static_cast<size_t>(r)];
                if (theirs.empty() && ours == Fields{""}) {
                    ++blank_rows;
                    continue;
                }
                if (ours != theirs && ours == without_quotes(theirs)) {
                    // python kept a stray quote as a character; here it opened and closed a
                    // quoted stretch, which holds no delimiter and no line feed.
                    const std::string name = batch[i].filename().string();
                    if (stray_quote_files.empty() || stray_quote_files.back() != name)
                        stray_quote_files.push_back(name);
                    continue;
                }
                EXPECT_EQ(ours, theirs) << "row " << r;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 50'000u);
    EXPECT_GE(crlf_files, 3u);
    std::sort(stray_quote_files.begin(), stray_quote_files.end());
    EXPECT_EQ(stray_quote_files,
              (std::vector<std::string>{"location_coordinates.csv", "strange.csv"}));
    std::printf("compared %zu rows; blank rows %zu; CRLF files %zu\n", compared, blank_rows,
                crlf_files);
}

}  // namespace
