/*
 * Runs PluginManager against real shared libraries built as test fixtures, from loading and
 * refusal through lookup, file reading and unloading to the symbols the binaries export. Much of
 * the evidence is the text on standard error: a StderrCapture is placed around a call and the
 * resulting lines are compared whole, which also pins the order of initialize, release, shutdown
 * and unload. The two fixture classes load a fixed set of plug-ins before each of their tests, so
 * a change such as disabling one does not carry over. The last tests inspect binaries with nm and
 * are skipped where it is not installed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editor/PluginManager.h"
#include "tests/editor/PluginTestSupport.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using test::fixture_plugin;
using test::StderrCapture;
using Lines = std::vector<std::string>;

// Written as an escape because the log lines are compared byte for byte with the manager's
// messages.
const std::string kEmDash = "\u2014";

// Keeps "nothing found" apart from "found, but its id is null", and avoids building a std::string
// from a null pointer, which is undefined.
std::string id_of(const PluginManager::LoadedPlugin* plugin) {
    if (plugin == nullptr) return "(none)";
    return plugin->info->id != nullptr ? plugin->info->id : "(null id)";
}

TEST(PluginManager, LoadsAPluginAndLogsItsInitializeAndLoadedLines) {
    PluginManager manager;
    const auto path = fixture_plugin("fixture_csv");
    StderrCapture capture;
    const PluginManager::LoadedPlugin* loaded = manager.load(path);
    Lines lines = capture.finish();

    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(path, loaded->path);
    EXPECT_STREQ("com.editor.codec.csv", loaded->info->id);
    EXPECT_EQ((Lines{"[INFO][com.editor.codec.csv] initialize",
                     "[INFO][com.editor.codec.csv] Loaded " + path.string()}),
              lines);
    ASSERT_EQ(1u, manager.plugins().size());
    // The returned pointer refers to the manager's own entry, not to a copy.
    EXPECT_EQ(loaded, &manager.plugins().front());
}

// Each refused library is unloaded before its line is written; nothing of it stays loaded.
TEST(PluginManager, RefusesUnusableLibrariesWithTheirExactLines) {
    struct Case {
        std::string fixture;
        Lines expected;  // "$" stands for the library's path
    };
    // Lists are compared whole and in order, so the unload line has to come before the error line
    // and one line too many fails the case. For fixture_init_fails that means initialize, then
    // unload, then the error.
    const std::vector<Case> cases = {
        {"fixture_no_export", {"[ERROR][PluginManager] Missing editor_plugin_register in $"}},
        {"fixture_null_record",
         {"[ERROR][PluginManager] editor_plugin_register returned null in $"}},
        {"fixture_api19",
         {"[fixture] unloaded com.test.api19",
          "[ERROR][PluginManager] Plugin API version mismatch " + kEmDash +
              " refusing to load. $"}},
        {"fixture_api21",
         {"[fixture] unloaded com.test.api21",
          "[ERROR][PluginManager] Plugin API version mismatch " + kEmDash +
              " refusing to load. $"}},
        {"fixture_init_fails",
         {"[INFO][com.test.initfails] initialize", "[fixture] unloaded com.test.initfails",
          "[ERROR][com.test.initfails] initialize() failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // A new manager for each case, so that the check for an empty plug-in list concerns this
        // library alone.
        PluginManager manager;
        const auto path = fixture_plugin(c.fixture);
        StderrCapture capture;
        EXPECT_EQ(nullptr, manager.load(path));
        Lines lines = capture.finish();
        Lines expected;
        // Taken by value because the placeholder is replaced in the copy while the table stays
        // constant.
        for (std::string line : c.expected) {
            if (auto at = line.find('$'); at != std::string::npos)
                line.replace(at, 1, path.string());
            expected.push_back(line);
        }
        EXPECT_EQ(expected, lines);
        EXPECT_TRUE(manager.plugins().empty());
    }
}

// Covers two causes, a path that does not exist and an existing file that is no library; both must
// give exactly one line.
TEST(PluginManager, AFileThatCannotBeOpenedGivesTheLoaderText) {
    test::TempDir dir;
    const auto missing = dir.path() / "libmissing.so";
    const auto not_elf = dir.write("libjunk.so", "not a library");
    for (const auto& path : {missing, not_elf}) {
        PluginManager manager;
        StderrCapture capture;
        EXPECT_EQ(nullptr, manager.load(path));
        Lines lines = capture.finish();
        ASSERT_EQ(1u, lines.size());
        // The loader's wording depends on the system, so only the part the manager writes is
        // compared, and the size check below asks for something after it.
        const std::string prefix = "[ERROR][PluginManager] Failed to open " + path.string() + ": ";
        EXPECT_EQ(prefix, lines[0].substr(0, prefix.size()));
        EXPECT_GT(lines[0].size(), prefix.size()) << "the loader's own text follows";
    }
}

TEST(PluginManager, ASecondLibraryWithTheSameIdIsRefusedAndTheFirstStays) {
    PluginManager manager;
    const auto first = fixture_plugin("fixture_csv");
    // Loaded before the capture starts, which keeps its own log lines out of the comparison.
    ASSERT_NE(nullptr, manager.load(first));
    StderrCapture capture;
    EXPECT_EQ(nullptr, manager.load(fixture_plugin("fixture_csv_twin")));
    Lines lines = capture.finish();
    // The duplicate is never initialized and is unloaded before the warning.
    EXPECT_EQ((Lines{"[fixture] unloaded com.editor.codec.csv",
                     "[WARN][com.editor.codec.csv] Plugin with this id is already loaded " +
                         kEmDash + " skipping duplicate."}),
              lines);
    ASSERT_EQ(1u, manager.plugins().size());
    // The lookup by extension still leads to the first library's path, so the refused twin did not
    // take its place.
    EXPECT_EQ(first, manager.text_reader_for("csv")->path);
}

TEST(PluginManager, RecordsWithoutIdOrInitializeLoad) {
    PluginManager manager;
    // Built by hand because this file has no "lib" prefix, which fixture_plugin would add.
    const auto null_id = std::filesystem::path(QEL_FIXTURE_PLUGIN_DIR) / "fixture_null_id.so";
    const auto zero = fixture_plugin("fixture_zero");
    const auto no_init = fixture_plugin("fixture_no_init");
    StderrCapture capture;
    ASSERT_NE(nullptr, manager.load(null_id));
    ASSERT_NE(nullptr, manager.load(zero));
    ASSERT_NE(nullptr, manager.load(no_init));
    Lines lines = capture.finish();
    // Two of these records are logged as "?" and both load, so a missing id is not treated as a
    // duplicate of another missing id.
    EXPECT_EQ((Lines{"[INFO][?] Loaded " + null_id.string(), "[INFO][?] Loaded " + zero.string(),
                     "[INFO][com.test.noinit] Loaded " + no_init.string()}),
              lines);
    // A null id counts as enabled; the all-zero record serves nothing.
    EXPECT_EQ(null_id, manager.text_reader_for("csv")->path);
    EXPECT_EQ(nullptr, manager.vcs_provider());
    EXPECT_EQ(nullptr, manager.language_server_for());
    EXPECT_EQ(nullptr, manager.project_tool());
}

// Callers keep the pointers that load() returns, as the PluginRead fixture does, so the manager's
// container must not move its entries when it grows.
TEST(PluginManager, EntriesKeepTheirAddressWhileMoreAreLoaded) {
    PluginManager manager;
    const PluginManager::LoadedPlugin* first = manager.load(fixture_plugin("fixture_order_a"));
    ASSERT_NE(nullptr, first);
    // A copy made before the other loads; comparing through the pointer alone could not show that
    // the entry's content had changed.
    const std::string path = first->path.string();
    for (const char* name : {"fixture_order_b", "fixture_order_c", "fixture_roles", "fixture_other",
                             "fixture_upper", "fixture_no_init", "fixture_csv"}) {
        ASSERT_NE(nullptr, manager.load(fixture_plugin(name)));
    }
    EXPECT_EQ(first, &manager.plugins().front());
    EXPECT_EQ(path, first->path.string());
}

TEST(PluginManager, ADllNameMeansTheSameLibraryBuiltHere) {
    PluginManager manager;
    const auto dir = std::filesystem::path(QEL_FIXTURE_PLUGIN_DIR);
    // lib<id>.so and <id>.so are both found.
    const auto* a = manager.load(dir / "fixture_order_a.dll");
    // Covers two rules at once: the suffix is matched whatever its case, and the library is found
    // although its file name lacks the "lib" prefix.
    const auto* b = manager.load(dir / "fixture_null_id.DLL");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_STREQ("com.test.a", a->info->id);
    EXPECT_EQ(nullptr, b->info->id);
}

// GoogleTest builds a new fixture object for each test, so each starts with these four plug-ins
// loaded and nothing disabled by an earlier test.
class PluginLookup : public ::testing::Test {
  protected:
    void SetUp() override {
        // The upper-case list comes first: it must never answer, so the later reader does.
        for (const char* name :
             {"fixture_upper", "fixture_csv", "fixture_roles", "fixture_other"}) {
            ASSERT_NE(nullptr, manager.load(fixture_plugin(name))) << name;
        }
    }
    PluginManager manager;
};

TEST_F(PluginLookup, FindsByRoleAndExtensionWithItsCaseRules) {
    using Lookup = const PluginManager::LoadedPlugin* (PluginManager::*)(std::string_view) const;
    struct Case {
        const char* what;
        // A pointer to member lets a single table drive all the lookups that share this signature.
        Lookup lookup;
        const char* ext;
        std::string expected;
    };
    // An extension counts only together with the role. "csv" finds the codec as a text reader but
    // gives "(none)" as a rich reader, and "gif" gives "(none)" because the plug-in has the image
    // bit without the function behind it.
    const std::vector<Case> cases = {
        {"text reader, asked in upper case", &PluginManager::text_reader_for, "CSV",
         "com.editor.codec.csv"},
        {"text reader", &PluginManager::text_reader_for, "tsv", "com.editor.codec.csv"},
        {"text writer, mixed case", &PluginManager::text_writer_for, "Csv", "com.editor.codec.csv"},
        {"text reader, unknown", &PluginManager::text_reader_for, "txt", "(none)"},
        {"text reader, with the dot", &PluginManager::text_reader_for, ".csv", "(none)"},
        {"rich reader, own list", &PluginManager::rich_reader_for, "EPUB", "com.test.roles"},
        {"rich reader, supported list", &PluginManager::rich_reader_for, "xhtml", "com.test.roles"},
        {"rich writer", &PluginManager::rich_writer_for, "epub", "com.test.roles"},
        {"rich reader without the bit", &PluginManager::rich_reader_for, "csv", "(none)"},
        {"highlighter without own list", &PluginManager::highlighter_for, "xhtml",
         "com.test.roles"},
        {"highlighter, own list", &PluginManager::highlighter_for, "md", "com.test.other"},
        {"image decoder", &PluginManager::image_decoder_for, "PNG", "com.test.roles"},
        {"image bit without image_decode", &PluginManager::image_decoder_for, "gif", "(none)"},
    };
    for (const Case& c : cases) {
        // The parentheses around manager.*c.lookup are required, since a call binds tighter than
        // the .* operator.
        EXPECT_EQ(c.expected, id_of((manager.*c.lookup)(c.ext))) << c.what;
    }
    // These three roles are asked for without an extension, so the plug-in is found by role alone.
    EXPECT_EQ("com.test.roles", id_of(manager.vcs_provider()));
    EXPECT_EQ("com.test.roles", id_of(manager.language_server_for()));
    EXPECT_EQ("com.test.roles", id_of(manager.project_tool()));
}

TEST_F(PluginLookup, ADisabledPluginStaysLoadedButIsNotFound) {
    const std::string csv = "com.editor.codec.csv";
    manager.set_enabled(csv, false);
    EXPECT_FALSE(manager.is_enabled(csv));
    EXPECT_EQ(nullptr, manager.text_reader_for("csv"));
    EXPECT_EQ(nullptr, manager.text_writer_for("csv"));
    // Disabling filters the lookups only; the library stays in the list, which is why enabling it
    // again below needs no second load.
    EXPECT_EQ(4u, manager.plugins().size());

    manager.set_enabled("com.test.roles", false);
    EXPECT_EQ(nullptr, manager.vcs_provider());
    // Disabling one plug-in must not hide another: the "md" highlighter comes from a different
    // library.
    EXPECT_EQ("com.test.other", id_of(manager.highlighter_for("md")));

    manager.set_enabled(csv, true);
    EXPECT_TRUE(manager.is_enabled(csv));
    EXPECT_EQ(csv, id_of(manager.text_reader_for("csv")));
}

TEST(PluginManager, HostLogWritesOneLinePerMessage) {
    struct Case {
        int32_t level;
        const char* source;
        const char* message;
        std::string expected;
    };
    // Levels 0 to 3 have names of their own, and a value outside them, such as -1 or 42, is
    // written as INFO. A null source becomes "?" and a null message becomes empty text, which
    // leaves the space after the bracket at the end of the line.
    const std::vector<Case> cases = {
        {0, "src", "m", "[DEBUG][src] m"}, {1, "src", "m", "[INFO][src] m"},
        {2, "src", "m", "[WARN][src] m"},  {3, "src", "m", "[ERROR][src] m"},
        {-1, "src", "m", "[INFO][src] m"}, {42, "src", "m", "[INFO][src] m"},
        {1, nullptr, "m", "[INFO][?] m"},  {3, "src", nullptr, "[ERROR][src] "},
    };
    for (const Case& c : cases) {
        StderrCapture capture;
        int32_t written = PluginManager::log(c.level, c.source, c.message);
        Lines lines = capture.finish();
        EXPECT_EQ(Lines{c.expected}, lines);
        // The result counts the line end too: "[DEBUG][src] m" has 14 characters, so log() returns
        // 15.
        EXPECT_EQ(static_cast<int32_t>(c.expected.size() + 1), written);
    }
    PluginManager manager;
    EXPECT_EQ(static_cast<uint32_t>(EDITOR_PLUGIN_API_VERSION), manager.host().api_version);
    // Plug-ins reach the log through this table, so it has to hold the very function tested above.
    EXPECT_EQ(&PluginManager::log, manager.host().log);
}

TEST(PluginManager, ShutsDownAndUnloadsInReverseLoadOrder) {
    // Held by pointer so that reset() runs the destructor at a chosen moment, inside the capture.
    auto manager = std::make_unique<PluginManager>();
    for (const char* name : {"fixture_order_a", "fixture_order_b", "fixture_order_c"}) {
        ASSERT_NE(nullptr, manager->load(fixture_plugin(name)));
    }
    StderrCapture capture;
    manager.reset();
    // Each library is shut down and unloaded before the next one is touched; shutting all of them
    // down first and unloading afterwards would fail here.
    EXPECT_EQ((Lines{"[INFO][com.test.c] shutdown", "[fixture] unloaded com.test.c",
                     "[INFO][com.test.b] shutdown", "[fixture] unloaded com.test.b",
                     "[INFO][com.test.a] shutdown", "[fixture] unloaded com.test.a"}),
              capture.finish());
}

class PluginRead : public ::testing::Test {
  protected:
    void SetUp() override {
        csv = manager.load(fixture_plugin("fixture_csv"));
        throws = manager.load(fixture_plugin("fixture_throws"));
        roles = manager.load(fixture_plugin("fixture_roles"));
        // A fatal failure in SetUp keeps the test body from running, so the tests can dereference
        // these pointers without checking them again.
        ASSERT_TRUE(csv && throws && roles);
    }

    // Reads and returns the result with the lines the plug-ins logged meanwhile.
    PluginManager::ReadResult read(const PluginManager::LoadedPlugin& plugin,
                                   const std::filesystem::path& path, Lines& lines,
                                   std::optional<encoding::TextEncoding> forced = std::nullopt) {
        // The capture spans the read alone, so lines from loading the plug-ins or from a failed
        // assertion do not end up in the list.
        StderrCapture capture;
        auto result = manager.read_file(plugin, path, forced);
        lines = capture.finish();
        return result;
    }

    test::TempDir dir;
    PluginManager manager;
    const PluginManager::LoadedPlugin* csv = nullptr;
    const PluginManager::LoadedPlugin* throws = nullptr;
    const PluginManager::LoadedPlugin* roles = nullptr;
};

// The plug-in returns the text it is given, so the comparison shows what the manager decoded from
// the bytes before the call.
TEST_F(PluginRead, DecodesTheFileAndReturnsThePluginsText) {
    using encoding::TextEncoding;
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
        TextEncoding encoding;
    };
    // A byte order mark is left out of the text and shows only in the reported encoding. UTF-16
    // inputs need an explicit length because their zero bytes would end a C string. The
    // little-endian literal is split after \xFE, since the following "a" would otherwise be read
    // as another hex digit. In the big-endian case the surrogates D83D DE00 combine to U+1F600,
    // which is F0 9F 98 80 in UTF-8.
    const std::vector<Case> cases = {
        {"utf-8", "a,b\n1,2\n", "a,b\n1,2\n", TextEncoding::Utf8},
        {"empty", "", "", TextEncoding::Utf8},
        {"utf-8 with BOM", "\xEF\xBB\xBFx;y", "x;y", TextEncoding::Utf8Bom},
        {"utf-16le",
         std::string("\xFF\xFE"
                     "a\0,\0\xE9\0",
                     8),
         "a,\xC3\xA9", TextEncoding::Utf16Le},
        {"utf-16be", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80",
         TextEncoding::Utf16Be},

        {"windows-1251, detected", "\xCF\xF0\xE8\xE2\xE5\xF2",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", TextEncoding::Windows1251},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lines lines;
        auto result = read(*csv, dir.write("in.csv", c.bytes), lines);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(c.text, result.text);
        EXPECT_EQ(c.encoding, result.encoding);
        // Exactly one release per read, also for the empty file, so the plug-in's buffer is
        // neither kept nor released twice.
        EXPECT_EQ(Lines{"[INFO][com.editor.codec.csv] release"}, lines);
    }
    // A forced encoding wins over detection: these bytes would detect as windows-1251.
    Lines lines;
    auto forced = read(*csv, dir.write("in.csv", "\xCF\xF0"), lines, TextEncoding::Cp866);
    ASSERT_TRUE(forced.ok());
    EXPECT_EQ("\xE2\x95\xA7\xD0\x81", forced.text);  // U+2567 U+0401 in cp866
    EXPECT_EQ(TextEncoding::Cp866, forced.encoding);
}

TEST_F(PluginRead, ReportsEachErrorCode) {
    using Error = PluginManager::ReadError;
    const auto missing = dir.path() / "missing.csv";
    const auto fifo = dir.path() / "pipe.csv";
    // Opening a FIFO for reading normally blocks until a writer appears, so a manager that opened
    // it would hang here; it has to look at the file type first.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const auto no_bom = dir.write("plain.csv", "abc");
    // The mark FF FE followed by a single byte, which is only half of a UTF-16 code unit.
    const auto odd = dir.write("odd.csv", std::string("\xFF\xFE\x41", 3));
    struct Case {
        const char* what;
        const PluginManager::LoadedPlugin* plugin;
        std::filesystem::path path;
        std::optional<encoding::TextEncoding> forced;
        Error expected;
    };
    // The error tells which stage stopped the read: unreadable before there are any bytes,
    // undecodable before the plug-in is called, and plugin_failed for the plug-in itself. The last
    // case combines a missing file with a plug-in that has no read function; getting plugin_failed
    // and not unreadable proves that the function is checked first.
    const std::vector<Case> cases = {
        {"missing file", csv, missing, std::nullopt, Error::unreadable},
        {"a FIFO is never opened", csv, fifo, std::nullopt, Error::unreadable},
        {"a folder", csv, dir.path(), std::nullopt, Error::unreadable},
        {"forced UTF-16 without BOM", csv, no_bom, encoding::TextEncoding::Utf16Le,
         Error::undecodable},
        {"forced UTF-16, odd length", csv, odd, encoding::TextEncoding::Utf16Le,
         Error::undecodable},
        {"no read entry: the file is not touched", roles, missing, std::nullopt,
         Error::plugin_failed},
    };
    for (const Case& c : cases) {
        Lines lines;
        auto result = read(*c.plugin, c.path, lines, c.forced);
        // Has to be fatal, because the next line dereferences the error.
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(c.expected, *result.error) << c.what;
        EXPECT_TRUE(lines.empty()) << c.what << ": the plug-in was not called";
    }
    // An entry that load() never filled in must be answered with plugin_failed even though the
    // file given is readable.
    PluginManager::LoadedPlugin no_record;
    Lines lines;
    EXPECT_EQ(Error::plugin_failed, *read(no_record, no_bom, lines).error);
}

// A failing read still gets its buffer released; an exception stays inside the host.
TEST_F(PluginRead, AFailedReadReleasesTheBufferAndThePluginStaysUsable) {
    using Error = PluginManager::ReadError;
    struct Case {
        const char* what;
        const PluginManager::LoadedPlugin* plugin;
        std::string bytes;
        Lines lines;
    };
    // For fixture_csv the file's content selects the behaviour. A success status with no data
    // still counts as a failure, and its buffer is released like that of an open failure. After an
    // exception no release is logged.
    const std::vector<Case> cases = {
        {"success without data", csv, "null-data", {"[INFO][com.editor.codec.csv] release"}},
        {"failure with a filled buffer", csv, "fail", {"[INFO][com.editor.codec.csv] release"}},
        {"exception thrown by read", csv, "throw", {}},
        {"plug-in whose read always throws", throws, "anything", {}},
    };
    for (const Case& c : cases) {
        Lines lines;
        auto result = read(*c.plugin, dir.write("in.csv", c.bytes), lines);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(Error::plugin_failed, *result.error) << c.what;
        EXPECT_EQ(c.lines, lines) << c.what;
    }
    // Uses the same loaded entry as the failures above, so neither a failed status nor an
    // exception may leave it unusable.
    Lines lines;
    auto again = read(*csv, dir.write("in.csv", "still here"), lines);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ("still here", again.text);
}

TEST(PluginTemplate, TheSdkTemplateLoadsAndEchoesItsFiles) {
    test::TempDir dir;
    PluginManager manager;
    const auto path = fixture_plugin("template_plugin");
    StderrCapture capture;
    const auto* plugin = manager.load(path);
    Lines lines = capture.finish();
    ASSERT_NE(nullptr, plugin);
    EXPECT_EQ((Lines{"[INFO][com.example.template] ready",
                     "[INFO][com.example.template] Loaded " + path.string()}),
              lines);
    ASSERT_EQ(plugin, manager.text_reader_for("TMPL"));
    ASSERT_EQ(plugin, manager.text_writer_for("tmpl"));
    auto result = manager.read_file(*plugin, dir.write("a.tmpl", "hello"));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ("hello", result.text);

    // Empty text: success with a one-byte allocation and size 0.
    EditorBuffer out{};
    // Calls the record directly, because read_file returns only the text and hides the buffer. The
    // one-byte allocation keeps data non-null for empty output, which matters because read_file
    // treats success without data as a failure.
    ASSERT_EQ(EDITOR_OK, plugin->info->write(reinterpret_cast<const uint8_t*>(""), 0, &out));
    EXPECT_NE(nullptr, out.data);
    EXPECT_EQ(0u, out.size);
    EXPECT_EQ(1u, out.capacity);
    // The buffer carries its own release function, so memory is freed by the plug-in that
    // allocated it; afterwards data must be null.
    out.release(&out);
    EXPECT_EQ(nullptr, out.data);
    // With no place to put the result, the plug-in has to return an error code and not write
    // through the null pointer.
    EXPECT_EQ(EDITOR_ERR_INVALID, plugin->info->read(nullptr, 0, nullptr));
}

// Defined dynamic symbols of a binary, by `nm`; empty when nm is not available.
std::optional<std::set<std::string>> exported_symbols(const std::filesystem::path& binary) {
    // The -D option reads the dynamic symbol table and --defined-only drops the symbols a binary
    // merely imports. The quotes keep a path with spaces in one piece.
    const std::string command = "nm -D --defined-only '" + binary.string() + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::set<std::string> symbols;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // The name is the last field of a line: "0000000000001139 T editor_plugin_register" gives
        // "editor_plugin_register". A line without a space is taken whole.
        auto last_space = text.rfind(' ');
        symbols.insert(last_space == std::string::npos ? text : text.substr(last_space + 1));
    }
    // popen succeeds as soon as the shell starts, even if nm cannot be run, so the exit status is
    // what separates a failure from a binary that has no symbols.
    if (::pclose(pipe) != 0) return std::nullopt;
    return symbols;
}

TEST(PluginManager, PluginsExportOnlyTheirRegisterFunction) {
    if (std::system("command -v nm >/dev/null 2>&1") != 0) GTEST_SKIP() << "nm is not installed";
    for (const char* name : {"fixture_csv", "fixture_roles", "template_plugin"}) {
        auto symbols = exported_symbols(fixture_plugin(name));
        ASSERT_TRUE(symbols.has_value()) << name;
        // The whole set is compared, so one additional exported helper fails the test as surely as
        // a missing register function.
        EXPECT_EQ(std::set<std::string>{"editor_plugin_register"}, *symbols) << name;
    }
}

// A plug-in resolves its undefined symbols against the process: the host must offer none of its
// own code, or a plug-in's private copy of a core routine could bind to the host's.
TEST(PluginManager, TheHostExportsNothingOfItsOwn) {
    if (std::system("command -v nm >/dev/null 2>&1") != 0) GTEST_SKIP() << "nm is not installed";
    // The link is resolved in this process because nm runs in another one, where /proc/self would
    // refer to nm itself.
    auto symbols = exported_symbols(std::filesystem::read_symlink("/proc/self/exe"));
    ASSERT_TRUE(symbols.has_value());
    for (const std::string& symbol : *symbols) {
        // Searching for the bare word also catches C++ names, since mangling keeps the namespace
        // readable: a function in editor starts with _ZN6editor. Symbols that come from other
        // libraries are allowed.
        EXPECT_EQ(std::string::npos, symbol.find("editor")) << symbol;
    }
}

}  // namespace
}  // namespace editor
