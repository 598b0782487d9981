// Per-user associations written into temporary XDG homes and checked with the desktop's own
// tools: desktop-file-validate, the desktop database, xdg-mime's answers, gio's content type, and
// byte-equality of what must stay. Failures are made with folders where files belong.
#include <gtest/gtest.h>

#include "app/settings/associations/FileAssociations.h"
#include "app/settings/associations/XdgAssociationFiles.h"
#include "tests/app/settings/associations/AssociationTestSupport.h"

namespace qel_app {
namespace {

using test::read_bytes;
using test::TempHomes;
using test::write_bytes;

// These three texts are compared whole, so a reworded message in the product must be reworded here
// too. AMissingToolIsNamed also uses kDesktop as the front part of a longer message.
const QString kDesktop = "Could not write associations (desktop entry).";
const QString kDefault = "Could not set the default for project files (mimeapps.list).";
const QString kRemove = "Could not remove associations.";

// Surrounding blanks and leading dots go, letters become lower case and inner dots stay: " .MD "
// gives "md", "..Txt" loses both dots, "tar.gz" is unchanged. Input of nothing but dots or blanks
// ends as the empty string.
TEST(FileAssociations, NormalizesExtensions) {
    const struct {
        const char* given;
        const char* normal;
    } cases[] = {{" .MD ", "md"}, {".", ""}, {"..Txt", "txt"}, {"  ", ""}, {"tar.gz", "tar.gz"}};
    for (const auto& c : cases) EXPECT_EQ(c.normal, normalize_extension(c.given)) << c.given;
}

// The order of the list is part of the check, since the removal test below compares it with the
// order stored in the written entry. Two extensions may share one type, as "md" and "markdown" do.
// The lookup normalizes its argument, so ".QelProject" is found, and an unknown extension gives an
// empty string.
TEST(FileAssociations, SupportedTypesAndTheirMimeTypes) {
    QStringList extensions;
    for (const auto& type : supported_file_types()) extensions.append(type.first);
    EXPECT_EQ(QStringList({"txt", "md", "markdown", "csv", "tsv", "log", "rtf", "qelproject"}),
              extensions);
    EXPECT_EQ("text/markdown", association_mime_type("md"));
    EXPECT_EQ(association_mime_type("md"), association_mime_type("markdown"));
    EXPECT_EQ("application/x-qel-project", association_mime_type(".QelProject"));
    EXPECT_EQ("text/plain", association_mime_type("txt"));
    EXPECT_EQ("", association_mime_type("qel-no-such-extension"));
}

// Exec arguments that would split or expand if written bare; desktop-file-validate reads each.
TEST(FileAssociations, ExecArgumentQuotesWhatTheEntryReserves) {
    QTemporaryDir dir;
    // Two layers of escaping add up here. Inside the quotes a backslash goes before a quote,
    // dollar, backtick or backslash, and the entry's string rules then double every backslash. So
    // a"b becomes a\"b and is written a\\"b, while one backslash in a path ends as four. A percent
    // sign is doubled because a single one starts a field code.
    const struct {
        const char* program;
        const char* exec;
    } cases[] = {
        {"/opt/qel/qel", R"("/opt/qel/qel")"},
        {"/opt/my apps/qel", R"("/opt/my apps/qel")"},
        {R"(/opt/a"b/qel)", R"("/opt/a\\"b/qel")"},
        {"/opt/$HOME/`x`/qel", R"("/opt/\\$HOME/\\`x\\`/qel")"},
        {"/opt/100%/qel", R"("/opt/100%%/qel")"},
        {R"(/opt/back\slash/qel)", R"("/opt/back\\\\slash/qel")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.exec, desktop_exec_argument(c.program)) << c.program;
        DesktopEntryFields fields{c.program, "brenx-qel", "A comment", {"text/plain"}, {"txt"}};
        const QString path = dir.filePath("brenx-qel.desktop");
        write_bytes(path, desktop_entry_text(fields));
        QProcess validate;
        validate.start("desktop-file-validate", {path});
        // This is also false when the program cannot be started, so the exit code below is read
        // only after a real run.
        ASSERT_TRUE(validate.waitForFinished());
        EXPECT_EQ(0, validate.exitCode()) << c.program << "\n" << validate.readAll().constData();
        // The extensions are read back from the entry's own text. MIME types could not carry them,
        // because "md" and "markdown" have the same one.
        EXPECT_EQ(QStringList{"txt"}, desktop_entry_extensions(read_bytes(path)));
    }
}

TEST(FileAssociations, MimeappsDefaultDropsOnlyOurName) {
    const QString type = "application/x-qel-project", ours = "brenx-qel.desktop";
    const struct {
        const char* text;
        const char* after;
    } cases[] = {
        // Only ours: the line goes, the rest byte for byte (CRLF and comments kept).
        {"# mine\r\n[Default Applications]\r\ntext/plain=a.desktop\r\n"
         "application/x-qel-project=brenx-qel.desktop;\r\n\r\n[Added Associations]\r\n"
         "application/x-qel-project=brenx-qel.desktop;\r\n",
         "# mine\r\n[Default Applications]\r\ntext/plain=a.desktop\r\n\r\n"
         "[Added Associations]\r\napplication/x-qel-project=brenx-qel.desktop;\r\n"},
        // Ours first in a list: the others stay.
        {"[Default Applications]\napplication/x-qel-project=brenx-qel.desktop;other.desktop;\n",
         "[Default Applications]\napplication/x-qel-project=other.desktop;\n"},
        // Another's claim, and ours only in another group: untouched.
        {"[Default Applications]\napplication/x-qel-project=other.desktop\n",
         "[Default Applications]\napplication/x-qel-project=other.desktop\n"},
        {"[Added Associations]\napplication/x-qel-project=brenx-qel.desktop\n",
         "[Added Associations]\napplication/x-qel-project=brenx-qel.desktop\n"},
        // No final line end.
        {"[Default Applications]\napplication/x-qel-project=brenx-qel.desktop",
         "[Default Applications]\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QByteArray(c.after), mimeapps_without_default(c.text, type, ours)) << c.text;
    // Blanks around the equals sign and the closing semicolon are not part of the name that comes
    // back.
    EXPECT_EQ("other.desktop",
              mimeapps_default(
                  "[Default Applications]\napplication/x-qel-project = other.desktop;\n", type));
    // A line in another group is no default, so the result tests as false.
    EXPECT_FALSE(
        mimeapps_default("[Added Associations]\napplication/x-qel-project=x.desktop\n", type));
}

TEST(FileAssociations, RegisteringMarkdownLeavesAnotherDefault) {
    QEL_REQUIRE_DESKTOP_TOOLS();
    TempHomes home;
    // The rival entry claims the type as well, so the default named in mimeapps.list points to an
    // entry that exists.
    home.add_other_entry("text/markdown;");
    write_bytes(home.mimeapps(), "[Default Applications]\ntext/markdown=other.desktop\n");
    const QByteArray mimeapps = read_bytes(home.mimeapps()), conf = read_bytes(home.conf());
    // The starting state has to hold first. If the rival were not the default already, finding it
    // there after registering would prove nothing.
    ASSERT_EQ("other.desktop", home.query_default("text/markdown"));

    QString error;
    // The "." normalizes to an empty extension and is dropped without an error, so the entry read
    // back below lists "md" alone.
    ASSERT_TRUE(write_file_associations(home.homes, {" .MD ", "."}, &error)) << error.toStdString();
    int rc = -1;
    const QString report = home.tool("desktop-file-validate", {home.entry()}, &rc);
    EXPECT_EQ(0, rc) << report.toStdString();
    EXPECT_TRUE(mimeinfo_cache_entries(read_bytes(home.cache()), "text/markdown")
                    .contains("brenx-qel.desktop"));
    EXPECT_EQ("other.desktop", home.query_default("text/markdown"));
    EXPECT_EQ(QStringList{"md"}, desktop_entry_extensions(read_bytes(home.entry())));
    EXPECT_TRUE(association_registered(home.homes, "MD"));
    // Registration is tracked by extension and not by MIME type: "markdown" shares text/markdown
    // with "md" and still counts as unregistered.
    EXPECT_FALSE(association_registered(home.homes, "markdown"));
    EXPECT_FALSE(association_registered(home.homes, "."));
    EXPECT_TRUE(QFileInfo(home.icon()).isFile());
    EXPECT_FALSE(QFileInfo::exists(home.package()));  // project files were not asked for
    EXPECT_EQ(mimeapps, read_bytes(home.mimeapps()));
    EXPECT_EQ(conf, read_bytes(home.conf()));
}

TEST(FileAssociations, UnclaimedProjectTypeBecomesOursAndGoesBack) {
    QEL_REQUIRE_DESKTOP_TOOLS();
    TempHomes home;
    // The default and the added association for an unrelated type give the later byte comparison
    // something to lose if the file were rewritten carelessly.
    write_bytes(home.mimeapps(),
                "[Default Applications]\ntext/x-c=other.desktop\n\n"
                "[Added Associations]\ntext/x-c=other.desktop;\n");
    const QByteArray mimeapps = read_bytes(home.mimeapps()), conf = read_bytes(home.conf());

    QString error;
    ASSERT_TRUE(write_file_associations(home.homes, {"qelproject"}, &error)) << error.toStdString();
    // The default is checked twice, once by parsing the file and once through the desktop's own
    // answer, so a line that is written but not honoured would show.
    EXPECT_EQ("brenx-qel.desktop",
              mimeapps_default(read_bytes(home.mimeapps()), "application/x-qel-project"));
    EXPECT_EQ("brenx-qel.desktop", home.query_default("application/x-qel-project"));
    const QString project = home.root() + "/PROJ/.qel/.qelproject";
    write_bytes(project, "{\"version\":1,\"folders\":[]}\n");
    // The attribute is on the last line of the output, and trimming removes its indent. The
    // section would be empty if the text still ended in a line break, so this relies on tool()
    // returning it without one.
    EXPECT_EQ("standard::content-type: application/x-qel-project",
              home.tool("gio", {"info", "-a", "standard::content-type", project})
                  .section('\n', -1)
                  .trimmed());

    ASSERT_TRUE(remove_file_associations(home.homes, {"qelproject"}, &error))
        << error.toStdString();
    // Taking out the added line has to give back the exact bytes from before registering,
    // including the blank line between the groups.
    EXPECT_EQ(mimeapps, read_bytes(home.mimeapps()));
    EXPECT_EQ(conf, read_bytes(home.conf()));
    // The project type was the sole registered extension, so the package, the entry and the icon
    // all go with it.
    EXPECT_FALSE(QFileInfo::exists(home.package()));
    EXPECT_FALSE(QFileInfo::exists(home.entry()));
    EXPECT_FALSE(QFileInfo::exists(home.icon()));
}

TEST(FileAssociations, AnothersProjectDefaultStays) {
    QEL_REQUIRE_DESKTOP_TOOLS();
    TempHomes home;
    home.add_other_entry("application/x-qel-project;");
    write_bytes(home.mimeapps(),
                "[Default Applications]\napplication/x-qel-project=other.desktop\n");
    const QByteArray mimeapps = read_bytes(home.mimeapps());
    QString error;
    // Registering succeeds although the default belongs to another program; that claim is left
    // alone and is not reported as an error.
    ASSERT_TRUE(write_file_associations(home.homes, {"qelproject", "txt"}, &error))
        << error.toStdString();
    EXPECT_EQ(mimeapps, read_bytes(home.mimeapps()));
    EXPECT_EQ("other.desktop", home.query_default("application/x-qel-project"));
    ASSERT_TRUE(remove_file_associations(home.homes, {"qelproject"}, &error))
        << error.toStdString();
    EXPECT_EQ(mimeapps, read_bytes(home.mimeapps()));
    EXPECT_EQ("other.desktop", home.query_default("application/x-qel-project"));
    // "txt" was registered in the same call and not removed, so the entry survives with that one
    // extension.
    EXPECT_EQ(QStringList{"txt"}, desktop_entry_extensions(read_bytes(home.entry())));
}

TEST(FileAssociations, RemovingSomeKeepsTheEntryAndTheLastDeletesIt) {
    QEL_REQUIRE_DESKTOP_TOOLS();
    TempHomes home;
    write_bytes(home.mimeapps(),
                "# the user's own\n[Default Applications]\ntext/plain=other.desktop\n");
    const QByteArray mimeapps = read_bytes(home.mimeapps()), conf = read_bytes(home.conf());
    QStringList all;
    for (const auto& type : supported_file_types()) all.append(type.first);
    QString error;
    ASSERT_TRUE(write_file_associations(home.homes, all, &error)) << error.toStdString();
    // The entry keeps the extensions in the order of supported_file_types().
    EXPECT_EQ(all, desktop_entry_extensions(read_bytes(home.entry())));

    // "md" goes, "markdown" keeps text/markdown listed; csv's type goes with it.
    ASSERT_TRUE(remove_file_associations(home.homes, {"md", "csv", "qelproject"}, &error))
        << error.toStdString();
    const QByteArray cache = read_bytes(home.cache());
    EXPECT_TRUE(mimeinfo_cache_entries(cache, "text/markdown").contains("brenx-qel.desktop"));
    EXPECT_FALSE(mimeinfo_cache_entries(cache, "text/csv").contains("brenx-qel.desktop"));
    EXPECT_FALSE(association_registered(home.homes, "md"));
    EXPECT_TRUE(association_registered(home.homes, "markdown"));
    // The icon belongs to the entry and stays while any extension is left, whereas the package
    // goes as soon as "qelproject" does.
    EXPECT_TRUE(QFileInfo(home.icon()).isFile());
    EXPECT_FALSE(QFileInfo::exists(home.package()));
    EXPECT_EQ(mimeapps, read_bytes(home.mimeapps()));

    // The list still holds "md", "csv" and "qelproject", which are already gone. Removing an
    // extension that is not registered is no error.
    ASSERT_TRUE(remove_file_associations(home.homes, all, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.entry()));
    EXPECT_FALSE(QFileInfo::exists(home.icon()));
    EXPECT_FALSE(QFileInfo::exists(home.package()));
    EXPECT_EQ(mimeapps, read_bytes(home.mimeapps()));
    EXPECT_EQ(conf, read_bytes(home.conf()));
    for (const auto& type : supported_file_types())
        EXPECT_FALSE(association_registered(home.homes, type.first)) << type.first.toStdString();
}

// Each failing stage gives its text; what an earlier stage wrote stays.
TEST(FileAssociations, FailedStagesSayWhatFailed) {
    QEL_REQUIRE_DESKTOP_TOOLS();
    // A folder at a file's path makes the write there fail. The rows follow the order of the
    // stages: entry, then package, then default. That is why the entry is missing in the first row
    // and present in the other two.
    const struct {
        const char* name;
        const char* folder;  // under the root, made before registering
        const char* text;
        bool entry_written;
    } cases[] = {
        {"folder at the entry", "data/applications/brenx-qel.desktop", "desktop", false},
        {"folder at the package", "data/mime/packages/brenx-qel.xml", "desktop", true},
        {"folder at mimeapps.list", "config/mimeapps.list", "default", true},
    };
    for (const auto& c : cases) {
        TempHomes home;
        ASSERT_TRUE(QDir().mkpath(home.root() + "/" + c.folder));
        QString error;
        EXPECT_FALSE(write_file_associations(home.homes, {"md", "qelproject"}, &error)) << c.name;
        // The std::string makes this compare characters; two bare char pointers would compare
        // addresses.
        EXPECT_EQ(c.text == std::string("desktop") ? kDesktop : kDefault, error) << c.name;
        // isFile() is needed rather than exists(), because in the first row a folder stands at the
        // entry's path.
        EXPECT_EQ(c.entry_written, QFileInfo(home.entry()).isFile()) << c.name;
        // The obstacle must still be a folder, so a failed write may not clear it away to make
        // room.
        EXPECT_TRUE(QFileInfo(home.root() + "/" + c.folder).isDir()) << c.name;
    }
    // xdg-mime reports success with a file where its packages folder belongs.
    TempHomes home;
    write_bytes(home.homes.data_home + "/mime/packages", "not a folder");
    QString error;
    // The tool's success is not enough here, so the registration has to notice by itself that the
    // package did not arrive.
    EXPECT_FALSE(write_file_associations(home.homes, {"qelproject"}, &error));
    EXPECT_EQ(kDesktop, error);

    // Removal: a folder where the entry belongs.
    TempHomes other;
    // Removal reports one general text, whichever step fails, so kRemove names no stage.
    ASSERT_TRUE(QDir().mkpath(other.entry()));
    EXPECT_FALSE(remove_file_associations(other.homes, {"md"}, &error));
    EXPECT_EQ(kRemove, error);
}

TEST(FileAssociations, AMissingToolIsNamed) {
    QEL_REQUIRE_DESKTOP_TOOLS();
    TempHomes home;
    const QByteArray path = qgetenv("PATH");
    // PATH belongs to the whole process. It is put back right after the call and before the
    // expectations, so later tests find their tools again.
    qputenv("PATH", QFile::encodeName(home.root() + "/empty-bin"));
    QString error;
    const bool ok = write_file_associations(home.homes, {"txt"}, &error);
    qputenv("PATH", path);
    EXPECT_FALSE(ok);
    // The stage's usual text comes first and the sentence naming the tool follows after a space.
    EXPECT_EQ(kDesktop + " The tool “update-desktop-database” was not found.", error);
}

TEST(FileAssociations, PackagedProgramTouchesNothing) {
    TempHomes home;
    // Both overrides are global to the program. The homes are redirected too, so that a
    // registration that did go ahead would land in the temporary folders, where the last two
    // checks look. Both must be reset to nullopt or later tests would inherit them.
    set_association_homes(home.homes);
    set_packaged_app_for_associations(true);
    QString error;
    // In a packaged program both calls report success without doing anything, so the caller sees
    // no error text.
    EXPECT_TRUE(register_file_associations({"txt", "qelproject"}, &error));
    EXPECT_TRUE(unregister_file_associations({"txt"}, &error));
    set_packaged_app_for_associations(std::nullopt);
    set_association_homes(std::nullopt);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home.homes.data_home + "/applications"));
    EXPECT_FALSE(QFileInfo::exists(home.mimeapps()));
}

}  // namespace
}  // namespace qel_app
