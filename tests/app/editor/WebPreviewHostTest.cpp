// The web preview host on folders made of the stand-in plug-ins under the names the host looks
// for: which interfaces it takes, what it says about missing ones, and what stays loaded.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPluginLoader>
#include <QTemporaryDir>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/editor/WebPreviewHost.h"

namespace qel_app {
namespace {

// The literal must come from a compile-time define, because QStringLiteral takes nothing else. The
// tests either copy plug-ins out of this folder or load straight from it.
const QString kWebPreviewHostBuilt = QStringLiteral(QEL_TEST_WEBPLUGIN_DIR);

// Spells out one complete expected line, closing newline included, so that it can be compared for
// equality with what host_lines cuts out. The folder is made absolute, so a relative path given
// here would still appear absolute in the text.
std::string warning(const QString& folder, const char* name, const char* consequence) {
    return "[WARN][WebPreviewHost] Missing " + std::string(name) + " in " +
           QDir(folder).absolutePath().toStdString() + " — " + consequence + "\n";
}

// The host's own lines in what was written to the standard error stream.
std::vector<std::string> host_lines(const std::string& err) {
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = err.find("[WARN][WebPreviewHost]", at)) != std::string::npos) {
        const size_t end = err.find('\n', at);
        // The count of end - at + 1 takes the newline along, since warning() ends its text with
        // one too.
        lines.push_back(err.substr(at, end - at + 1));
        at = end;
    }
    return lines;
}

// Asks the kernel's list of this process's mappings instead of opening the library, which would
// itself map it. A full path is wanted: "/webpaint.so" after the folder does not match a mapped
// "/libwebpaint.so".
bool mapped(const QString& path) {
    std::ifstream maps("/proc/self/maps");
    const std::string wanted = path.toStdString();
    std::string line;
    while (std::getline(maps, line))
        if (line.find(wanted) != std::string::npos) return true;
    return false;
}

// Keeps the order of the list, so comparing the result also checks the order in which plug-ins
// were taken. A plug-in without an id gives an empty string and is not skipped.
QStringList ids(const QList<QJsonObject>& plugins) {
    QStringList out;
    for (const QJsonObject& meta : plugins) out << meta.value(QStringLiteral("id")).toString();
    return out;
}

// The two names may differ in more than the prefix. The last case puts html_view.so under the name
// mermaid_preview.so to offer a real plug-in with the wrong interface.
struct Copy {
    const char* built;  // file in the build folder
    const char* as;     // name in the folder the host reads
};

TEST(WebPreviewHost, LoadsWhatTheFolderHoldsAndWarnsOnceForEachMissingPlugin) {
    const char* md_missing = "Markdown preview falls back to plain text (no mermaid diagrams)";
    struct Case {
        const char* name;
        std::vector<Copy> files;
        bool loaded;
        bool markdown, html;
        QStringList ids;
        std::vector<const char*> missing;    // base names warned about, in order
        std::vector<const char*> unloaded;   // instances the host deleted again
        bool plain_library_refused = false;  // "webpaint.so" is no Qt plug-in: never mapped
    };
    // Taken together, the rows say that load answers true when the renderer and at least one
    // provider were taken. In the last row the renderer is taken and its id listed, yet the answer
    // is false because both providers were refused.
    const Case cases[] = {
        {"renderer and both providers under CMake's names",
         {{"webpaint.so", "libwebpaint.so"},
          {"mermaid_preview.so", "libmermaid_preview.so"},
          {"html_view.so", "libhtml_view.so"}},
         true,
         true,
         true,
         {"org.qel.webpaint", "org.qel.mermaid_preview", "org.qel.html_view"},
         {},
         {}},
        {"plain and lib names side by side",
         {{"webpaint.so", "webpaint.so"},
          {"mermaid_preview.so", "libmermaid_preview.so"},
          {"html_view.so", "html_view.so"}},
         true,
         true,
         true,
         {"org.qel.webpaint", "org.qel.mermaid_preview", "org.qel.html_view"},
         {},
         {}},
        {"renderer and HTML provider only",
         {{"webpaint.so", "webpaint.so"}, {"html_view.so", "html_view.so"}},
         true,
         false,
         true,
         {"org.qel.webpaint", "org.qel.html_view"},
         {"mermaid_preview"},
         {}},
        {"no renderer: no provider is tried",
         {{"mermaid_preview.so", "mermaid_preview.so"}, {"html_view.so", "html_view.so"}},
         false,
         false,
         false,
         {},
         {"webpaint"},
         {}},
        {"a library that is no Qt plug-in",
         {{"not_a_plugin.so", "webpaint.so"}},
         false,
         false,
         false,
         {},
         {"webpaint"},
         {},
         true},
        {"Qt plug-ins of the wrong interfaces",
         {{"webpaint.so", "webpaint.so"},
          {"html_view.so", "mermaid_preview.so"},
          {"mermaid_preview.so", "html_view.so"}},
         false,
         false,
         false,
         {"org.qel.webpaint"},
         {"mermaid_preview", "html_view"},
         {"HtmlViewPlugin", "MermaidPreviewPlugin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the host, so the folder is removed after the host is destroyed. Each
        // case gets new paths and new files, so a plug-in left loaded by an earlier case is not
        // mistaken for this one's. Linux keeps a mapped library usable after its file is deleted.
        QTemporaryDir dir;
        for (const Copy& copy : c.files)
            ASSERT_TRUE(
                QFile::copy(kWebPreviewHostBuilt + "/" + copy.built, dir.filePath(copy.as)));
        WebPreviewHost host;
        testing::internal::CaptureStderr();
        const bool loaded = host.load(dir.path());
        const std::string err = testing::internal::GetCapturedStderr();
        const std::vector<std::string> lines = host_lines(err);
        EXPECT_EQ(c.loaded, loaded);
        EXPECT_EQ(c.markdown, host.markdown_provider != nullptr);
        EXPECT_EQ(c.html, host.html_provider != nullptr);
        EXPECT_EQ(c.ids, ids(host.plugins));
        std::vector<std::string> expected;
        // Builds the warnings in the order of c.missing. A missing renderer is one line naming
        // both lost previews, so the providers get none of their own in that case.
        for (const char* name : c.missing) {
            const std::string what =
                name == std::string("webpaint")
                    ? "Markdown preview falls back to plain text, HTML preview is off"
                : name == std::string("html_view") ? "HTML preview is off"
                                                   : md_missing;
            expected.push_back(warning(dir.path(), name, what.c_str()));
        }
        EXPECT_EQ(expected, lines);
        std::vector<std::string> unloaded;
        const std::regex line(R"(\[DEBUG\]\[test\] (\w+) unloaded)");
        for (auto it = std::sregex_iterator(err.begin(), err.end(), line);
             it != std::sregex_iterator(); ++it)
            unloaded.push_back((*it)[1]);
        // The expected names are turned into std::string first, so that text is compared and not
        // pointers.
        EXPECT_EQ(std::vector<std::string>(c.unloaded.begin(), c.unloaded.end()), unloaded);
        if (c.plain_library_refused) {
            EXPECT_FALSE(mapped(dir.filePath("webpaint.so")));
        }
        // What was taken stays loaded, also after the host is gone.
        for (const Copy& copy : c.files) {
            // Limited to successful loads, where every copied file was taken; in the swapped case
            // the folder also holds refused plug-ins.
            if (c.loaded) {
                EXPECT_TRUE(mapped(dir.filePath(copy.as))) << copy.as;
            }
        }
    }
}

// The subfolder is named but not created. The search stops at the renderer, so one warning is
// expected and not three.
TEST(WebPreviewHost, MissingFolderWarnsAboutTheRendererOnly) {
    QTemporaryDir parent;
    const QString folder = parent.filePath("webplugins");
    WebPreviewHost host;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host.load(folder));
    EXPECT_EQ(
        std::vector<std::string>{warning(
            folder, "webpaint", "Markdown preview falls back to plain text, HTML preview is off")},
        host_lines(testing::internal::GetCapturedStderr()));
    EXPECT_TRUE(host.plugins.isEmpty());
    EXPECT_EQ(nullptr, host.markdown_provider);
    EXPECT_EQ(nullptr, host.html_provider);
}

// The first load takes all three plug-ins from the build folder. The second gets an empty folder,
// which would bring a renderer warning on a new host, but here it must answer true, stay silent
// and leave pointer and list as they were.
TEST(WebPreviewHost, ASecondLoadKeepsWhatTheFirstTook) {
    WebPreviewHost host;
    ASSERT_TRUE(host.load(kWebPreviewHostBuilt));
    IMarkdownPreviewProvider* markdown = host.markdown_provider;
    QTemporaryDir empty;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(host.load(empty.path()));
    EXPECT_TRUE(host_lines(testing::internal::GetCapturedStderr()).empty());
    EXPECT_EQ(markdown, host.markdown_provider);
    EXPECT_EQ(3, host.plugins.size());
}

// The identifiers carry a version, and qt_metacast compares the whole string, so a plug-in built
// against another version of an interface is refused just like one of another kind.
TEST(WebPreviewHost, InterfacesAnswerOnlyToTheirOwnIdentifiers) {
    QPluginLoader loader(kWebPreviewHostBuilt + "/mermaid_preview.so");
    QObject* instance = loader.instance();
    ASSERT_NE(nullptr, instance);
    EXPECT_NE(nullptr, instance->qt_metacast("org.qel.IMarkdownPreviewProvider/1.1"));
    EXPECT_EQ(nullptr, instance->qt_metacast("org.qel.IWebPainter/1.2"));
    EXPECT_EQ(nullptr, instance->qt_metacast("org.qel.IHtmlViewProvider/1.0"));
    EXPECT_EQ(nullptr, instance->qt_metacast(nullptr));
    // The loader parts with nothing: the plug-in stays for whoever else holds it.
    QDir dir(kWebPreviewHostBuilt);
    QList<QJsonObject> plugins;
    // A plug-in of the wrong kind must give null and also leave no entry in the list, or the host
    // would report a plug-in it does not use.
    EXPECT_EQ(nullptr,
              WebPreviewHost::load_renderer(dir, QStringLiteral("mermaid_preview"), plugins));
    EXPECT_TRUE(plugins.isEmpty());
    EXPECT_NE(nullptr,
              WebPreviewHost::load_html_provider(dir, QStringLiteral("html_view"), plugins));
    // Asserted rather than expected, because the next lines index the first entry.
    ASSERT_EQ(1, plugins.size());
    EXPECT_EQ("HTML Preview", plugins[0].value(QStringLiteral("name")).toString());
    EXPECT_EQ("1.0.0", plugins[0].value(QStringLiteral("version")).toString());
}

}  // namespace
}  // namespace qel_app
