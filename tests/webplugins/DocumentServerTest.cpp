// The document host's answers: which names reach which files, and with which headers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <string>

#include "DocumentServer.h"

namespace {

namespace fs = std::filesystem;
using webpaint::DocumentResponse;

// Returns void because ASSERT_TRUE needs it. A failure leaves this helper alone, and the calling
// test goes on. The bytes are flushed when the QFile is destroyed.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// root/ holds the served folder, out/ what must never be served.
class DocumentFolder : public ::testing::Test {
  protected:
    // Each file under root/ holds its own name as content. Page.html and page.html are two files,
    // so the tests need a file system that tells case apart.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.filePath("root");
        for (const char* name : {"page.html", "img/logo.png", "com10", "console.txt", "a/b",
                                 "Page.html", "my page.html"})
            write(root_ + "/" + name, name);
        write(dir_.filePath("out/secret.txt"), "secret");
        // One link stays in the folder. The next two leave it, the first as a file and the second
        // as a folder in the middle of a path.
        ASSERT_EQ(0, ::symlink("img/logo.png", path("link_in").c_str()));
        ASSERT_EQ(0, ::symlink("../out/secret.txt", path("link_out").c_str()));
        ASSERT_EQ(0, ::symlink("../out", path("dir_out").c_str()));
        ASSERT_EQ(0, ::mkfifo(path("fifo").c_str(), 0600));
        QDir().mkpath(root_ + "/folder");
    }
    std::string path(const char* name) const { return (root_ + "/" + name).toStdString(); }
    // Follows links, also in the path of the temporary folder itself, to give the form that the
    // resolver returns. Throws when the name does not exist.
    fs::path canonical(const char* name) const { return fs::canonical(path(name)); }

    QTemporaryDir dir_;
    QString root_;
};

// A percent sign needs two hex digits of either case after it: "%4" ends too soon and "%zz" has
// none. A plus stays a plus, as this is a path and not form data.
TEST(PercentDecode, IsStrictAboutEscapes) {
    const struct {
        const char* in;
        const char* out;  // null: the decoding fails
    } cases[] = {
        {"plain", "plain"},   {"a%20b", "a b"},  {"%2e%2E", ".."}, {"a+b", "a+b"},
        {"%2F", "/"},         {"%zz", nullptr},  {"%4", nullptr},  {"%", nullptr},
        {"ab%", nullptr},     {"%g0", nullptr},  {"", ""},
    };
    for (const auto& c : cases) {
        const auto decoded = webpaint::percent_decode(c.in);
        if (c.out == nullptr) {
            EXPECT_FALSE(decoded.has_value()) << c.in;
        } else {
            ASSERT_TRUE(decoded.has_value()) << c.in;
            EXPECT_EQ(QByteArray(c.out), *decoded) << c.in;
        }
    }
    // The length is given because the array would otherwise end at the zero byte, which decoding
    // has to keep for later checks to see.
    EXPECT_EQ(QByteArray("a\0b", 3), *webpaint::percent_decode("a%00b"));
    // The lenient form decodes the good escape, %20, and leaves "%zz" and "%4" as they stand.
    EXPECT_EQ("%zz a %4", webpaint::percent_decode_lenient("%zz%20a %4"));
}

// The name before the first dot decides, without regard to case or trailing blanks, so
// "nul.tar.gz" is reserved. One digit must follow com or lpt: "com" and "com10" are free. The
// superscripts one and three count as digits, while the acute accent, the next code point after
// superscript three, does not.
TEST(ReservedDeviceName, AnyCaseAnyExtension) {
    const struct {
        const char* segment;
        bool reserved;
    } cases[] = {
        {"con", true},        {"CON", true},          {"aux.txt", true},   {"nul.tar.gz", true},
        {"prn ", true},       {"com1.log", true},     {"Lpt3", true},      {"lpt0", true},
        {"conin$", true},     {"CONOUT$.x", true},    {"com\xC2\xB9", true}, {"lpt\xC2\xB3.a", true},
        {"com10", false},     {"console.txt", false}, {"com", false},      {"lpt\xC2\xB4", false},
        {"auxiliary", false}, {"xcon", false},        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.reserved, webpaint::is_reserved_device_name(c.segment)) << c.segment;
}

// "/a/bc/d" begins with the text "/a/b" but lies in a sibling folder, so a plain prefix test would
// be wrong. The root counts as under itself, and case matters.
TEST(IsUnderRoot, ComparesWholeComponents) {
    EXPECT_TRUE(webpaint::is_under_root("/a/b", "/a/b/c"));
    EXPECT_TRUE(webpaint::is_under_root("/a/b", "/a/b"));
    EXPECT_FALSE(webpaint::is_under_root("/a/b", "/a/bc/d"));
    EXPECT_FALSE(webpaint::is_under_root("/a/b", "/a"));
    EXPECT_FALSE(webpaint::is_under_root("/a/b", "/A/b/c"));
}

// Query and fragment are cut off and escapes decoded before the path is judged, so
// "img%2Flogo.png" is found and "%2e%2e" is treated like "..". Dot segments are refused and not
// folded: "a/../a/b" fails although it would end inside. Links are judged by where they lead, so
// link_in gives img/logo.png, while dir_out/secret.txt is refused for its real place.
TEST_F(DocumentFolder, ResolveKeepsEveryAnswerInsideTheFolder) {
    const struct {
        const char* path;
        const char* file;  // under root; null: refused
    } cases[] = {
        {"img/logo.png", "img/logo.png"},
        {"img/logo.png?v=2#top", "img/logo.png"},
        {"img%2Flogo.png", "img/logo.png"},
        {"my%20page.html", "my page.html"},
        {"link_in", "img/logo.png"},
        {"com10", "com10"},
        {"console.txt", "console.txt"},
        {"a/b", "a/b"},
        {"img//logo.png", nullptr},
        {"img/logo.png.", nullptr},
        {"img/logo.png ", nullptr},
        {"img/logo.png%20", nullptr},
        {"a/./b", nullptr},
        {"a/../a/b", nullptr},
        {"../out/secret.txt", nullptr},
        {"%2e%2e/out/secret.txt", nullptr},
        {"a/%2e%2e/../out/secret.txt", nullptr},
        {"%2F..%2Fout%2Fsecret.txt", nullptr},
        {"/img/logo.png", nullptr},
        {"C:/Windows/win.ini", nullptr},
        {"img%5Clogo.png", nullptr},
        {"img/logo.png%00", nullptr},
        {"%zz", nullptr},
        {"img/logo.png%4", nullptr},
        {"aux.txt", nullptr},
        {"CON", nullptr},
        {"com1.log", nullptr},
        {"Lpt3", nullptr},
        {"com\xC2\xB9", nullptr},
        {"link_out", nullptr},
        {"dir_out/secret.txt", nullptr},
        {"fifo", nullptr},
        {"folder", nullptr},
        {"missing.png", nullptr},
        {"%FF.png", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto resolved = webpaint::resolve_under_root(root_, c.path);
        if (c.file == nullptr) {
            EXPECT_FALSE(resolved.has_value()) << c.path;
        } else {
            // Fatal, since the value is dereferenced on the next line.
            ASSERT_TRUE(resolved.has_value()) << c.path;
            EXPECT_EQ(canonical(c.file), *resolved) << c.path;
        }
    }
    // The same name resolves under the real folder, so it is the empty root that is refused.
    EXPECT_FALSE(webpaint::resolve_under_root(QString(), "img/logo.png").has_value());
}

// Resolving and opening are two steps, and the disk can change between them. The opening step must
// therefore check again and not rely on the path it is given.
TEST_F(DocumentFolder, OpenRefusesWhatWasSwappedInAfterTheCheck) {
    const auto checked = webpaint::resolve_under_root(root_, "img/logo.png");
    ASSERT_TRUE(checked.has_value());
    // The resolved path is canonical, so the root has to be as well, or the two could differ where
    // the temporary folder is reached through a link.
    const fs::path root = fs::canonical(root_.toStdString());
    // The caller owns the descriptor and has to close it.
    const int fd = webpaint::open_under_root(root, *checked);
    ASSERT_GE(fd, 0);
    ::close(fd);

    // The file goes and a link to a file outside takes its place: never opened.
    fs::remove(*checked);
    // The path keeps its name and still reads as inside the root; what lies there has changed.
    fs::create_symlink(dir_.filePath("out/secret.txt").toStdString(), *checked);
    EXPECT_EQ(-1, webpaint::open_under_root(root, *checked));
    // Nor a link that stays inside, nor a FIFO, nor a folder, nor anything outside the root.
    fs::remove(*checked);
    // The target is inside this time, so the refusal comes from the link itself and not from where
    // it leads.
    fs::create_symlink(path("a/b"), *checked);
    EXPECT_EQ(-1, webpaint::open_under_root(root, *checked));
    // Removes the link and leaves its target in place.
    fs::remove(*checked);
    // An open that waited for a writer would hang the test here, so the answer must come at once.
    ASSERT_EQ(0, ::mkfifo(checked->c_str(), 0600));
    EXPECT_EQ(-1, webpaint::open_under_root(root, *checked));
    EXPECT_EQ(-1, webpaint::open_under_root(root, root / "folder"));
    // A regular file that can be read: its place outside the root is the one reason to refuse it.
    EXPECT_EQ(-1, webpaint::open_under_root(root, fs::canonical(dir_.filePath("out/secret.txt")
                                                                    .toStdString())));
}

// "my page.html" is on disk too, with other bytes, so the body check proves that the request's
// content wins over the file.
TEST_F(DocumentFolder, ServesTheDocumentFromMemoryAndOtherNamesFromDisk) {
    PreviewRequest request;
    request.content = "<p>unsaved</p>";
    request.base_dir = root_;
    request.file_name = "my page.html";
    const struct {
        const char* method;
        const char* path;
        int status;
        const char* type;
        bool body;         // the in-memory document
        const char* file;  // under root
    } cases[] = {
        {"GET", "my%20page.html", 200, "text/html; charset=utf-8", true, nullptr},
        {"GET", "my%20page.html?v=2", 200, "text/html; charset=utf-8", true, nullptr},
        {"GET", "my%20page.html#part", 200, "text/html; charset=utf-8", true, nullptr},
        {"POST", "my%20page.html", 405, "", false, nullptr},
        {"get", "my%20page.html", 405, "", false, nullptr},
        {"GET", "img/logo.png", 200, "image/png", false, "img/logo.png"},
        {"GET", "Page.html", 200, "text/html", false, "Page.html"},
        {"GET", "MY%20PAGE.HTML", 404, "", false, nullptr},
        {"GET", "../out/secret.txt", 404, "", false, nullptr},
        {"GET", "folder", 404, "", false, nullptr},
    };
    // The document is matched by its decoded name, without query or fragment. Case counts for
    // names and for methods: "MY%20PAGE.HTML" gives 404 and "get" gives 405. The document in
    // memory is declared as UTF-8, whereas Page.html from disk gets its type without a charset.
    for (const auto& c : cases) {
        const DocumentResponse r = webpaint::serve_document_request(request, c.method, c.path);
        EXPECT_EQ(c.status, r.status) << c.method << " " << c.path;
        EXPECT_EQ(QByteArray(c.type), r.content_type) << c.path;
        // A good answer carries either the bytes or a file path for the caller to open, never
        // both; a refusal carries neither.
        EXPECT_EQ(c.body ? request.content : QByteArray(), r.body) << c.path;
        EXPECT_EQ(c.file != nullptr ? canonical(c.file) : fs::path(), r.file_path) << c.path;
        EXPECT_EQ(QByteArray(c.status == 200   ? "OK"
                             : c.status == 405 ? "Method Not Allowed"
                                               : "Not Found"),
                  r.reason);
    }
    // Untitled: nothing but the document itself.
    request.base_dir.clear();
    // The logo still exists on disk, but without a base folder there is nothing to look it up in.
    request.file_name = "untitled.html";
    EXPECT_EQ(200, webpaint::serve_document_request(request, "GET", "untitled.html").status);
    EXPECT_EQ(404, webpaint::serve_document_request(request, "GET", "img/logo.png").status);
}

TEST(ResponseHeaders, PolicyNoSniffNoStoreAndTypeOnlyWhenThere) {
    PreviewRequest request;
    DocumentResponse denied;
    denied.status = 405;
    denied.reason = "Method Not Allowed";
    // A request whose csp was never set gets the strictest policy, and a refusal is sent with it
    // too. With no type in the response there is no Content-Type line. Lines are joined by CRLF,
    // with none after the last.
    EXPECT_EQ("Content-Security-Policy: default-src 'none'\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "Cache-Control: no-store",
              webpaint::header_text(webpaint::response_headers(request, denied)));

    request.csp = "img-src 'self'";
    DocumentResponse image;
    image.status = 200;
    image.content_type = "image/png";
    const webpaint::HeaderList headers = webpaint::response_headers(request, image);
    // The type comes first when there is one, then the same three headers as above.
    ASSERT_EQ(4, headers.size());
    EXPECT_EQ(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")), headers[0]);
    EXPECT_EQ(qMakePair(QByteArray("Content-Security-Policy"), QByteArray("img-src 'self'")),
              headers[1]);
}

// A policy in a meta element governs what comes after it, so it goes in as early as possible. A
// byte order mark has to stay first to count, and text before the doctype would put the page in
// quirks mode, so the element follows both. A leading comment is not skipped: the element goes
// before it, even when a doctype comes next.
TEST(PolicyMeta, ComesFirstAfterAMarkOrADoctype) {
    const QByteArray meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"p\">";
    const struct {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"<p>x", meta + "<p>x"},
        {"", meta},
        {"\xEF\xBB\xBF<p>x", "\xEF\xBB\xBF" + meta + "<p>x"},
        {"<!DOCTYPE html><html>", "<!DOCTYPE html>" + meta + "<html>"},
        {"\xEF\xBB\xBF\n <!doctype html>\n<p>", "\xEF\xBB\xBF\n <!doctype html>" + meta + "\n<p>"},
        {"<!-- c --><!DOCTYPE html>", meta + "<!-- c --><!DOCTYPE html>"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, webpaint::insert_policy_meta(c.in, "p")) << c.in.constData();
    // Quotes are escaped, or the first one would end the content attribute early.
    EXPECT_EQ("<meta http-equiv=\"Content-Security-Policy\" content=\"a &quot;b&quot; &lt;&amp;&gt;\">",
              webpaint::insert_policy_meta("", "a \"b\" <&>"));
}

}  // namespace
