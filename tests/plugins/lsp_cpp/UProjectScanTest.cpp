/*
 * Checks the scan that finds a project file above a source file and gathers compile flags from
 * generated project files. Most tests feed text straight to the string helpers; the last two use a
 * temporary directory for the upward search and for reading files. The helpers build on simple
 * text matching rather than full JSON or XML parsing, and the cases pin down where that matching
 * stops. Windows paths are handled as text, so the tests need no Windows system.
 */
#include "lsp_cpp/UProjectScan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/editor/TempDir.h"

namespace {

using namespace qel_plugin::uproject;
using List = std::vector<std::string>;

TEST(UProjectScan, FirstModuleName) {
    struct Case {
        const char* json;
        const char* name;
    };
    // The name is looked for after "Modules", so the top-level "Name" is passed over. The value
    // ends at the first quote and escapes are not decoded: M\"x gives M and a backslash. An
    // unterminated value or a missing colon gives an empty name.
    const std::vector<Case> cases = {
        {R"({"FileVersion": 3, "Modules": [{"Name": "GameCore", "Type": "Runtime"}, {"Name": "B"}]})",
         "GameCore"},
        {R"({"Name": "Top", "Modules":[{"Type":"x","Name"  :  "M\"x"}]})", "M\\"},
        {R"({"Plugins": [{"Name": "P"}]})", ""},
        {R"({"Modules": [{"Name": "Open)", ""},
        {R"({"Modules": [{"Name" "x"}]})", ""},
        {R"("Modules")", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.name, first_module_name(c.json)) << c.json;
}

TEST(UProjectScan, XmlTexts) {
    // The two functions differ. xml_first_text() takes only a tag without attributes, so "cond" is
    // skipped, and it needs the closing tag. xml_all_texts() accepts attributes, splits the text
    // at semicolons, and reads an unclosed last element to the end. Neither may take a longer tag
    // name that merely begins with the one wanted.
    const std::string xml =
        "<IncludePath Condition=\"x\">cond</IncludePath><IncludePath>a;b</IncludePath>"
        "<ProjectAdditionalIncludeDirectories Condition=\"c\">x; "
        "y</ProjectAdditionalIncludeDirectories>"
        "<ProjectAdditionalIncludeDirectoriesMore>z</ProjectAdditionalIncludeDirectoriesMore>"
        "<ProjectAdditionalIncludeDirectories>last";
    EXPECT_EQ("a;b", xml_first_text(xml, "IncludePath"));
    EXPECT_EQ("", xml_first_text("<A>open", "A"));
    EXPECT_EQ("", xml_first_text("<B>x</B>", "A"));
    List all;
    xml_all_texts(xml, "ProjectAdditionalIncludeDirectories", all);
    EXPECT_EQ((List{"x", "y", "z", "last"}), all);
}

TEST(UProjectScan, SplitMsbuildList) {
    // The list starts with an entry to show that results are appended, not assigned.
    List out{"kept"};
    // Entries are trimmed, and blank ones are dropped. An entry with $( anywhere in it is dropped
    // whole, as in x$(Y)z, because the macro's value is not known here.
    split_msbuild_list("..\\..\\Source;$(IncludePath); ;\t\r\n a b \n;;x$(Y)z;last", out);
    EXPECT_EQ((List{"kept", "..\\..\\Source", "a b", "last"}), out);
}

TEST(UProjectScan, AbsolutePath) {
    struct Case {
        const char* path;
        const char* base;
        const char* result;
    };
    // In the first case the two ".." remove ProjectFiles and Intermediate. Going up stops at the
    // drive, so four ".." from C:\P give C:\x. Two leading slashes mark a network path, which is
    // kept as it is, but a single one counts as relative to the base. Results use backslashes,
    // also for a base such as /tmp/p.
    const std::vector<Case> cases = {
        {"..\\..\\Source", "C:\\P\\Intermediate\\ProjectFiles", "C:\\P\\Source"},
        {"D:\\SDK\\inc", "C:\\P", "D:\\SDK\\inc"},
        {"\\\\server\\share\\inc", "C:\\P", "\\\\server\\share\\inc"},
        {"//server/share", "C:\\P", "//server/share"},
        {"/x/y", "C:\\P\\F", "C:\\P\\F\\x\\y"},
        {"a/./b//c\\..\\d", "C:/P/", "C:\\P\\a\\b\\d"},
        {"..\\..\\..\\..\\x", "C:\\P", "C:\\x"},
        {"..\\..\\Source", "/tmp/p/Intermediate/ProjectFiles", "\\tmp\\p\\Source"},
        {"x", "", "x"},
        {"C:", "", "C:"},
        {"Src", "C:", "C:\\Src"},
        {"..", "rel", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, absolute_path(c.path, c.base)) << c.path << " in " << c.base;
    }
}

TEST(UProjectScan, ExpandSolutionDir) {
    EXPECT_EQ("C:\\P\\Intermediate\\D.h",
              expand_solution_dir("$(SolutionDir)Intermediate\\D.h", "C:\\P"));
    // Only the leading macro is replaced, and a base that already ends in a backslash does not get
    // a second one.
    EXPECT_EQ("C:\\P\\x$(SolutionDir)",
              expand_solution_dir("$(SolutionDir)x$(SolutionDir)", "C:\\P\\"));
    EXPECT_EQ("$(ProjectDir)a", expand_solution_dir("$(ProjectDir)a", "C:\\P"));
    // The base is put in unchanged, so its forward slashes stay, unlike in absolute_path().
    EXPECT_EQ("/tmp/p\\I\\D.h", expand_solution_dir("$(SolutionDir)I\\D.h", "/tmp/p"));
}

TEST(UProjectScan, CollectCompileFlags) {
    const std::string vcxproj =
        "<Project><PropertyGroup>\n"
        "<IncludePath>..\\..\\Source;$(IncludePath); ;..\\..\\Source</IncludePath>\n"
        "<AdditionalOptions> /std:c++20 /permissive- /Zc:__cplusplus /utf-8</AdditionalOptions>\n"
        "</PropertyGroup><ItemGroup><ClCompile Include=\"..\\..\\Source\\A.cpp\">\n"
        "<ForcedIncludeFiles>$(SolutionDir)Intermediate\\Build\\Win64\\X\\Definitions.Game.h"
        "</ForcedIncludeFiles></ClCompile></ItemGroup>\n"
        "<ProjectAdditionalIncludeDirectories Condition=\"'$(C)'=='D'\">D:\\SDK\\inc;..\\..\\Source"
        "</ProjectAdditionalIncludeDirectories></Project>\n";
    const std::string props =
        "<NMakeIncludeSearchPath>C:\\UE\\Engine\\Source\\Runtime\\Core\\Public;$(X)"
        "</NMakeIncludeSearchPath>";
    const VcxprojFlags flags =
        collect_compile_flags(vcxproj, props, "Game", "C:\\P", "C:\\P\\Intermediate\\ProjectFiles");
    EXPECT_TRUE(flags.ok);
    // Directories come from IncludePath, then the props text, then the additional include
    // directories. ..\..\Source occurs three times but is listed once, at its first place, and
    // macro entries are left out.
    EXPECT_EQ(
        (List{"C:\\P\\Source", "C:\\UE\\Engine\\Source\\Runtime\\Core\\Public", "D:\\SDK\\inc"}),
        flags.include_dirs);
    // /utf-8 is among the options of the project but is not passed on.
    EXPECT_EQ((List{"/std:c++20", "/permissive-", "/Zc:__cplusplus"}), flags.flags);
    EXPECT_EQ("C:\\P\\Intermediate\\Build\\Win64\\X\\Definitions.Game.h", flags.forced_include);

    // The header is recognised by its name, Definitions.<third argument>.h, even in plain text
    // outside an element; its path starts after the semicolon.
    const VcxprojFlags other = collect_compile_flags(
        "<AdditionalOptions>/std:c++latest</AdditionalOptions>;x\\Definitions.Other.h", "", "Other",
        "C:\\P", "C:\\P\\F");
    EXPECT_FALSE(other.ok);  // options and a header, but no include directory
    EXPECT_EQ(List{"/std:c++latest"}, other.flags);
    EXPECT_EQ("x\\Definitions.Other.h", other.forced_include);
    // The text names only Definitions.Game.h, so another name finds no header.
    EXPECT_EQ("",
              collect_compile_flags(vcxproj, props, "Else", "C:\\P", "C:\\P\\F").forced_include);
    EXPECT_EQ("Definitions.M.h",
              collect_compile_flags("Definitions.M.h", "", "M", "C:\\P", "C:\\P").forced_include);
}

TEST(UProjectScan, FindUprojectWalksUp) {
    editor::test::TempDir dir;
    dir.write("P/Game.uproject", R"({"Modules": [{"Name": "GameCore"}]})");
    dir.write("P/Other.UPROJECT", "");
    dir.write("P/.uproject", "");
    const auto document = dir.write("P/Source/Game/A.cpp", "");
    // The search may start from a file, its folder, a file that does not exist, or the project
    // folder itself. The two decoys next to Game.uproject must not be chosen.
    for (const auto& start : {document, document.parent_path(),
                              dir.path() / "P" / "Source" / "missing.cpp", dir.path() / "P"}) {
        const UProjectInfo info = find_uproject(start);
        ASSERT_TRUE(info.found) << start;
        EXPECT_EQ(dir.path() / "P" / "Game.uproject", info.uproject_path);
        EXPECT_EQ("Game", info.project_name);
        EXPECT_EQ("GameCore", info.module_name);
        EXPECT_TRUE(info.readable);
    }
    EXPECT_FALSE(find_uproject(dir.path() / "elsewhere" / "x.cpp").found);

    // Case matters, a bare ".uproject" has no extension, and a folder counts.
    dir.write("Q/Game.UPROJECT", "");
    dir.write("Q/.uproject", "");
    EXPECT_FALSE(find_uproject(dir.path() / "Q").found);
    std::filesystem::create_directories(dir.path() / "R" / "Tool.uproject");
    // A folder has no JSON to read, so it is found but not readable, and the module name falls
    // back to the name without its extension.
    const UProjectInfo folder = find_uproject(dir.path() / "R");
    EXPECT_TRUE(folder.found);
    EXPECT_EQ("Tool", folder.module_name);
    EXPECT_FALSE(folder.readable);
}

TEST(UProjectScan, ReadFileBytes) {
    editor::test::TempDir dir;
    // Old content must be cleared even if the file is missing, or a caller could take it for the
    // file's text.
    std::string out = "stale";
    EXPECT_EQ(ReadStatus::Missing, read_file_bytes(dir.path() / "none", out));
    EXPECT_EQ("", out);
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end.
    const auto file = dir.write("f", std::string("a\0b\r\n", 5));
    EXPECT_EQ(ReadStatus::Read, read_file_bytes(file, out));
    EXPECT_EQ(std::string("a\0b\r\n", 5), out);
    EXPECT_EQ(ReadStatus::Refused, read_file_bytes(dir.path(), out));
    const auto big = dir.path() / "big";
    dir.write("big", "");
    // One byte over the limit. The empty file is created first, since resize_file() needs an
    // existing one.
    std::filesystem::resize_file(big, kMaxProjectFileBytes + 1);  // sparse
    EXPECT_EQ(ReadStatus::Refused, read_file_bytes(big, out));
    // Opening a FIFO for reading normally blocks until a writer comes, so it has to be refused
    // without waiting or the test would hang.
    EXPECT_EQ(0, ::mkfifo((dir.path() / "fifo").c_str(), 0600));
    EXPECT_EQ(ReadStatus::Refused, read_file_bytes(dir.path() / "fifo", out));
}

}  // namespace
