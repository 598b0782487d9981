// The generator on temporary project trees: results, stamps, the user's text, failed writes, and
// what YAML and clangd make of the file it writes.
#include "lsp_cpp/ConfigureUProject.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "editor/PluginManager.h"
#include "editor/platform/FileWriter.h"
#include "tests/editor/TempDir.h"

namespace {

namespace fs = std::filesystem;
using qel_plugin::uproject::configure_uproject;

std::string read_all_configure_u_project(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

const char* const kVcxproj =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<Project DefaultTargets=\"Build\" "
    "xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\r\n"
    "  <PropertyGroup>\r\n"
    "    <IncludePath>..\\..\\Source\\Public;$(IncludePath)</IncludePath>\r\n"
    "    <AdditionalOptions> /std:c++20 /permissive- /Zc:__cplusplus /utf-8</AdditionalOptions>\r\n"
    "  </PropertyGroup>\r\n"
    "  <ItemGroup>\r\n"
    "    <ClCompile Include=\"..\\..\\Source\\Private\\A.cpp\">\r\n"
    "      "
    "<ForcedIncludeFiles>$(SolutionDir)Intermediate\\Build\\Definitions.GameCore.h</"
    "ForcedIncludeFiles>\r\n"
    "    </ClCompile>\r\n"
    "  </ItemGroup>\r\n"
    "</Project>\r\n";

class Generator : public testing::Test {
  protected:
    // A project "Game" whose first module is "GameCore", with its generated IDE project.
    void SetUp() override {
        project_ = dir_.path() / "P";
        dir_.write(
            "P/Game.uproject",
            "{\n\t\"FileVersion\": 3,\n\t\"Modules\": [\n\t\t{\n\t\t\t\"Name\": \"GameCore\"\n"
            "\t\t}\n\t]\n}\n");
        vcxproj_ = dir_.write("P/Intermediate/ProjectFiles/Game.vcxproj", kVcxproj);
        dir_.write("P/Intermediate/ProjectFiles/UECommon.props",
                   "<Project><PropertyGroup><NMakeIncludeSearchPath>..\\..\\Plugins\\Kit\\Source;"
                   "$(NMakeIncludeSearchPath)</NMakeIncludeSearchPath></PropertyGroup></Project>");
        dir_.write("P/Intermediate/Build/Definitions.GameCore.h", "#define QEL_FORCED 3\n");
        dir_.write("P/Source/Public/probe.h", "inline constexpr int probe_value = 2;\n");
        document_ = dir_.write("P/Source/Private/A.cpp",
                               "#include \"probe.h\"\n"
                               "consteval int twice(int v) { return 2 * v; }\n"
                               "int main() { return twice(probe_value) + QEL_FORCED; }\n");
        clangd_ = project_ / ".clangd";
    }
    void TearDown() override { editor::platform::set_write_fault_hook(nullptr); }

    int32_t run(const fs::path& start, int force = 0, const fs::path& root = {}) {
        const std::string document = start.string();
        const std::string project_root = root.empty() ? dir_.path().string() : root.string();
        const EditorProjectRequest request{project_root.c_str(), document.c_str(), force};
        return configure_uproject(&request);
    }
    int32_t run(int force = 0) { return run(document_, force); }

    // The Add list the block should hold for this tree.
    std::vector<std::string> expected_add() const {
        const std::string p = project_.string();
        return {"-ferror-limit=0",
                "/std:c++20",
                "/permissive-",
                "/Zc:__cplusplus",
                "/FI" + p + "/Intermediate/Build/Definitions.GameCore.h",
                "-I" + p + "/Source/Public",
                "-I" + p + "/Plugins/Kit/Source"};
    }

    editor::test::TempDir dir_;
    fs::path project_, vcxproj_, document_, clangd_;
};

TEST_F(Generator, ResultsFromNothingToWritten) {
    EXPECT_EQ(0, configure_uproject(nullptr));
    const EditorProjectRequest no_root{nullptr, document_.c_str(), 0};
    EXPECT_EQ(0, configure_uproject(&no_root));
    EXPECT_EQ(0, run(dir_.path() / "elsewhere" / "x.cpp"));
    // An empty document: the search starts at the root given.
    EXPECT_EQ(2, run(fs::path(), 0, project_ / "Source"));

    EXPECT_EQ(1, run());
    EXPECT_EQ(2, run(1));
    EXPECT_EQ(1, run());
    fs::last_write_time(vcxproj_, fs::last_write_time(vcxproj_) + std::chrono::seconds(2));
    EXPECT_EQ(2, run());
    EXPECT_EQ(1, run());

    fs::rename(vcxproj_, vcxproj_.string() + ".away");
    EXPECT_EQ(3, run());
    dir_.write("P/Intermediate/ProjectFiles/Game.vcxproj",
               "<Project><AdditionalOptions>/std:c++20</AdditionalOptions></Project>");
    EXPECT_EQ(2, run(1));  // the property sheet still names a directory
    fs::remove(vcxproj_.parent_path() / "UECommon.props");
    const std::string before = read_all_configure_u_project(clangd_);
    EXPECT_EQ(4, run(1));
    EXPECT_EQ(before, read_all_configure_u_project(clangd_));
}

TEST_F(Generator, StampIsTheIdeProjectTime) {
    ASSERT_EQ(2, run());
    struct stat st {};
    ASSERT_EQ(0, ::stat(vcxproj_.c_str(), &st));
    // Windows file time: 100 ns ticks since 1601, which lies 11644473600 s before 1970.
    const uint64_t expected =
        (static_cast<uint64_t>(st.st_mtim.tv_sec) + 11644473600ull) * 10000000 +
        static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
    const std::string text = read_all_configure_u_project(clangd_);
    EXPECT_EQ(0u, text.find("# BEGIN qel-ue (generated; stamp=" + std::to_string(expected) +
                            ") \xE2\x80\x94 do not edit\n---\n"))
        << text;
}

TEST_F(Generator, UserTextAroundTheBlockIsKeptByteForByte) {
    const std::string above = "Diagnostics:\r\n  Suppress: [unused-includes]\r\n\n";
    const std::string below = "# tail without LF";
    dir_.write("P/.clangd",
               above + "# BEGIN qel-ue (generated; stamp=1)\nold\n# END qel-ue\n" + below);
    ASSERT_EQ(2, run());
    const std::string text = read_all_configure_u_project(clangd_);
    ASSERT_EQ(0u, text.find(above));
    EXPECT_EQ(text.size() - below.size(), text.rfind("# END qel-ue\n" + below) + 13);
    EXPECT_EQ(std::string::npos, text.find("old"));
    // Written again only when forced, and still with the same surroundings.
    ASSERT_EQ(1, run());
    ASSERT_EQ(2, run(1));
    EXPECT_EQ(text, read_all_configure_u_project(clangd_));
}

TEST_F(Generator, FailedWriteLeavesTheOldFile) {
    const std::string old = "CompileFlags:\n  Add: [-DUSER]\n";
    dir_.write("P/.clangd", old);
    using editor::platform::WriteStep;
    static WriteStep failing;
    for (const WriteStep step :
         {WriteStep::Open, WriteStep::Write, WriteStep::Sync, WriteStep::Replace}) {
        failing = step;
        editor::platform::set_write_fault_hook([](WriteStep s) {
            // The anonymous file has a named fallback; fail both so the open really fails.
            return s == failing || (failing == WriteStep::Open && s == WriteStep::OpenAnonymous)
                       ? EIO
                       : 0;
        });
        EXPECT_EQ(4, run(1)) << static_cast<int>(step);
        editor::platform::set_write_fault_hook(nullptr);
        EXPECT_EQ(old, read_all_configure_u_project(clangd_)) << static_cast<int>(step);
        size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(project_)) ++entries;
        EXPECT_EQ(4u, entries) << "a temporary was left behind";  // .uproject, 2 folders, .clangd
    }
    EXPECT_EQ(2, run(1));
}

TEST_F(Generator, LinksAreFollowedAndModesKept) {
    const auto shared = dir_.write("shared/clangd.yaml", "If: {}\n");
    fs::permissions(shared, fs::perms(0640));
    fs::create_symlink(shared, clangd_);
    ASSERT_EQ(2, run());
    EXPECT_TRUE(fs::is_symlink(clangd_));
    EXPECT_EQ(0u, read_all_configure_u_project(shared).find("If: {}\n\n# BEGIN qel-ue"));
    EXPECT_EQ(fs::perms(0640), fs::status(shared).permissions() & fs::perms::all);
}

TEST_F(Generator, FilesThatAreNotRegularGiveFour) {
    // A FIFO would block a plain open for good.
    ASSERT_EQ(0, ::mkfifo(clangd_.c_str(), 0600));
    EXPECT_EQ(4, run());
    fs::remove(clangd_);
    fs::create_directory(clangd_);
    EXPECT_EQ(4, run());
    fs::remove(clangd_);
    EXPECT_EQ(2, run());

    fs::resize_file(vcxproj_, 64ull * 1024 * 1024 + 1);
    EXPECT_EQ(4, run(1));
    fs::remove(vcxproj_);
    fs::create_directory(vcxproj_);
    EXPECT_EQ(4, run(1));
}

TEST_F(Generator, ModuleHeaderFoundOnTheSecondRead) {
    ASSERT_EQ(2, run());
    const std::string text = read_all_configure_u_project(clangd_);
    EXPECT_NE(std::string::npos, text.find("/Intermediate/Build/Definitions.GameCore.h'\n"))
        << text;
    // Without a "Modules" list only the project's own name is looked for.
    dir_.write("P/Game.uproject", "{\"FileVersion\": 3}");
    ASSERT_EQ(2, run(1));
    EXPECT_EQ(std::string::npos, read_all_configure_u_project(clangd_).find("/FI"))
        << read_all_configure_u_project(clangd_);
}

TEST_F(Generator, YamlReadsTwoDocumentsWithTheFlags) {
    dir_.write("P/.clangd", "Diagnostics:\n  UnusedIncludes: None\n");
    ASSERT_EQ(2, run());
    QJsonArray add;
    for (const auto& flag : expected_add()) add.append(QString::fromStdString(flag));
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start("python3", {QEL_LSP_TEST_SCRIPTS "/check_clangd_yaml.py",
                             QString::fromStdString(clangd_.string()), "2",
                             QString::fromUtf8(QJsonDocument(add).toJson(QJsonDocument::Compact))});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ("ok\n", python.readAll().toStdString());
}

TEST_F(Generator, ClangdCompilesWithTheGeneratedFlags) {
    const QString clangd = QStandardPaths::findExecutable("clangd");
    if (clangd.isEmpty()) {
        if (qEnvironmentVariable("CI") == "true") ADD_FAILURE() << "clangd is not installed";
        GTEST_SKIP() << "clangd is not installed";
    }
    const auto check = [&] {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(QString::fromStdString(project_.string()));
        process.start(clangd, {"--check=" + QString::fromStdString(document_.string())});
        EXPECT_TRUE(process.waitForFinished(120000));
        return QString::fromUtf8(process.readAll()).toStdString();
    };
    // The header lies only on a path the IDE project names.
    EXPECT_EQ(std::string::npos, check().find("All checks completed, 0 errors"));
    ASSERT_EQ(2, run());
    const std::string log = check();
    EXPECT_NE(std::string::npos, log.find("All checks completed, 0 errors")) << log;
    EXPECT_NE(std::string::npos, log.find(" -std=c++20 ")) << log;
    EXPECT_NE(std::string::npos, log.find("-include " + project_.string() +
                                          "/Intermediate/Build/Definitions.GameCore.h"))
        << log;
}

TEST(GeneratorPlugin, RecordAndEntry) {
    editor::PluginManager manager;
    const auto* plugin = manager.load(fs::path(QEL_PLUGIN_DIR) / "libuproject_lsp.so");
    ASSERT_NE(plugin, nullptr);
    const EditorPluginInfo& info = *plugin->info;
    EXPECT_EQ(20, info.api_version);
    EXPECT_STREQ("com.editor.projectconfig.ue", info.id);
    EXPECT_STREQ("uproject lsp config", info.name);
    EXPECT_STREQ("1.0.0", info.version);
    EXPECT_STREQ("Generates .clangd for Unreal Engine projects from UBT output", info.description);
    EXPECT_EQ(nullptr, info.author);
    EXPECT_EQ(0x400u, info.capabilities);
    EXPECT_EQ(nullptr, info.initialize);
    EXPECT_EQ(nullptr, info.lsp_start);
    ASSERT_NE(nullptr, info.project_configure);
    EXPECT_EQ(0, info.project_configure(nullptr));
    editor::test::TempDir dir;
    dir.write("Game.uproject", "{}");
    const EditorProjectRequest request{dir.path().c_str(), "", 0};
    EXPECT_EQ(3, info.project_configure(&request));
}

}  // namespace
