#include "lsp_cpp/ClangdBlock.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace qel_plugin::uproject;

const std::string kEightLines =
    "# BEGIN qel-ue (generated; stamp=133) \xE2\x80\x94 do not edit\n"
    "---\n"
    "CompileFlags:\n"
    "  Compiler: clang-cl\n"
    "  Add:\n"
    "    - '-ferror-limit=0'\n"
    "    - '-IC:/P/Source'\n"
    "# END qel-ue\n";

TEST(ClangdBlock, WritesTheBlockLineByLine) {
    VcxprojFlags one_dir;
    one_dir.include_dirs = {"C:\\P\\Source"};
    EXPECT_EQ(kEightLines, write_clangd_block(one_dir, 133));

    VcxprojFlags full;
    full.flags = {"/std:c++20", "/permissive-", "/Zc:__cplusplus"};
    full.forced_include = "C:\\P\\Intermediate\\Definitions.Game.h";
    full.include_dirs = {"C:\\Work\\O'Brien\\Src", "\\\\server\\share\\inc"};
    EXPECT_EQ(
        "# BEGIN qel-ue (generated; stamp=18446744073709551615) \xE2\x80\x94 do not edit\n"
        "---\n"
        "CompileFlags:\n"
        "  Compiler: clang-cl\n"
        "  Add:\n"
        "    - '-ferror-limit=0'\n"
        "    - '/std:c++20'\n"
        "    - '/permissive-'\n"
        "    - '/Zc:__cplusplus'\n"
        "    - '/FIC:/P/Intermediate/Definitions.Game.h'\n"
        "    - '-IC:/Work/O''Brien/Src'\n"
        "    - '-I//server/share/inc'\n"
        "# END qel-ue\n",
        write_clangd_block(full, UINT64_MAX));
}

TEST(ClangdBlock, YamlItem) {
    std::ostringstream out;
    write_yaml_item(out, "a\\b''c");
    EXPECT_EQ("    - 'a/b''''c'\n", out.str());
}

TEST(ClangdBlock, ReadStamp) {
    struct Case {
        std::string text;
        uint64_t stamp;
    };
    const std::vector<Case> cases = {
        {kEightLines, 133},
        {"", 0},
        {"# BEGIN qel-ue", 0},  // 14 bytes, but no stamp
        {"x# BEGIN qel-ue stamp=9", 9},
        {"stamp=5 # BEGIN qel-ue", 0},  // only a stamp after the marker counts
        {"# BEGIN qel-ue (generated; stamp=x12)", 0},
        {"# BEGIN qel-ue\nnothing here\nstamp=77tail", 77},
        {"# BEGIN qel-ue stamp=18446744073709551616", 0},  // wraps at 64 bits
        {"# BEGIN qel-u stamp=4", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.stamp, read_clangd_stamp(c.text)) << c.text;
}

TEST(ClangdBlock, Merge) {
    const std::string block = "# BEGIN qel-ue new\n# END qel-ue\n";
    struct Case {
        const char* name;
        std::string text;
        std::string merged;
    };
    const std::vector<Case> cases = {
        {"empty", "", block},
        {"no final LF", "Diagnostics:\n  Suppress: x", "Diagnostics:\n  Suppress: x\n\n" + block},
        {"final LF", "If:\n", "If:\n\n" + block},
        {"short text", "# BEGIN qel-", "# BEGIN qel-\n\n" + block},
        {"above and below kept", "a: 1\r\n\n# BEGIN qel-ue old\nx\n# END qel-ue\nb: 2\n",
         "a: 1\r\n\n" + block + "b: 2\n"},
        {"end marker without LF", "# BEGIN qel-ue old\n# END qel-ue", block},
        {"end marker deleted", "top\n# BEGIN qel-ue old\nrest\n", "top\n" + block},
        {"second block left alone",
         "# BEGIN qel-ue 1\n# END qel-ue\n# BEGIN qel-ue 2\n# END qel-ue\n",
         block + "# BEGIN qel-ue 2\n# END qel-ue\n"},
        {"markers inside a line", "k: v # BEGIN qel-ue x # END qel-ue!\n", "k: v " + block + "!\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.merged, merge_managed_block(c.text, block)) << c.name;
}

}  // namespace
