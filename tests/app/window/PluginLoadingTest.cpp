// Loading the plug-in folder at start: the names and sidecars the scan accepts, the disabled
// list, the themes and "documents" patterns the window derives, and the status line.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <set>

#include "WindowFakes.h"
#include "app/frame/ThemeManager.h"
#include "app/search/FileSets.h"
#include "app/window/ActivityBar.h"
#include "app/window/PluginLoading.h"
#include "app/window/WindowMenus.h"

namespace qel_app::test {

namespace {

namespace fs = std::filesystem;

// Follows plug-in libraries from a folder into a host and on into a window. The sidecar and
// file-name rules are tried alone first, then a scan of a temporary folder, then a window's own
// loading. Tests that depend on a sidecar's version pass this fixed Qt version, so the answers do
// not change with the Qt that runs them. The window tests also check what is derived from the
// loaded set, both after loading and after plug-ins are toggled.
const QVersionNumber kQt650(6, 5, 0);

fs::path core_fixture(const char* name) { return fs::path(QEL_CORE_FIXTURE_DIR) / name; }

void write_file(const fs::path& path, const std::string& text) {
    // Binary mode writes the text byte for byte. The stream closes on return, so the file is
    // complete before anyone reads it.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Being a set, the result says nothing of load order or of an id loaded twice. Records without
// info or an id are left out.
std::set<std::string> loaded_ids(const editor::PluginManager& host) {
    std::set<std::string> ids;
    for (const auto& plugin : host.plugins())
        if (plugin.info != nullptr && plugin.info->id != nullptr) ids.insert(plugin.info->id);
    return ids;
}

class PluginFolder : public ::testing::Test {
  protected:
    fs::path root() const { return fs::path(dir_.path().toStdString()); }
    // Copies a built library into the folder under `name`.
    fs::path add(const fs::path& from, const std::string& name) {
        const fs::path to = root() / name;
        // Throws when the source is missing or the target name is taken, so a library that was not
        // built fails the test at once.
        fs::copy_file(from, to);
        return to;
    }

    QTemporaryDir dir_;
};

}  // namespace

TEST(PluginSidecar, CompatibleUnlessMajorOrMinorDiffer) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: no sidecar
        bool compatible;
    };
    // Only a version that can be read and differs in major or minor refuses the plug-in. The patch
    // number is ignored, so 6.5.3 suits 6.5.0, while a bare "6" counts as 6.0 and does not. A
    // sidecar that yields no version, whatever the reason, counts as compatible.
    const Case cases[] = {
        {"missing", nullptr, true},
        {"same minor, other patch", R"({"qt":{"version":"6.5.3"}})", true},
        {"newer minor", R"({"qt":{"version":"6.6.0"}})", false},
        {"older major", R"({"qt":{"version":"5.15.2"}})", false},
        {"major only, minor counts as 0", R"({"qt":{"version":"6"}})", false},
        {"not JSON", "qt=6.6.0", true},
        {"empty", "", true},
        {"an array", R"([{"qt":{"version":"5.0"}}])", true},
        {"no qt", R"({"version":"5.15.2"})", true},
        {"qt not an object", R"({"qt":"5.15.2"})", true},
        {"empty version", R"({"qt":{"version":""}})", true},
        {"version not a string", R"({"qt":{"version":5}})", true},
        {"no number", R"({"qt":{"version":"abc"}})", true},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that no sidecar is left over for the "missing" one or the
        // next.
        QTemporaryDir dir;
        const fs::path plugin = fs::path(dir.path().toStdString()) / "libx.so";
        // The content is no library at all: reading the sidecar does not load the plug-in.
        write_file(plugin, "x");
        if (c.text != nullptr) write_file(plugin_sidecar_path(plugin), c.text);
        EXPECT_EQ(c.compatible, read_plugin_sidecar(plugin, kQt650)) << c.name;
    }
    QTemporaryDir dir;
    const fs::path plugin = fs::path(dir.path().toStdString()) / "libx.so";
    // Something exists at the sidecar's path but cannot be read as a file; that counts like a
    // missing sidecar.
    fs::create_directory(plugin_sidecar_path(plugin));
    EXPECT_TRUE(read_plugin_sidecar(plugin, kQt650)) << "a directory";
    // The suffix is replaced, not extended, and the "lib" prefix stays.
    EXPECT_EQ(fs::path("/p/libcodec.json"), plugin_sidecar_path("/p/libcodec.so"));
}

TEST(PluginSidecar, LibraryNames) {
    // The name must end in ".so" in lower case with something before it. The "lib" prefix is
    // optional and further dots do no harm, but a version after the suffix rules the name out.
    const std::pair<const char*, bool> cases[] = {
        {"libcodec.so", true}, {"codec.so", true},      {"codec.SO", false},
        {"codec.so.1", false}, {"codec.dll", false},    {".so", false},
        {"codec", false},      {"lib.codec.so", true},
    };
    for (const auto& [name, ok] : cases) EXPECT_EQ(ok, is_plugin_library_name(name)) << name;
}

TEST_F(PluginFolder, LoadsLibrariesByNameFollowingLinksAndSkipsTheRest) {
    add(core_fixture("libfixture_order_a.so"), "libfixture_order_a.so");
    add(core_fixture("libfixture_order_b.so"), "fixture_order_b.so");
    // This and the next are loadable libraries under names that are not accepted, so only the name
    // can keep their ids out of the result.
    add(core_fixture("libfixture_order_c.so"), "fixture_order_c.SO");
    add(core_fixture("libfixture_upper.so"), "libfixture_upper.so.1");
    // The name would pass, but it belongs to a directory.
    fs::create_directory(root() / "folder.so");
    fs::create_symlink(core_fixture("libfixture_csv.so"), root() / "link.so");
    // The target is never created. The scan has to pass over the link and still report success.
    fs::create_symlink(root() / "gone", root() / "dangling.so");

    editor::PluginManager host;
    EXPECT_TRUE(scan_plugin_folder(host, root(), kQt650));
    // The CSV id can only have come through the symbolic link, as that library was not copied into
    // the folder.
    EXPECT_EQ((std::set<std::string>{"com.test.a", "com.test.b", "com.editor.codec.csv"}),
              loaded_ids(host));
}

TEST_F(PluginFolder, SidecarsNamingAnotherQtSkipThePluginWithAWarning) {
    const struct {
        const char* library;
        const char* sidecar;  // nullptr: a directory
        bool loads;
    } cases[] = {
        {"libfixture_order_a.so", R"({"qt":{"version":"6.5.3"}})", true},
        {"libfixture_order_b.so", R"({"qt":{"version":"6.6.0"}})", false},
        {"libfixture_order_c.so", R"({"qt":{"version":"5.15.2"}})", false},
        {"libfixture_csv.so", "not json", true},
        {"libfixture_upper.so", R"({"other":{}})", true},
        {"libfixture_roles.so", nullptr, true},
    };
    std::set<std::string> expected_ids;
    for (const auto& c : cases) {
        // The sidecar's path is derived from the copied library, so the two lie side by side
        // before the scan begins.
        const fs::path lib = add(core_fixture(c.library), c.library);
        if (c.sidecar == nullptr)
            fs::create_directory(plugin_sidecar_path(lib));
        else
            write_file(plugin_sidecar_path(lib), c.sidecar);
    }
    editor::PluginManager host;
    testing::internal::CaptureStderr();
    scan_plugin_folder(host, root(), kQt650);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::set<std::string> ids = loaded_ids(host);
    // Six libraries less the two with another minor or major version. Together with the four ids
    // below, the count rules out any further one.
    EXPECT_EQ(4u, ids.size());
    EXPECT_TRUE(ids.count("com.test.a") && ids.count("com.editor.codec.csv") &&
                ids.count("com.test.upper") && ids.count("com.test.roles"));
    // The warning gives the full path, and each skipped library must have its own.
    for (const char* skipped : {"libfixture_order_b.so", "libfixture_order_c.so"})
        EXPECT_NE(std::string::npos,
                  err.find("Skipping plugin built against an incompatible Qt: " +
                           (root() / skipped).string()))
            << err;
}

TEST_F(PluginFolder, MissingFolderIsReportedAndLoadsNothing) {
    editor::PluginManager host;
    testing::internal::CaptureStderr();
    // A folder that does not exist makes the scan return false, besides the message on stderr.
    EXPECT_FALSE(scan_plugin_folder(host, root() / "none", kQt650));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("Plugin directory not found: " + (root() / "none").string()));
    EXPECT_TRUE(host.plugins().empty());
}

// Windows over a plug-in host that the test owns and can question directly. The host is a member
// of the fixture while the windows are locals of the tests, so it outlives them.
class WindowPlugins : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Has to come before make_window(), since the seams are taken up by windows made
        // afterwards.
        MainWindow::set_seams_for_new_windows({neighbours, prompts, &host});
    }
    void TearDown() override {
        // Themes and document patterns are held outside the window and would carry over into later
        // tests.
        ThemeManager::instance().register_themes({});
        FileSets::set_document_patterns({});
        WindowTest::TearDown();
    }
    fs::path folder() const { return fs::path(dir.path().toStdString()); }
    void add(const fs::path& from) { fs::copy_file(from, folder() / from.filename()); }

    editor::PluginManager host;
    QTemporaryDir dir;
};

TEST_F(WindowPlugins, NoFolderStillShowsTheCount) {
    auto window = make_window();
    // Drops the calls made while the window was built, so the counts of 1 below belong to
    // load_plugins() alone.
    neighbours->calls.clear();
    window->load_plugins(folder() / "plugins");
    EXPECT_EQ("Plugins loaded: 0", window->statusBar()->currentMessage().toStdString());
    EXPECT_TRUE(plugins_loaded);
    EXPECT_EQ(1, neighbours->count("refresh_search_rules"));
    EXPECT_EQ(1, neighbours->count("refresh_plugins_panel"));
    // No provider: the source-control activity and its action are off.
    for (const ActivityItem& item : window->activity_bar()->items()) {
        if (item.id == "git") {
            EXPECT_FALSE(item.available);
        }
    }
    EXPECT_FALSE(window->menus().source_control_action()->isEnabled());
}

TEST_F(WindowPlugins, DisabledIdsThemesAndDocumentPatterns) {
    // The twins have different ids, com.test.frt and com.test.frt2, but read the same extension.
    add(fs::path(QEL_SEARCH_PLUGIN_DIR) / "libfixture_search_frt.so");
    add(fs::path(QEL_SEARCH_PLUGIN_DIR) / "libfixture_search_frt_twin.so");
    add(fs::path(QEL_BUILT_PLUGIN_DIR) / "libtheme_sheet.so");
    add(fs::path(QEL_WINDOW_PLUGIN_DIR) / "libfixture_theme_broken.so");
    add(core_fixture("libfixture_roles.so"));
    // Listed twice, and an id nobody has.
    QSettings().setValue("plugins/disabled",
                         QStringList{"com.test.roles", "com.test.roles", "com.test.none"});

    auto window = make_window();
    testing::internal::CaptureStderr();
    window->load_plugins(folder(), kQt650);
    const std::string err = testing::internal::GetCapturedStderr();

    // All five copied libraries are counted, including the one disabled in the settings and the
    // one whose theme is broken.
    EXPECT_EQ("Plugins loaded: 5", window->statusBar()->currentMessage().toStdString());
    EXPECT_FALSE(host.is_enabled("com.test.roles"));
    EXPECT_TRUE(host.is_enabled("com.test.frt"));
    // The disabled roles plug-in's "epub" is not offered; the twins' shared extension once.
    EXPECT_EQ(QStringList{"*.frt"}, FileSets::document_patterns());
    EXPECT_NE(std::string::npos, err.find("Theme plugin com.test.theme.broken: ")) << err;
    bool offered = false;
    for (const ThemeInfo& theme : ThemeManager::instance().themes(QStringLiteral("en")))
        offered = offered || theme.id == QLatin1String("paper-gradients");
    EXPECT_TRUE(offered);

    // Switching on removes every listing of the id; switching off lists it once.
    window->on_plugin_toggled("com.test.roles", true);
    // Both entries of the id are gone, while the id that matches no plug-in is kept.
    EXPECT_EQ(QStringList{"com.test.none"}, QSettings().value("plugins/disabled").toStringList());
    EXPECT_EQ((QStringList{"*.frt", "*.epub", "*.xhtml"}), FileSets::document_patterns());
    window->on_plugin_toggled("com.test.frt", false);
    // Either twin alone would still supply "*.frt", so both are switched off before the pattern is
    // expected to vanish.
    window->on_plugin_toggled("com.test.frt2", false);
    // Newly disabled ids are appended in the order they were switched off.
    EXPECT_EQ((QStringList{"com.test.none", "com.test.frt", "com.test.frt2"}),
              QSettings().value("plugins/disabled").toStringList());
    EXPECT_EQ((QStringList{"*.epub", "*.xhtml"}), FileSets::document_patterns());
    window->on_plugin_toggled("com.editor.theme.sheet-gradients", false);
    // The loop can only turn the flag on, so it must be cleared before the second look.
    offered = false;
    for (const ThemeInfo& theme : ThemeManager::instance().themes(QStringLiteral("en")))
        offered = offered || theme.id == QLatin1String("paper-gradients");
    EXPECT_FALSE(offered);
}

}  // namespace qel_app::test
