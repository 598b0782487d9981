/*
 * Turns an edited document back into the bytes of an EPUB archive. The entry builds a
 * QTextDocument from the host's source, and the document's "epub." and "richtext.metadata"
 * properties carry what the reader kept of the stored book. Without stored archive bytes a new
 * book is written; otherwise the stored entries are unpacked, chapter bodies, metadata and
 * manifest are edited in place, and untouched entries are passed on in compressed form. Links are
 * settled before any stored body is replaced, because that step compares old anchors with new
 * ones. Failures inside travel as an empty byte array, which the entry turns into an error code.
 */
#include "EpubRichWrite.h"

#include <QDateTime>
#include <QTextBlock>
#include <QTextDocument>
#include <QUuid>
#include <QXmlStreamReader>

#include <optional>
#include <vector>

#include "EpubChapterXhtml.h"
#include "EpubLinks.h"
#include "EpubPackage.h"
#include "common/PluginBoundary.h"
#include "common/QtMarkupEscape.h"
#include "common/RichDocumentBridge.h"
#include "common/ZipArchive.h"

namespace qel_app {

namespace {

// A chapter runs from this block up to the block before the next start, or to the end of the
// document. On a round trip the name is matched against archive entry names; a new book ignores
// it.
struct ChapterStart {
    int block;
    QString name;
};

// Starts come out in ascending block order, at most one per block, which lets callers derive a
// chapter's end from its successor.
std::vector<ChapterStart> chapter_starts(const QTextDocument& document) {
    std::vector<ChapterStart> starts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        if (format.hasProperty(kChapterNameProperty))
            starts.push_back({block.blockNumber(), format.stringProperty(kChapterNameProperty)});
    }
    // Text typed before the first mark would otherwise belong to no chapter and be dropped. With
    // marks at blocks 2 and 9 the chapters cover blocks 0 to 8 and 9 to the end.
    if (!starts.empty()) starts.front().block = 0;
    return starts;
}

// The markup of chapter i, or nothing when its range has no valid blocks.
std::optional<QString> chapter_markup(const QTextDocument& document,
                                      const std::vector<ChapterStart>& starts, size_t i,
                                      EpubMarkup flavor) {
    const QTextBlock first = document.findBlockByNumber(starts[i].block);
    // The next start is exclusive: with starts at 0 and 5, chapter 0 ends at block 4.
    const QTextBlock last = i + 1 < starts.size()
                                ? document.findBlockByNumber(starts[i + 1].block - 1)
                                : document.lastBlock();
    if (!first.isValid() || !last.isValid() || last.blockNumber() < first.blockNumber())
        return std::nullopt;
    return xhtml_compatible(blocks_to_xhtml(first, last), flavor);
}

// Ids are gathered from every element, not just manifest items, since an id has to be unique in
// the whole XML document. A parse error also ends the loop, and the ids found up to there are
// returned.
QSet<QString> xml_ids(const QByteArray& document) {
    QSet<QString> ids;
    QXmlStreamReader xml(document);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QStringView id = xml.attributes().value(QLatin1String("id"));
        if (!id.isEmpty()) ids.insert(id.toString());
    }
    return ids;
}

// Each href is joined to the package document's folder, so the results can be compared with
// archive entry names. Items are matched by local name, so a namespace prefix on the element does
// not matter.
QSet<QString> manifest_paths(const QByteArray& document, const QString& document_path) {
    QSet<QString> paths;
    QXmlStreamReader xml(document);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() != QLatin1String("item")) continue;
        paths.insert(
            package_path(document_path, xml.attributes().value(QLatin1String("href")).toString()));
    }
    return paths;
}

// Decides which kept files are searched for ids and links. The name is lowered first, so "TOC.NCX"
// counts too.
bool is_markup_file(const QString& name) {
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".xhtml")) || lower.endsWith(QLatin1String(".html")) ||
           lower.endsWith(QLatin1String(".htm")) || lower.endsWith(QLatin1String(".xml")) ||
           lower.endsWith(QLatin1String(".svg")) || lower.endsWith(QLatin1String(".ncx"));
}

// The ids a chapter file keeps outside its body: on <html>, in the head, on <body> itself.
QSet<QString> ids_outside_body(const QString& text) {
    // The cuts are the ones replace_chapter_body makes, so these are the ids that stay in the file
    // when its body is exchanged. The left part runs through the end of the opening body tag and
    // so includes that tag's own id.
    const qsizetype tag = find_body_tag(text);
    if (tag < 0) return {};
    const qsizetype open_end = text.indexOf('>', tag);
    const qsizetype close = text.lastIndexOf(QLatin1String("</body>"));
    if (open_end < 0 || close < 0 || close < open_end) return {};
    return markup_ids(QStringView(text).left(open_end + 1)) +
           markup_ids(QStringView(text).mid(close));
}

// Settles the anchors and links of a round trip. `markup` holds the new body of every rewritten
// chapter; `entries` the package as stored. Every anchor a kept link targets is written (ids that
// shared a spot with a kept one come back beside it); a chapter's link whose target is gone
// becomes its text, and a kept file's link to an anchor this save lost keeps only its file.
// Returns the names of the kept files that had to change; their new bytes are in `entries`.
QSet<QString> settle_book_links(EpubEntries& entries, QHash<QString, QString>& markup,
                                EpubMarkup flavor) {
    // Positions stay valid throughout, as this function changes entry bytes but never adds or
    // removes an entry.
    QHash<QString, qsizetype> index;
    for (size_t i = 0; i < entries.size(); ++i) index.insert(entries[i].first, qsizetype(i));
    QHash<QString, QSet<QString>> written;  // rewritten chapter → its ids after the save
    QHash<QString, QSet<QString>> before;   // rewritten chapter → its ids as stored
    for (auto it = markup.begin(); it != markup.end(); ++it) {
        const auto found = index.constFind(it.key());
        QSet<QString> taken;
        if (found != index.constEnd()) {
            const QByteArray& bytes = entries[size_t(*found)].second;
            const QString stored = QString::fromUtf8(bytes);
            taken = ids_outside_body(stored);
            // These are the ids of the whole stored file, body included, whereas `taken` holds
            // just those outside the body. The last pass uses them to tell an anchor lost now from
            // one that was missing before.
            before.insert(it.key(), markup_ids(stored));
            *it = settle_anchors(*it, anchor_aliases(extract_body(bytes)), taken, flavor);
        } else {
            *it = settle_anchors(*it, {}, taken, flavor);
        }
        // The file after the save holds the ids around the body and those of the settled new body,
        // so both count as link targets.
        written.insert(it.key(), taken + markup_ids(*it));
    }
    // Ids of files that are not rewritten are parsed on first use and cached, so many links into
    // one file cost one parse.
    QHash<QString, QSet<QString>> kept_ids;
    // A null result means the target cannot be checked, because the archive has no such entry or
    // it is not markup; such links are left alone. The pointer refers into a hash that later calls
    // may grow, so use it before asking for another file.
    const auto ids_of = [&](const QString& file) -> const QSet<QString>* {
        const auto mine = written.constFind(file);
        if (mine != written.constEnd()) return &*mine;
        auto cached = kept_ids.constFind(file);
        if (cached == kept_ids.constEnd()) {
            const auto found = index.constFind(file);
            if (found == index.constEnd() || !is_markup_file(file)) return nullptr;
            cached = kept_ids.insert(file,
                                     markup_ids(QString::fromUtf8(entries[size_t(*found)].second)));
        }
        return &*cached;
    };
    // A separate pass, because a link may point to a chapter that comes later in the hash:
    // `written` must be complete before any link is judged.
    for (auto it = markup.begin(); it != markup.end(); ++it) {
        const QString chapter = it.key();
        *it = judge_links(*it, [&](const QString& href) -> std::optional<QString> {
            const std::optional<LinkTarget> target = fragment_target(chapter, href);
            if (!target) return href;
            const QSet<QString>* ids = ids_of(target->file);
            if (ids == nullptr || ids->contains(target->fragment)) return href;
            return std::nullopt;
        });
    }
    QSet<QString> changed;
    // Now the files outside the rewritten chapters, such as a navigation page or an NCX, whose
    // links may name anchors inside them.
    for (auto& [name, bytes] : entries) {
        if (markup.contains(name) || !is_markup_file(name)) continue;
        const QString text = QString::fromUtf8(bytes);
        const bool ncx = name.endsWith(QLatin1String(".ncx"), Qt::CaseInsensitive);
        const QString result =
            retarget_links(text, ncx, [&](const QString& href) -> std::optional<QString> {
                const std::optional<LinkTarget> target = fragment_target(name, href);
                if (!target) return href;
                // Just the rewritten chapters can have lost anchors, so a link to any other file
                // is returned as it was.
                const auto now = written.constFind(target->file);
                if (now == written.constEnd() || now->contains(target->fragment)) return href;
                // A fragment the stored chapter lacked already is none of this save's doing.
                if (!before.value(target->file).contains(target->fragment)) return href;
                return std::nullopt;
            });
        // Unchanged text is not written back, which keeps the file out of `changed` and lets its
        // compressed data be copied later.
        if (result == text) continue;
        bytes = result.toUtf8();
        changed.insert(name);
    }
    return changed;
}

// Replaces %1 to %9 with the matching value. One digit is read, so "%12" yields the first value
// followed by "2". A number with no value, such as %0 or %5 with four values, stays in the text as
// written.
QString fill(const QString& text, const QStringList& values) {
    // One pass, so a value holding "%1" is not filled again.
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1].isDigit()) {
            const int n = text[i + 1].digitValue();
            if (n >= 1 && n <= values.size()) {
                out += values[n - 1];
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The full-path here must match the package path under which write_new_epub stores its package
// document; change both together.
const QString kContainer = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "  <rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
    "media-type=\"application/oebps-package+xml\"/></rootfiles>\n"
    "</container>\n");

// The values are title, identifier, manifest lines, spine lines and modification time, in that
// order, although %5 appears before %3. The manifest and spine placeholders stand at the start of
// a line because the inserted lines bring their own indent and line break. The id "bookid" ties
// the unique-identifier attribute to the identifier element.
const QString kPackage = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
    "unique-identifier=\"bookid\">\n"
    "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
    "    <dc:title>%1</dc:title>\n"
    "    <dc:language>en</dc:language>\n"
    "    <dc:identifier id=\"bookid\">urn:uuid:%2</dc:identifier>\n"
    "    <meta property=\"dcterms:modified\">%5</meta>\n"
    "  </metadata>\n"
    "  <manifest>\n"
    "%3  </manifest>\n"
    "  <spine>\n"
    "%4  </spine>\n"
    "</package>\n");

const QString kChapter = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE html>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
    "<head><meta charset=\"utf-8\"/><title>%1</title></head>\n"
    "<body>%2</body>\n"
    "</html>\n");

// The epub namespace has to be declared on the root for the epub:type attribute, which marks the
// list as the table of contents.
const QString kNav = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE html>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
    "<head><meta charset=\"utf-8\"/><title>%1</title></head>\n"
    "<body><nav epub:type=\"toc\"><ol>\n"
    "%2</ol></nav></body>\n"
    "</html>\n");

// Prefers the title from the document's metadata, then the first block that is not blank, cut to
// 120 characters, then a fixed word. The result is plain text; write_new_epub escapes it before
// use.
QString document_title(const QTextDocument& document) {
    QString title = document.metaInformation(QTextDocument::DocumentTitle);
    if (!title.isEmpty()) return title;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (!block.text().trimmed().isEmpty()) return block.text().left(120);
    return QStringLiteral("Untitled");
}

// `end` is exclusive, so a label is never borrowed from the next chapter. White space is collapsed
// before the cut to 120 characters, and a chapter of blank blocks is labelled by its number, as in
// "Chapter 3".
QString chapter_label(const QTextDocument& document, int first, int end, int number) {
    for (QTextBlock block = document.findBlockByNumber(first);
         block.isValid() && block.blockNumber() < end; block = block.next()) {
        const QString text = block.text().simplified();
        if (!text.isEmpty()) return text.left(120);
    }
    return QStringLiteral("Chapter %1").arg(number);
}

bool is_safe_new_name(const QString& name) {
    return !name.isEmpty() && is_safe_zip_name(name.toUtf8());
}

}  // namespace

// Both quote characters are escaped as well, so the result fits an attribute value as well as
// element text.
QString escape_xml(QString text) {
    return markup_escaped(text, editor::kEscapeDoubleQuote | editor::kEscapeApostrophe);
}

// A stored type wins over the name. The suffix is compared in lower case, and an unknown one falls
// back to the generic binary type.
QString image_mime_for_extension(const QString& stored, const QString& name) {
    if (!stored.isEmpty()) return stored;
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".png"))) return QStringLiteral("image/png");
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")))
        return QStringLiteral("image/jpeg");
    if (lower.endsWith(QLatin1String(".gif"))) return QStringLiteral("image/gif");
    if (lower.endsWith(QLatin1String(".webp"))) return QStringLiteral("image/webp");
    if (lower.endsWith(QLatin1String(".svg"))) return QStringLiteral("image/svg+xml");
    return QStringLiteral("application/octet-stream");
}

// Builds one manifest line per image that is not listed yet. Numbers already used as ids are
// passed over: if "img-inserted-1" is taken, the first new image gets "img-inserted-2". An empty
// result means there is nothing to insert.
QString image_manifest_items(const QString& package_path, const QVariantHash& new_images,
                             const QVariantHash& new_mime, const QSet<QString>& taken,
                             const QSet<QString>& listed) {
    // "OEBPS/content.opf" gives "OEBPS/". Without a slash the search returns -1, the length
    // becomes 0 and the folder is empty.
    const QString folder = package_path.left(package_path.lastIndexOf('/') + 1);
    QString lines;
    int counter = 1;
    for (auto it = new_images.constBegin(); it != new_images.constEnd(); ++it) {
        const QString& name = it.key();
        if (listed.contains(name)) continue;
        while (taken.contains(QStringLiteral("img-inserted-%1").arg(counter))) ++counter;
        // Hrefs are relative to the package document, so with the folder "OEBPS/" the image
        // "OEBPS/img/a.png" is listed as "img/a.png".
        const QString href =
            !folder.isEmpty() && name.startsWith(folder) ? name.mid(folder.size()) : name;
        lines += fill(
            QStringLiteral("    <item id=\"img-inserted-%1\" href=\"%2\" media-type=\"%3\"/>\n"),
            {QString::number(counter), href,
             image_mime_for_extension(new_mime.value(name).toString(), name)});
        // `taken` is not updated here, so this step is what keeps two images of one call from
        // sharing an id.
        ++counter;
    }
    return lines;
}

// Returns false only for an image name that is_safe_new_name rejects. All names are checked before
// the first append, so `entries` is unchanged in that case.
bool add_new_images(EpubEntries& entries, const QString& package_path,
                    const QVariantHash& new_images, const QVariantHash& new_mime) {
    if (new_images.isEmpty()) return true;
    QSet<QString> names;
    for (const auto& entry : entries) names.insert(entry.first);
    for (auto it = new_images.constBegin(); it != new_images.constEnd(); ++it)
        if (!is_safe_new_name(it.key())) return false;
    // Kept as an index, not a pointer or reference, because the appends below may move the
    // vector's elements.
    qsizetype package = -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].first == package_path) {
            package = qsizetype(i);
            break;
        }
    QSet<QString> listed;
    QSet<QString> taken;
    if (package >= 0) {
        taken = xml_ids(entries[size_t(package)].second);
        listed = manifest_paths(entries[size_t(package)].second, package_path);
    }
    // A name the archive already holds is not added a second time; its stored entry stays.
    for (auto it = new_images.constBegin(); it != new_images.constEnd(); ++it)
        if (!names.contains(it.key())) entries.emplace_back(it.key(), it.value().toByteArray());
    const QString lines = image_manifest_items(package_path, new_images, new_mime, taken, listed);
    if (lines.isEmpty() || package < 0) return true;
    // Taken after the last append, when the reference can no longer be invalidated by growth of
    // the vector.
    QByteArray& document = entries[size_t(package)].second;
    const qsizetype close = document.indexOf("</manifest>");
    if (close >= 0) document.insert(close, lines.toUtf8());
    return true;
}

// Everything through the opening body tag and from the last closing one is kept, so the head, its
// style sheet links and the body's attributes survive. A chapter whose body cannot be located
// comes back unchanged.
QByteArray replace_chapter_body(const QByteArray& chapter, const QString& body) {
    const QString text = QString::fromUtf8(chapter);
    const qsizetype tag = find_body_tag(text);
    if (tag < 0) return chapter;
    const qsizetype open_end = text.indexOf('>', tag);
    const qsizetype close = text.lastIndexOf(QLatin1String("</body>"));
    if (open_end < 0 || close < 0 || close < open_end) return chapter;
    return (text.left(open_end + 1) + body + text.mid(close)).toUtf8();
}

// Writes a complete EPUB 3 book under OEBPS/. The result is empty when an image name is rejected
// or no chapter has markup.
QByteArray write_new_epub(const QTextDocument& document, const QVariantHash& new_images,
                          const QVariantHash& new_mime) {
    std::vector<ChapterStart> starts = chapter_starts(document);
    // A document without chapter marks becomes a single chapter.
    if (starts.empty()) starts.push_back({0, QString()});
    for (auto it = new_images.constBegin(); it != new_images.constEnd(); ++it)
        if (!is_safe_new_name(it.key())) return {};
    const QString title = escape_xml(document_title(document));
    // A version 5 UUID is a hash of its input, so saving the same text again gives the same
    // identifier, and changed text gives another.
    const QString identifier = QUuid::createUuidV5(QUuid(), document.toPlainText().toUtf8())
                                   .toString(QUuid::WithoutBraces);

    EpubEntries entries;
    // The EPUB container format requires this entry to be the first in the archive, so nothing may
    // be added before it.
    entries.emplace_back(QStringLiteral("mimetype"), QByteArray("application/epub+zip"));
    QString manifest, spine, toc;
    QSet<QString> taken{QStringLiteral("bookid"), QStringLiteral("nav")};
    // Each chapter's markup with its repeated anchors dropped, then its links settled: a link to
    // an anchor of another chapter names that chapter's file, one to no anchor becomes text.
    struct Chapter {
        // Index into `starts`, which can run ahead of the chapter's file number when an earlier
        // start was skipped for lack of markup.
        size_t start;
        QString markup;
        QSet<QString> ids;
    };
    std::vector<Chapter> chapters;
    for (size_t i = 0; i < starts.size(); ++i) {
        std::optional<QString> markup = chapter_markup(document, starts, i, EpubMarkup::xhtml5);
        if (!markup) continue;
        *markup = settle_anchors(*markup, {}, {}, EpubMarkup::xhtml5);
        // Collected before the markup is moved into the list on the next line.
        const QSet<QString> ids = markup_ids(*markup);
        chapters.push_back({i, std::move(*markup), ids});
    }
    // Takes a position in `chapters` counted from 0, so 0 gives "chapter1.xhtml". The loop that
    // stores the files counts in the same order and must keep producing the same names.
    const auto file_of = [](size_t n) { return QStringLiteral("chapter%1.xhtml").arg(n + 1); };
    for (size_t c = 0; c < chapters.size(); ++c) {
        chapters[c].markup =
            judge_links(chapters[c].markup, [&](const QString& href) -> std::optional<QString> {
                if (!href.startsWith('#')) return href;
                // Links may carry percent-encoded anchors while ids are plain text, so "%20" is
                // compared as a space. The decoded form is used for the lookup only; the link
                // keeps its spelling.
                const QString fragment =
                    QString::fromUtf8(QByteArray::fromPercentEncoding(href.mid(1).toUtf8()));
                // The chapter's own anchors come first, then the first chapter in order that has
                // the id. So "#note" found only in the third chapter becomes
                // "chapter3.xhtml#note".
                if (chapters[c].ids.contains(fragment)) return href;
                for (size_t other = 0; other < chapters.size(); ++other)
                    if (chapters[other].ids.contains(fragment)) return file_of(other) + href;
                return std::nullopt;
            });
    }
    int n = 0;
    for (const Chapter& chapter : chapters) {
        const size_t i = chapter.start;
        ++n;
        const QString id = QStringLiteral("chap%1").arg(n);
        const QString file = QStringLiteral("chapter%1.xhtml").arg(n);
        taken.insert(id);
        entries.emplace_back(
            QStringLiteral("OEBPS/") + file,
            fill(kChapter,
                 {title, relink_epub_images(chapter.markup, QStringLiteral("OEBPS/") + file)})
                .toUtf8());
        manifest += fill(QStringLiteral("    <item id=\"%1\" href=\"%2\" "
                                        "media-type=\"application/xhtml+xml\"/>\n"),
                         {id, file});
        spine += fill(QStringLiteral("    <itemref idref=\"%1\"/>\n"), {id});
        // The bound comes from `starts`, not from the next kept chapter, and is exclusive; the
        // last chapter ends at the block count.
        const int end = i + 1 < starts.size() ? starts[i + 1].block : document.blockCount();
        toc += fill(QStringLiteral("<li><a href=\"%1\">%2</a></li>\n"),
                    {file, escape_xml(chapter_label(document, starts[i].block, end, n))});
    }
    if (n == 0) return {};
    const QString package_path = QStringLiteral("OEBPS/content.opf");
    manifest += image_manifest_items(package_path, new_images, new_mime, taken);
    for (auto it = new_images.constBegin(); it != new_images.constEnd(); ++it)
        entries.emplace_back(it.key(), it.value().toByteArray());
    // EPUB 3 asks for a navigation document and a modification time.
    manifest += QStringLiteral(
        "    <item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
        "properties=\"nav\"/>\n");
    entries.emplace_back(QStringLiteral("OEBPS/nav.xhtml"), fill(kNav, {title, toc}).toUtf8());
    // The modified property takes UTC with a literal Z, which is why the clock is read in UTC
    // rather than local time.
    const QString modified =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    entries.emplace_back(QStringLiteral("META-INF/container.xml"), kContainer.toUtf8());
    entries.emplace_back(package_path,
                         fill(kPackage, {title, identifier, manifest, spine, modified}).toUtf8());
    return write_zip_archive(entries);
}

// Saves over the stored archive when the document carries one. An empty result stands for a
// refused or empty archive, a document without chapter marks, or an unusable image name.
QByteArray write_epub_roundtrip(const QTextDocument& document) {
    const QVariantHash new_images = document.property("epub.newImages").toHash();
    const QVariantHash new_mime = document.property("epub.newMime").toHash();
    const QByteArray original = document.property("epub.original").toByteArray();
    if (original.isEmpty()) return write_new_epub(document, new_images, new_mime);

    // Every entry is inflated once, so that the caps and checksums judge the package as the
    // reader did; the archive stays open to copy the kept entries' compressed data.
    ZipArchive archive(original);
    ZipEntries unpacked = read_zip_entries(archive);
    if (unpacked.refused || unpacked.entries.empty()) return {};
    // A repeated name is kept once, with the later bytes, as the reader sees it.
    EpubEntries entries;
    // Runs parallel to `entries`: sources[k] is the archive index of entry k, needed later to copy
    // its compressed data.
    std::vector<uint64_t> sources;
    QHash<QString, size_t> index;
    for (size_t i = 0; i < unpacked.entries.size(); ++i) {
        auto& [name, bytes] = unpacked.entries[i];
        const auto found = index.constFind(name);
        // Bytes and source index are replaced together, so both describe the same copy. Entries a,
        // b, a at indices 0, 1, 2 end up as a, b with sources 2, 1.
        if (found != index.constEnd()) {
            entries[*found].second = std::move(bytes);
            sources[*found] = unpacked.indices[i];
            continue;
        }
        index.insert(name, entries.size());
        entries.emplace_back(name, std::move(bytes));
        sources.push_back(unpacked.indices[i]);
    }
    unpacked.entries.clear();

    const std::vector<ChapterStart> starts = chapter_starts(document);
    // Without a mark there is no telling which stored chapter the text belongs to, so nothing is
    // written.
    if (starts.empty()) return {};
    const QString opf_path = QString::fromUtf8(document.property("epub.opf_path").toByteArray());
    const auto package = index.constFind(opf_path);
    // EPUB 3 packages say so; anything else gets the stricter rules of EPUB 2.
    const EpubMarkup flavor =
        package != index.constEnd() && package_version(entries[*package].second) >= 3
            ? EpubMarkup::xhtml5
            : EpubMarkup::xhtml11;
    QHash<QString, QString> markup;
    for (size_t i = 0; i < starts.size(); ++i) {
        const std::optional<QString> part = chapter_markup(document, starts, i, flavor);
        // Appends rather than assigns: when two starts carry the same name, their parts are joined
        // in document order instead of the later one replacing the earlier.
        if (part) markup[starts[i].name] += *part;
    }
    if (markup.isEmpty()) return {};

    QHash<QString, QByteArray> by_name;
    for (const auto& [name, bytes] : entries) by_name.insert(name, bytes);
    // A stored chapter that lost its mark gets an empty body: its text now lives in the chapter
    // before it, and a deleted chapter must not come back.
    for (const QString& chapter : read_spine(by_name).chapters)
        if (!markup.contains(chapter)) markup.insert(chapter, QString());
    // QByteArray shares its data, so dropping this map lets the edits below change an entry's
    // bytes without first copying them because of it.
    by_name.clear();
    // Must come after every chapter has its markup, empty ones included, and before the loop
    // below, since it reads the old anchors from the stored bodies.
    const QSet<QString> retargeted = settle_book_links(entries, markup, flavor);

    const QByteArray metadata = document.property("richtext.metadata").toByteArray();
    for (auto& [name, bytes] : entries) {
        if (!opf_path.isEmpty() && name == opf_path) {
            // No metadata from the document means the stored element stays as it is.
            if (metadata.isEmpty()) continue;
            const qsizetype start = bytes.indexOf("<metadata");
            if (start < 0) continue;
            const QByteArray close("</metadata>");
            const qsizetype end = bytes.indexOf(close, start);
            if (end < 0) continue;
            // Replaces the whole element with both of its tags. The closing tag has 11 bytes, so a
            // start at 100 and an end at 400 replace 311 bytes.
            bytes.replace(start, end + close.size() - start, metadata);
            continue;
        }
        const auto found = markup.constFind(name);
        if (found == markup.constEnd()) continue;
        bytes = replace_chapter_body(bytes, relink_epub_images(*found, name));
    }
    // Entries that stay as they were keep their compressed data when it is stored or deflated
    // with normal options (what level 6 writes); any other form is deflated anew.
    ZipCopies copies;
    // Only the handle is lent here, so `archive` must stay open until write_zip_archive has
    // returned.
    copies.archive = archive.handle();
    // Bounded by `sources`, which covers the stored entries only; images are appended afterwards
    // and have no source to copy from.
    for (size_t i = 0; i < sources.size(); ++i) {
        auto& [name, bytes] = entries[i];
        // These entries need their new bytes. The package document is among them even without new
        // metadata, as add_new_images may still insert manifest lines into it.
        if (name == opf_path || markup.contains(name) || retargeted.contains(name)) continue;
        const ZipArchive::Stored stored = archive.stored(sources[i]);
        // libzip keeps the entry's option bits, so only unmarked entries are taken.
        const bool plain = (stored.method == 0 || stored.method == 8) && (stored.flags & 0x7) == 0;
        // Flags of 0x0800 pass, since that bit lies outside the mask; flags of 0x0002 do not, and
        // the entry keeps its inflated bytes to be compressed again.
        if (!plain) continue;
        // Registering the copy and emptying the bytes belong together: the emptied entry has its
        // content only through this index. Names stay in `entries`, so add_new_images still sees
        // them as present.
        copies.index.insert(name, sources[i]);
        bytes = QByteArray();
    }
    if (!add_new_images(entries, opf_path, new_images, new_mime)) return {};
    return write_zip_archive(entries, copies);
}

// Null arguments are rejected before `out` is touched. An empty archive is reported as invalid,
// and a failure to fill the host's buffer as lack of memory.
int32_t rich_write_epub(const EditorRichSource* source, EditorBuffer* out) {
    if (source == nullptr || out == nullptr) return EDITOR_ERR_INVALID;
    *out = EditorBuffer{};
    return editor::guard_entry(
        [&]() -> int32_t {
            QTextDocument document;
            rich_source_to_document(*source, document);
            const QByteArray bytes = write_epub_roundtrip(document);
            if (bytes.isEmpty()) return EDITOR_ERR_INVALID;
            return fill_c_buffer(out, bytes) ? EDITOR_OK : EDITOR_ERR_NO_MEMORY;
        },
        [&] { release_c_buffer(out); });
}

}  // namespace qel_app
