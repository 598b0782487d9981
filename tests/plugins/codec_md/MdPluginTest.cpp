/*
 * Loads the built Markdown codec as a shared library through PluginManager and checks it from the
 * host's side. One test pins the plugin's info record, the manager's lookups by extension and the
 * buffer that the read function fills. The other sends real files through read_file and compares
 * the text with the raw bytes. Each test loads into its own manager and uses the plugin pointer
 * only while that manager is alive.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "editor/FileTable.h"
#include "editor/PluginManager.h"

namespace {

using editor::PluginManager;
namespace fs = std::filesystem;

const PluginManager::LoadedPlugin* load_md(PluginManager& manager) {
    return manager.load(fs::path(QEL_PLUGIN_DIR) / "libcodec_md.so");
}

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CodecMd, RecordAndLookups) {
    PluginManager manager;
    const auto* plugin = load_md(manager);
    ASSERT_NE(plugin, nullptr);
    const EditorPluginInfo& info = *plugin->info;
    EXPECT_EQ(info.api_version, 20);
    EXPECT_STREQ(info.id, "com.editor.codec.md");
    EXPECT_STREQ(info.name, "Markdown");
    EXPECT_STREQ(info.version, "1.1.0");
    EXPECT_STREQ(info.author, "editor");
    EXPECT_STREQ(info.description, "Markdown reader/writer.");
    EXPECT_EQ(info.capabilities, 0x3u);
    ASSERT_NE(info.supported_extensions, nullptr);
    EXPECT_STREQ(info.supported_extensions[0], "md");
    EXPECT_STREQ(info.supported_extensions[1], "markdown");
    EXPECT_STREQ(info.supported_extensions[2], "mdown");
    EXPECT_EQ(info.supported_extensions[3], nullptr);
    EXPECT_EQ(info.read, info.write);
    EXPECT_EQ(info.highlight, nullptr);
    EXPECT_EQ(info.highlight_extensions, nullptr);
    EXPECT_EQ(manager.text_reader_for("mdown"), plugin);
    EXPECT_EQ(manager.text_writer_for("markdown"), plugin);
    EXPECT_EQ(manager.highlighter_for("md"), nullptr);

    EditorBuffer out{};
    ASSERT_EQ(info.read(nullptr, 0, &out), EDITOR_OK);
    EXPECT_NE(out.data, nullptr);
    EXPECT_EQ(out.size, 0u);
    EXPECT_EQ(out.capacity, 1u);
    // An empty read still hands out a buffer, with size 0 but capacity 1, so it has to be released
    // like a full one. Release takes the buffer itself and sets data back to null.
    out.release(&out);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(info.write(reinterpret_cast<const uint8_t*>("#"), 1, nullptr), EDITOR_ERR_INVALID);
}

// Every Markdown file the installed packages ship comes back byte for byte.
TEST(CodecMd, ReadsTheSystemsMarkdownFilesUnchanged) {
    PluginManager manager;
    const auto* plugin = load_md(manager);
    ASSERT_NE(plugin, nullptr);
    size_t checked = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator("/usr/share/doc", ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec || !it->is_regular_file(ec) || it->path().extension() != ".md") continue;
        const std::string bytes = bytes_of(it->path());
        // Only well-formed UTF-8 is compared; files in other encodings are passed over and not
        // counted.
        if (!editor::is_well_formed_utf8(bytes)) continue;
        const auto result = manager.read_file(*plugin, it->path());
        ASSERT_TRUE(result.ok()) << it->path();
        EXPECT_TRUE(result.text == bytes) << it->path();
        ++checked;
    }
    // Keeps the test from passing on nothing: if the directory is missing, the loop body never
    // runs and checked stays 0.
    EXPECT_GT(checked, 20u);
}

}  // namespace
