/*
 * Turns an EPUB archive into chapter bodies, pictures and metadata for the reader. The path runs
 * from the container file to the package document, from there to the manifest and spine, and then
 * to the entries they name. parse_epub unpacks the archive first and collects the pictures before
 * the chapters, because the image references in a chapter can be rewritten only once the picture
 * paths are known. read_spine walks the same path over entries that are already unpacked. Pictures
 * may share one memory block owned by the package, and their byte arrays then point into it, so
 * the block must outlive them.
 */
#include "EpubPackage.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "EpubLinks.h"
#include "editor/platform/MappedPages.h"

namespace qel_app {

namespace {

constexpr QLatin1String kContainerPath("META-INF/container.xml");

// The first rootfile with a path that is not empty wins. A parse error also makes atEnd() true, so
// a broken or empty container ends the loop and gives an empty result.
QByteArray rootfile_path(const QByteArray& container) {
    QXmlStreamReader xml(container);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() != QLatin1String("rootfile")) continue;
        const QString path =
            xml.attributes().value(QString(), QStringLiteral("full-path")).toString();
        if (!path.isEmpty()) return path.toUtf8();
    }
    return {};
}

// Cuts out the raw bytes, both tags included, so spacing, comments and prefixes inside come
// through exactly as written. If either tag is not found the result is empty.
QByteArray metadata_block(const QByteArray& document) {
    const qsizetype start = document.indexOf("<metadata");
    if (start < 0) return {};
    const QByteArray close("</metadata>");
    const qsizetype end = document.indexOf(close, start);
    if (end < 0) return {};
    return document.mid(start, end + close.size() - start);
}

// The hrefs are as written in the package document and still need package_path. The spine holds
// bare idrefs, which may name an item the manifest does not have, so users look each one up and
// skip what is missing.
struct Manifest {
    QStringList ids;  // first appearance, so images come out in manifest order
    QHash<QString, QString> hrefs;
    QHash<QString, QString> media_types;
    QStringList spine;
};

// name() leaves out the namespace prefix, so prefixed elements are read too. On a parse error the
// loop ends and what was read up to there is returned.
Manifest read_manifest(const QByteArray& document) {
    Manifest manifest;
    QXmlStreamReader xml(document);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == QLatin1String("item")) {
            const QString id = attributes.value(QLatin1String("id")).toString();
            // A repeated id keeps its first place in the order, but the later href and media type
            // replace the earlier ones.
            if (!manifest.hrefs.contains(id)) manifest.ids.append(id);
            manifest.hrefs.insert(id, attributes.value(QLatin1String("href")).toString());
            manifest.media_types.insert(id,
                                        attributes.value(QLatin1String("media-type")).toString());
        } else if (xml.name() == QLatin1String("itemref")) {
            manifest.spine.append(attributes.value(QLatin1String("idref")).toString());
        }
    }
    return manifest;
}

bool is_unicode_space(QChar c) {
    return c.isSpace();
}

}  // namespace

// "OEBPS/content.opf" with "text/a.xhtml" gives "OEBPS/text/a.xhtml", and a package document at
// the root gives the href alone. The href is joined as written; normalize_package_path is the one
// that decodes and resolves dots.
QString package_path(const QString& package_document, const QString& href) {
    const qsizetype slash = package_document.lastIndexOf('/');
    return (slash < 0 ? QString() : package_document.left(slash + 1)) + href;
}

// Gives an empty string for an empty or rooted reference and for one with a scheme. From
// "OEBPS/text/ch1.xhtml", "../img/a%20b.png" loses the chapter's file name, steps out of "text"
// and becomes "OEBPS/img/a b.png".
QString normalize_package_path(const QString& chapter_path, const QString& reference) {
    if (reference.isEmpty() || reference.startsWith('/')) return {};
    if (!QUrl(reference, QUrl::TolerantMode).isRelative()) return {};
    QStringList segments = chapter_path.split('/');
    segments.removeLast();
    QString cut = reference;
    const qsizetype hash = cut.indexOf('#');
    // The fragment goes before decoding, so an encoded "%23" remains part of the file name and is
    // not taken for a separator.
    if (hash >= 0) cut.truncate(hash);
    const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(cut.toUtf8()));
    for (const QString& segment : decoded.split('/')) {
        if (segment.isEmpty() || segment == QLatin1String(".")) continue;
        if (segment == QLatin1String("..")) {
            // More ".." than there are folders stops at the archive root.
            if (!segments.isEmpty()) segments.removeLast();
            continue;
        }
        segments.append(segment);
    }
    return segments.join('/');
}

// Just the leading digit counts, so "3.0" gives 3. The result is 0 when the first element is not a
// package, the version does not start with a digit or no element can be read.
int package_version(const QByteArray& document) {
    QXmlStreamReader xml(document);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() != QLatin1String("package")) return 0;
        const QStringView version = xml.attributes().value(QLatin1String("version")).trimmed();
        return version.isEmpty() || !version[0].isDigit() ? 0 : version[0].digitValue();
    }
    return 0;
}

qsizetype find_body_tag(const QString& text, qsizetype from) {
    for (qsizetype at = text.indexOf(QLatin1String("<body"), from); at >= 0;
         at = text.indexOf(QLatin1String("<body"), at + 5)) {
        const qsizetype next = at + 5;
        if (next >= text.size()) return -1;
        const QChar c = text[next];
        // The character after "<body" must end the name; otherwise a longer element name that
        // starts the same way would match.
        if (c == '>' || c == '/' || is_unicode_space(c)) return at;
    }
    return -1;
}

QString extract_body(const QByteArray& chapter) {
    const QString text = QString::fromUtf8(chapter);
    const qsizetype tag = find_body_tag(text);
    if (tag < 0) return text;
    const qsizetype open_end = text.indexOf('>', tag);
    if (open_end < 0) return text;
    // The last closing tag is used, so the same text inside an earlier script or comment does not
    // cut the chapter short. Without a closing tag everything after the opening one is returned,
    // and without a body the whole text.
    const qsizetype close = text.lastIndexOf(QLatin1String("</body>"));
    if (close >= open_end) return text.mid(open_end + 1, close - open_end - 1);
    return text.mid(open_end + 1);
}

QString rewrite_image_sources(const QString& body, const QString& chapter_path,
                              const QSet<QString>& image_paths,
                              const QHash<QString, QString>& image_names) {
    static const QRegularExpression pattern(QStringLiteral("src=([\"'])(.*?)\\1"));
    QString out;
    out.reserve(body.size());
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(body);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString raw = match.captured(2);
        QString image = normalize_package_path(chapter_path, raw);
        // The fallback matches a src that is nothing but a file name: "pic.png" in a chapter under
        // "OEBPS/text" can still find "OEBPS/images/pic.png". If that fails too, the reference
        // stays as written.
        if (!image_paths.contains(image)) image = image_names.value(raw);
        if (image.isEmpty()) continue;
        const qsizetype value_start = match.capturedStart(2);
        out.append(QStringView(body).mid(copied, value_start - copied));
        out.append(QLatin1String("epub:"));
        // The path was percent-decoded, so "%26" is now a bare "&" and must be escaped before it
        // goes back into the attribute.
        out.append(image.toHtmlEscaped());
        copied = match.capturedEnd(2);
    }
    out.append(QStringView(body).mid(copied));
    return out;
}

// Stops early with what it has when the container or the package document is missing. Unlike
// parse_epub it keeps package_path even when no chapter is found.
EpubSpine read_spine(const QHash<QString, QByteArray>& entries) {
    EpubSpine spine;
    const auto container = entries.constFind(kContainerPath);
    if (container == entries.constEnd()) return spine;
    const QString root_path = QString::fromUtf8(rootfile_path(*container));
    const auto document = entries.constFind(root_path);
    if (root_path.isEmpty() || document == entries.constEnd()) return spine;
    spine.package_path = root_path;
    const Manifest manifest = read_manifest(*document);
    // Manifest paths are listed whether or not the archive holds the file, while the chapters
    // below need an entry.
    for (const QString& href : manifest.hrefs)
        spine.manifest_paths.insert(package_path(root_path, href));
    for (const QString& idref : manifest.spine) {
        const auto href = manifest.hrefs.constFind(idref);
        if (href == manifest.hrefs.constEnd()) continue;
        const QString path = package_path(root_path, *href);
        // The same skips as in parse_epub, so both give the same chapters in the same order for
        // the same entries. A chapter the spine repeats keeps its first place.
        if (!entries.contains(path) || spine.chapters.contains(path)) continue;
        spine.chapters.append(path);
    }
    return spine;
}

namespace {

// The paths of the manifest's pictures, as the reader looks them up.
QSet<QString> picture_paths(const QHash<QString, qsizetype>& last, ZipArchive& zip,
                            std::vector<std::pair<uint64_t, QByteArray>>& early) {
    QSet<QString> paths;
    // Each entry read here is kept in `early`, so the main pass can hand it out without inflating
    // it again. An entry that is missing or fails gives empty bytes, which in the end means no
    // picture paths, and the pictures then take the ordinary way.
    const auto take = [&](const QString& name) -> QByteArray {
        const auto found = last.constFind(name);
        if (found == last.constEnd()) return {};
        for (const auto& [index, bytes] : early)
            if (index == uint64_t(*found)) return bytes;
        std::optional<QByteArray> bytes = zip.extract(uint64_t(*found));
        if (!bytes) return {};
        early.emplace_back(uint64_t(*found), *bytes);
        return *bytes;
    };
    const QByteArray root = rootfile_path(take(kContainerPath));
    if (root.isEmpty()) return paths;
    const QString root_path = QString::fromUtf8(root);
    const QByteArray document = take(root_path);
    const Manifest manifest = read_manifest(document);
    for (const QString& id : manifest.ids)
        if (manifest.media_types.value(id).startsWith(QLatin1String("image/")))
            paths.insert(package_path(root_path, manifest.hrefs.value(id)));
    return paths;
}

// Every file entry by name (a later one of the same name wins), as read_zip_entries reads them,
// except that the pictures inflate straight into `package.pictures`: a book's pictures are most
// of it, and one block of large pages is written much faster than a small block for each.
std::optional<QHash<QString, QByteArray>> unpack(const QByteArray& archive,
                                                 const ZipLimits& limits, EpubPackage& package) {
    ZipArchive zip(archive, limits);
    if (zip.state() == ZipArchive::State::refused) return std::nullopt;
    QHash<QString, qsizetype> last;
    for (uint64_t i = 0; i < zip.entry_count(); ++i)
        if (!zip.is_directory(i)) last.insert(zip.name(i), qsizetype(i));

    std::vector<std::pair<uint64_t, QByteArray>> early;  // the container and package document
    const QSet<QString> pictures = picture_paths(last, zip, early);
    // Reading the container and package document can already make the archive refused, so the
    // state is checked again before any memory is set aside.
    if (zip.state() == ZipArchive::State::refused) return std::nullopt;
    // UINT64_MAX marks an entry without a place in the picture block; 0 cannot, as it is the first
    // picture's offset.
    std::vector<uint64_t> offsets(size_t(zip.entry_count()), UINT64_MAX);
    uint64_t total = 0;
    for (const QString& path : pictures) {
        const auto found = last.constFind(path);
        if (found == last.constEnd()) continue;
        const uint64_t size = zip.declared_size(uint64_t(*found));
        // A picture left out here is not lost, it is extracted on its own later. Declared sizes of
        // 100, 0 and 300 give the offsets 0, none and 100 and a block of 400 bytes.
        if (size == 0 || size > limits.max_entry_bytes || total + size > limits.max_total_bytes)
            continue;
        offsets[size_t(*found)] = total;
        total += size;
    }
    if (total > 0) {
        package.pictures.reset(static_cast<char*>(std::malloc(size_t(total))));
        // If the allocation failed the pointer is null and every picture is extracted into an
        // array of its own.
        if (package.pictures) {
            package.pictures_size = total;
            editor::platform::advise_large_pages(package.pictures.get(), total);
        }
    }

    // Bytes from `early` come first, then the picture block, then a normal extraction.
    ZipEntries read = read_zip_entries(zip, [&](uint64_t i) -> std::optional<QByteArray> {
        const auto taken = std::find_if(early.begin(), early.end(),
                                        [&](const auto& e) { return e.first == i; });
        if (taken != early.end()) return taken->second;
        if (package.pictures && offsets[size_t(i)] != UINT64_MAX) {
            char* at = package.pictures.get() + offsets[size_t(i)];
            const uint64_t size = zip.declared_size(i);
            // fromRawData does not copy. The array borrows its part of the block and is valid only
            // while package.pictures lives, which holds for the images as they are stored in the
            // same package.
            if (zip.extract_to(i, at, size)) return QByteArray::fromRawData(at, qsizetype(size));
            // A refused archive ends the work, but a failure of this one write falls through to
            // extract below, which uses its own buffer.
            if (zip.state() == ZipArchive::State::refused) return std::nullopt;
        }
        return zip.extract(i);
    });
    if (read.refused) return std::nullopt;
    QHash<QString, QByteArray> entries;
    entries.reserve(qsizetype(read.entries.size()));
    for (auto& [name, bytes] : read.entries) entries.insert(name, std::move(bytes));
    return entries;
}

}  // namespace

EpubPackage parse_epub(const QByteArray& archive, const ZipLimits& limits) {
    EpubPackage package;
    std::optional<QHash<QString, QByteArray>> unpacked = unpack(archive, limits, package);
    // No entries were returned, so nothing points into the picture block and it can be released.
    if (!unpacked) {
        package.pictures.reset();
        package.pictures_size = 0;
        package.refused = true;
        return package;
    }
    const QHash<QString, QByteArray>& entries = *unpacked;

    const auto container = entries.constFind(kContainerPath);
    // An archive without a container is not marked as refused. The package just comes back with no
    // path and no chapters, as in the two returns that follow.
    if (container == entries.constEnd()) return package;
    const QByteArray root = rootfile_path(*container);
    if (root.isEmpty()) return package;
    const QString root_path = QString::fromUtf8(root);
    const auto document = entries.constFind(root_path);
    if (document == entries.constEnd()) return package;
    package.package_path = root;
    package.package = archive;
    package.metadata = metadata_block(*document);

    const Manifest manifest = read_manifest(*document);
    QSet<QString> image_paths;
    QHash<QString, QString> image_names;
    for (const QString& id : manifest.ids) {
        const QString media_type = manifest.media_types.value(id);
        if (!media_type.startsWith(QLatin1String("image/"))) continue;
        const QString path = package_path(root_path, manifest.hrefs.value(id));
        const auto entry = entries.constFind(path);
        // A picture the manifest lists but the archive lacks is left out, so references to it are
        // not rewritten.
        if (entry == entries.constEnd()) continue;
        package.images.push_back({path, *entry, media_type});
    }
    for (const EpubImage& image : package.images) {
        image_paths.insert(image.path);
        // Of two pictures with the same file name in different folders, the later one in manifest
        // order is found by name.
        image_names.insert(image.path.mid(image.path.lastIndexOf('/') + 1), image.path);
    }

    QSet<QString> read;
    for (const QString& idref : manifest.spine) {
        const auto href = manifest.hrefs.constFind(idref);
        if (href == manifest.hrefs.constEnd()) continue;
        const QString path = package_path(root_path, *href);
        const auto entry = entries.constFind(path);
        if (entry == entries.constEnd() || read.contains(path)) continue;
        // Names and bodies are appended in pairs, so an index means the same chapter in both
        // lists. The image sources are rewritten before prepare_chapter_body moves the ids.
        read.insert(path);
        package.chapter_names.append(path);
        package.chapter_bodies.append(prepare_chapter_body(
            rewrite_image_sources(extract_body(*entry), path, image_paths, image_names)));
    }
    // Clearing the path makes a book without readable chapters look like the early returns above,
    // which leave it empty too.
    if (package.chapter_names.isEmpty()) package.package_path.clear();
    return package;
}

}  // namespace qel_app
