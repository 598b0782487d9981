/*
 * Pins down, with tables of input and expected output, the string helpers that an EPUB read rests
 * on. References are first resolved to a path inside the package, the body is cut out of a
 * chapter, and image sources in that text are then pointed at the resolved paths. Each loop prints
 * its input on failure, so a broken row can be found without a debugger. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

#include "EpubPackage.h"

namespace qel_app {
namespace {

TEST(EpubPackage, NormalizePackagePath) {
    // An empty expected value means the reference names nothing inside the package. In the first
    // row the fragment is cut, the escape is decoded, and ".." takes Text off OEBPS/Text, which
    // leaves OEBPS/Images/a b.png. The row with only a fragment differs from the empty reference:
    // it resolves to the chapter's folder.
    const struct {
        const char* chapter;
        const char* reference;
        const char* expected;
    } cases[] = {
        {"OEBPS/Text/ch1.xhtml", "../Images/a%20b.png#x", "OEBPS/Images/a b.png"},
        {"OEBPS/ch.xhtml", "img/./p.png", "OEBPS/img/p.png"},
        {"OEBPS/ch.xhtml", "img//p.png", "OEBPS/img/p.png"},
        {"OEBPS/ch.xhtml", "../../../p.png", "p.png"},  // ".." stops at the top
        {"ch.xhtml", "p.png", "p.png"},
        {"OEBPS/ch.xhtml", "%D0%B6.png", "OEBPS/\xD0\xB6.png"},
        {"OEBPS/ch.xhtml", "", ""},
        {"OEBPS/ch.xhtml", "/OEBPS/p.png", ""},
        {"OEBPS/ch.xhtml", "http://example.org/p.png", ""},
        {"OEBPS/ch.xhtml", "data:image/png;base64,AAAA", ""},
        {"OEBPS/ch.xhtml", "#top", "OEBPS"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            normalize_package_path(QString::fromUtf8(c.chapter), QString::fromUtf8(c.reference)),
            QString::fromUtf8(c.expected))
            << c.chapter << " " << c.reference;
    // The manifest href is only joined to the folder of the package document, so ".." stays in the
    // result. A package document at the top level adds no folder.
    EXPECT_EQ(package_path("OEBPS/content.opf", "../x.png"), "OEBPS/../x.png");
    EXPECT_EQ(package_path("content.opf", "a b.xhtml"), "a b.xhtml");
}

TEST(EpubPackage, ExtractBody) {
    // The name must be exactly body in lower case, so bodyx is passed over. Without a complete
    // start tag the whole input comes back unchanged, which lets a file that is no XHTML still
    // give text.
    const struct {
        const char* chapter;
        const char* body;
    } cases[] = {
        {"<?xml?><html><body>in</body></html>", "in"},
        {"<html><body class=\"c\">in</body></html>", "in"},
        {"<body\n>in</body>", "in"},
        {"<bodyx>no</bodyx><body>in</body>", "in"},
        {"<body>a</body>b</body>c", "a</body>b"},  // up to the last close
        {"<html><body>open to the end", "open to the end"},
        {"</body><body>after", "after"},  // the close lies before the tag's end
        {"<body/>", ""},
        {"<html><BODY>upper</BODY></html>", "<html><BODY>upper</BODY></html>"},
        {"<?xml version=\"1.0\"?><p>no body</p>", "<?xml version=\"1.0\"?><p>no body</p>"},
        {"<body class=\"c\"", "<body class=\"c\""},  // the tag never ends
        {"<body", "<body"},
        {"<body\xE3\x80\x80>ideographic space</body>", "ideographic space"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extract_body(QByteArray(c.chapter)), QString::fromUtf8(c.body)) << c.chapter;
}

TEST(EpubPackage, RewriteImageSources) {
    // The normalized path is looked up in this set first. Only a bare file name may fall back to
    // the hash below: cover.jpg would be OEBPS/Text/cover.jpg, which is not in the set, and the
    // hash leads it to OEBPS/cover.jpg.
    const QSet<QString> paths{"OEBPS/Images/a b.png", "OEBPS/cover.jpg", "OEBPS/x&y\".png"};
    const QHash<QString, QString> names{{"a b.png", "OEBPS/Images/a b.png"},
                                        {"cover.jpg", "OEBPS/cover.jpg"},
                                        {"x&y\".png", "OEBPS/x&y\".png"}};
    const QString chapter = "OEBPS/Text/ch1.xhtml";
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<img src=\"../Images/a%20b.png#x\"/>", "<img src=\"epub:OEBPS/Images/a b.png\"/>"},
        {"<img src='cover.jpg'>", "<img src='epub:OEBPS/cover.jpg'>"},  // by file name
        {"<image xlink:href=\"a\" data-src=\"../cover.jpg\"/>",
         "<image xlink:href=\"a\" data-src=\"epub:OEBPS/cover.jpg\"/>"},
        {"<img src=\"http://example.org/cover.jpg\"/>",
         "<img src=\"http://example.org/cover.jpg\"/>"},
        {"<img src=\"/cover.jpg\"/>", "<img src=\"/cover.jpg\"/>"},
        {"<img src=\"data:image/png;base64,AA\"/>", "<img src=\"data:image/png;base64,AA\"/>"},
        {"<img src=\"sub/cover.jpg\"/>", "<img src=\"sub/cover.jpg\"/>"},  // not a bare name
        {"<img SRC=\"cover.jpg\" src = \"cover.jpg\"/>",
         "<img SRC=\"cover.jpg\" src = \"cover.jpg\"/>"},
        {"<img src=\"../x&amp;y&quot;.png\"/>",
         "<img src=\"../x&amp;y&quot;.png\"/>"},  // raw value
        {"<img src=\"../x&y\".png\"/>", "<img src=\"../x&y\".png\"/>"},
        {"a src=\"cover.jpg' b", "a src=\"cover.jpg' b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewrite_image_sources(QString::fromUtf8(c.in), chapter, paths, names),
                  QString::fromUtf8(c.out))
            << c.in;
    // The path is escaped where it goes into the attribute.
    EXPECT_EQ(rewrite_image_sources("<img src='x&y\".png'>", chapter, paths, names),
              "<img src='epub:OEBPS/x&amp;y&quot;.png'>");
}

}  // namespace
}  // namespace qel_app
