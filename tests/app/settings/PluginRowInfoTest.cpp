// Rows of the plug-ins panel from native plug-in records and web plug-in metadata: the build's own
// plug-ins, the order of the kind line's rules, a record without name, version or id, and the
// test tree's web plug-ins.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>
#include <QTranslator>

#include <filesystem>

#include "app/editor/WebPreviewHost.h"
#include "app/settings/PluginRowInfo.h"
#include "editor/PluginManager.h"

namespace qel_app {

namespace {

namespace fs = std::filesystem;

// Checks the texts and flags that native_plugin_row and web_plugin_row derive from a plug-in's
// record or metadata. Native records come from libraries loaded through PluginManager or from
// EditorPluginInfo structs filled in by hand; web metadata comes from a loaded WebPreviewHost or
// from JSON built in place. Whole rows are written as RowText values and compared by expect_row,
// while tests about a single field read it directly. The last test installs an application-wide
// translator, so it builds its rows between installing and removing it.
struct RowText {
    QString id, name, version, meta, description;
    bool sandboxed, enabled, core;
};

// Field by field, so a failure names what differs.
void expect_row(const RowText& expected, const PluginRowInfo& row) {
    EXPECT_EQ(expected.id, row.id);
    EXPECT_EQ(expected.name, row.name);
    EXPECT_EQ(expected.version, row.version);
    EXPECT_EQ(expected.meta, row.meta);
    EXPECT_EQ(expected.description, row.description);
    EXPECT_EQ(expected.sandboxed, row.sandboxed);
    EXPECT_EQ(expected.enabled, row.enabled);
    EXPECT_EQ(expected.core, row.core);
}

TEST(PluginRowInfo, RowsOfTheBuildsPlugins) {
    // Highlight extensions are listed without dots and joined by a comma and a space, while reader
    // extensions get a dot and only a space, as in ".csv .tsv".
    const QString tree_syntax =
        "syntax: c, h, cc, cpp, cxx, hpp, hxx, hh, ipp, js, mjs, cjs, jsx, ts, json, py, pyw, sh, "
        "bash, cmake, html, htm, xhtml, xml, svg, xsd, xsl, ui, qrc, yaml, yml, md, markdown";
    // The five records end in different kind lines: extensions, a theme, a dash, a syntax list and
    // version control. The texts are compared exactly, so a changed plug-in record needs the same
    // change here.
    const struct {
        const char* library;
        RowText row;
    } cases[] = {
        {"libcodec_csv.so",
         {"com.editor.codec.csv", "CSV / TSV", "1.0.0", ".csv .tsv",
          "CSV and TSV reader/writer with row/column highlighting.", false, false, false}},
        {"libtheme_sheet.so",
         {"com.editor.theme.sheet-gradients", "Paper · Gradients", "1.0.0", "theme",
          "Warm paper colour theme, light and dark.", false, false, false}},
        {"libcodec_pdf.so",
         {"com.editor.codec.pdf", "PDF Text", "1.0.0", "—",
          "PDF text-extract reader / PDF export writer", false, false, false}},
        {"libtree_highlight.so",
         {"org.qel.tree_highlight", "Tree highlighter", "", tree_syntax, "", false, false, false}},
        {"libgit_status.so",
         {"org.qel.vcs.git", "Git", "1.0.0", "version control",
          "Version control through the git command line.", false, false, false}},
    };
    editor::PluginManager host;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        const auto* plugin = host.load(fs::path(QEL_BUILT_PLUGIN_DIR) / c.library);
        // The record is dereferenced next, so a library that does not load has to end the test
        // here; the trace names it.
        ASSERT_NE(nullptr, plugin);
        expect_row(c.row, native_plugin_row(plugin->info, false));
        // The same record gives false above and true here: the enabled state comes from the
        // caller, not from the record.
        EXPECT_TRUE(native_plugin_row(plugin->info, true).enabled);
    }
}

TEST(PluginRowInfo, KindLineTakesExtensionsThenSyntaxThenARoleThenADash) {
    // The lists end with a null pointer and carry no count. `none` holds just that end mark, which
    // is an empty list and not the same as a null list pointer; the cases use both.
    const char* const markdown[] = {"md", "markdown", "mdown", nullptr};
    const char* const table[] = {"csv", "tsv", nullptr};
    const char* const none[] = {nullptr};
    const char* const rich[] = {"epub", nullptr};
    // Most cases also set something of lower rank, so a wrong order shows up. The first has a
    // highlight list and the version control bit too, and still expects ".md .markdown .mdown".
    const struct {
        const char* name;
        const char* const* supported;
        const char* const* highlighted;
        uint32_t capabilities;
        const char* meta;
    } cases[] = {
        {"extensions win", markdown, table, EDITOR_CAP_VCS, ".md .markdown .mdown"},
        {"an empty list counts as none", none, table, EDITOR_CAP_VCS, "syntax: csv, tsv"},
        {"version control first", nullptr, none, EDITOR_CAP_VCS | EDITOR_CAP_THEME,
         "version control"},
        {"renderer before tool", nullptr, nullptr,
         EDITOR_CAP_RENDERER | EDITOR_CAP_TOOL | EDITOR_CAP_THEME, "renderer"},
        {"tool before theme", nullptr, nullptr, EDITOR_CAP_TOOL | EDITOR_CAP_THEME, "tool"},
        {"theme", nullptr, nullptr, EDITOR_CAP_THEME, "theme"},
        {"rich, image, language server and project tool are not shown", nullptr, nullptr,
         EDITOR_CAP_RICH_READER | EDITOR_CAP_IMAGE_DECODER | EDITOR_CAP_LSP |
             EDITOR_CAP_PROJECT_TOOL,
         "—"},
    };
    for (const auto& c : cases) {
        EditorPluginInfo info{};
        info.id = "com.test.kind";
        info.name = "Kind";
        info.supported_extensions = c.supported;
        info.highlight_extensions = c.highlighted;
        // These two lists are filled in for every case, so "epub" would appear in a kind line if
        // either were read for it.
        info.rich_extensions = rich;
        info.image_extensions = rich;
        info.capabilities = c.capabilities;
        EXPECT_EQ(QString::fromUtf8(c.meta), native_plugin_row(&info, true).meta) << c.name;
    }
}

// The host switches plug-ins by id: one without an id gets the badge, not a switch.
TEST(PluginRowInfo, ARecordWithoutNameVersionOrIdIsCore) {
    EditorPluginInfo bare{};
    bare.capabilities = EDITOR_CAP_TOOL;
    expect_row({"", "", "", "tool", "", false, true, true}, native_plugin_row(&bare, true));
    bare.id = "com.test.bare";
    // With an id the name falls back to that id, the core mark goes away and the enabled state
    // follows the argument.
    expect_row({"com.test.bare", "com.test.bare", "", "tool", "", false, false, false},
               native_plugin_row(&bare, false));
}

TEST(PluginRowInfo, WebRowsOfTheTestTreesPluginsAreCore) {
    WebPreviewHost host;
    ASSERT_TRUE(host.load(QStringLiteral(QEL_TEST_WEBPLUGIN_DIR)));
    QList<PluginRowInfo> rows;
    // as_const keeps the loop from detaching the host's list, which a range-for over a non-const
    // Qt container may do.
    for (const QJsonObject& metadata : std::as_const(host.plugins))
        rows << web_plugin_row(metadata);
    // These rows are core although they have ids, unlike native rows, where an id is enough to
    // lose the mark.
    const RowText expected[] = {
        {"org.qel.webpaint", "WebView Renderer", "1.0.0", "web preview", "", false, true, true},
        {"org.qel.mermaid_preview", "Markdown + Mermaid Preview", "1.0.0", "web preview", "", false,
         true, true},
        {"org.qel.html_view", "HTML Preview", "1.0.0", "web preview", "", false, true, true},
    };
    // The loop below indexes three rows, so a shorter list must stop the test first.
    ASSERT_EQ(3, rows.size());
    for (int i = 0; i < 3; ++i) expect_row(expected[i], rows[i]);
    expect_row({"", "", "", "web preview", "", false, true, true}, web_plugin_row(QJsonObject()));
}

TEST(PluginRowInfo, KindWordsAreTranslatedAndPluginTextsPassThrough) {
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/i18n/qel_ru.qm")));
    QCoreApplication::installTranslator(&translator);
    EditorPluginInfo info{};
    info.id = "com.test.vcs";
    info.name = "Some VCS";
    info.description = "Not in any catalogue.";
    info.capabilities = EDITOR_CAP_VCS;
    // Both rows are built while the translator is installed. The checks run after its removal, so
    // they see words that were translated when the row was made and stored in it.
    const PluginRowInfo row = native_plugin_row(&info, true);
    const PluginRowInfo web = web_plugin_row(QJsonObject{{"name", "Web thing"}});
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ("контроль версий", row.meta.toStdString());
    EXPECT_EQ("Some VCS", row.name.toStdString());
    EXPECT_EQ("Not in any catalogue.", row.description.toStdString());
    EXPECT_EQ("веб-просмотр", web.meta.toStdString());
    EXPECT_EQ("Web thing", web.name.toStdString());
}

}  // namespace

}  // namespace qel_app
