/*
 * Loads the built CSV plug-in and calls it through its table of C functions, as a host would. The
 * tests check the table's fixed values, the exact tokens for small texts, and the handling of null
 * arguments and output buffers. Tokens are compared as tuples of offset, length and kind. What the
 * plug-in allocates goes back through its own functions: `highlight_free` for tokens,
 * `highlight_destroy` for sessions and `release` for buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "editor/PluginManager.h"

namespace {

using editor::PluginManager;
using Token = std::tuple<uint64_t, uint64_t, uint32_t>;

// The pointer comes from the manager, so the tests keep the manager in scope for as long as they
// use the plug-in.
const PluginManager::LoadedPlugin* load_csv(PluginManager& manager) {
    return manager.load(std::filesystem::path(QEL_PLUGIN_DIR) / "libcodec_csv.so");
}

std::vector<Token> highlight(const EditorPluginInfo& info, std::string_view text) {
    void* session = info.highlight_create("csv");
    EXPECT_NE(session, nullptr);
    EditorToken* tokens = nullptr;
    // Starts at a value that is not zero, so a call that leaves the count unset for an empty text
    // is noticed.
    uint64_t count = 99;
    EXPECT_EQ(
        info.highlight(session, text.data(), text.size(), 0, nullptr, nullptr, &tokens, &count),
        EDITOR_OK);
    std::vector<Token> result;
    for (uint64_t i = 0; i < count; ++i) {
        result.emplace_back(tokens[i].offset, tokens[i].length, tokens[i].kind);
    }
    // No tokens means a null array, and `highlight_free` below is then called with null, which it
    // has to accept.
    if (count == 0) {
        EXPECT_EQ(tokens, nullptr);
    }
    info.highlight_free(tokens);
    info.highlight_destroy(session);
    return result;
}

TEST(CodecCsv, RecordAndLookups) {
    PluginManager manager;
    const auto* plugin = load_csv(manager);
    ASSERT_NE(plugin, nullptr);
    const EditorPluginInfo& info = *plugin->info;
    EXPECT_EQ(info.api_version, 20);
    EXPECT_STREQ(info.id, "com.editor.codec.csv");
    EXPECT_STREQ(info.name, "CSV / TSV");
    EXPECT_STREQ(info.version, "1.0.0");
    EXPECT_STREQ(info.author, "editor");
    EXPECT_STREQ(info.description, "CSV and TSV reader/writer with row/column highlighting.");
    EXPECT_EQ(info.capabilities, 0x7u);
    // Both lists end with a null pointer, and their order is part of the check.
    for (const char* const* list : {info.supported_extensions, info.highlight_extensions}) {
        ASSERT_NE(list, nullptr);
        EXPECT_STREQ(list[0], "csv");
        EXPECT_STREQ(list[1], "tsv");
        EXPECT_EQ(list[2], nullptr);
    }
    // One function serves both directions, so the buffer checks made through `write` further down
    // hold for `read` too.
    EXPECT_EQ(info.read, info.write);
    EXPECT_EQ(info.initialize, nullptr);
    EXPECT_EQ(info.image_decode, nullptr);
    EXPECT_EQ(info.theme_json, nullptr);
    // After `load` the manager finds the plug-in by file extension, without the caller naming it.
    EXPECT_EQ(manager.text_reader_for("tsv"), plugin);
    EXPECT_EQ(manager.highlighter_for("csv"), plugin);
    EXPECT_EQ(manager.text_writer_for("csv"), plugin);
}

TEST(CodecCsv, TokensOfTheEdgeCases) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Token> tokens;
    };
    const std::vector<Case> cases = {
        {"header and odd columns",
         "a,b,c\n1,2,3",
         {{0, 1, 15},
          {1, 1, 9},
          {2, 1, 15},
          {3, 1, 9},
          {4, 1, 15},
          {7, 1, 9},
          {8, 1, 4},
          {9, 1, 9}}},
        {"a tie of tabs and commas splits at commas",
         "a\tb,c\n",
         {{0, 3, 15}, {3, 1, 9}, {4, 1, 15}}},
        {"tabs win", "a\tb\n1\t2", {{0, 1, 15}, {1, 1, 9}, {2, 1, 15}, {5, 1, 9}, {6, 1, 4}}},
        {"quoted comma and line feed are one field",
         "h1,h2\nx,\"p,q\nr\"\n",
         {{0, 2, 15}, {2, 1, 9}, {3, 2, 15}, {7, 1, 9}, {8, 7, 4}}},
        {"empty fields keep their delimiters",
         "a,,b\n,,\n",
         {{0, 1, 15}, {1, 1, 9}, {2, 1, 9}, {3, 1, 15}, {5, 1, 9}, {6, 1, 9}}},
        {"empty text", "", {}},
        {"a later line passed alone is the header", "1,2\n", {{0, 1, 15}, {1, 1, 9}, {2, 1, 15}}},
        {"an unclosed quote swallows the rest", "a,\"b,c\nd,e", {{0, 1, 15}, {1, 1, 9}}},
        {"carriage returns stay in the last field",
         "a,b\r\n1,2\r\n",
         {{0, 1, 15}, {1, 1, 9}, {2, 2, 15}, {6, 1, 9}, {7, 2, 4}}},
        {"commas inside quotes do not vote",
         "\"a,b,c\"\tx\ty\n",
         {{0, 7, 15}, {7, 1, 9}, {8, 1, 15}, {9, 1, 9}, {10, 1, 15}}},
    };
    PluginManager manager;
    const auto* plugin = load_csv(manager);
    ASSERT_NE(plugin, nullptr);
    for (const Case& c : cases) {
        EXPECT_EQ(highlight(*plugin->info, c.text), c.tokens) << c.what;
    }
}

TEST(CodecCsv, NullArgumentsAndCopyText) {
    PluginManager manager;
    const auto* plugin = load_csv(manager);
    ASSERT_NE(plugin, nullptr);
    const EditorPluginInfo& info = *plugin->info;
    // A null language still gives a usable session.
    void* session = info.highlight_create(nullptr);
    ASSERT_NE(session, nullptr);
    EditorToken* tokens = nullptr;
    // Neither 0 nor a likely result, so the check after the three refused calls shows that none of
    // them wrote to it.
    uint64_t count = 7;
    // Null text is refused even with a size of 0; an empty text needs a pointer that is not null.
    EXPECT_EQ(info.highlight(session, nullptr, 0, 0, nullptr, nullptr, &tokens, &count),
              EDITOR_ERR_INVALID);
    EXPECT_EQ(info.highlight(session, "a", 1, 0, nullptr, nullptr, nullptr, &count),
              EDITOR_ERR_INVALID);
    EXPECT_EQ(info.highlight(session, "a", 1, 0, nullptr, nullptr, &tokens, nullptr),
              EDITOR_ERR_INVALID);
    EXPECT_EQ(count, 7u);
    info.highlight_destroy(session);

    EXPECT_EQ(info.read(reinterpret_cast<const uint8_t*>("x"), 1, nullptr), EDITOR_ERR_INVALID);
    // The second text is 8 bytes long with a two-byte UTF-8 character and a NUL at its end. The
    // explicit length keeps the NUL, and the copy must too.
    for (const std::string& text : {std::string(), std::string("a,b\n\xc3\xa9,\0", 8)}) {
        EditorBuffer out{};
        ASSERT_EQ(info.write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &out),
                  EDITOR_OK);
        ASSERT_NE(out.data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data), out.size), text);
        // An empty text still gets one byte, so `data` is not null and success can be told from an
        // unset buffer.
        EXPECT_EQ(out.capacity, text.empty() ? 1u : text.size());
        ASSERT_NE(out.release, nullptr);
        // `release` takes the buffer itself and clears its pointer and sizes, so no dangling
        // pointer stays behind in it.
        out.release(&out);
        EXPECT_EQ(out.data, nullptr);
        EXPECT_EQ(out.size, 0u);
        EXPECT_EQ(out.capacity, 0u);
    }
}

}  // namespace
