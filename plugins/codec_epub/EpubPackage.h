#pragma once

// An EPUB book as the reader sees it: the chapters of the spine with their bodies cut out and
// their picture references rewritten to the "epub" scheme, the images of the manifest, the raw
// metadata block and what a rewrite of the book needs to keep.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <memory>
#include <vector>

#include "common/ZipArchive.h"

namespace qel_app {

struct EpubImage {
    QString path;  // inside the archive
    QByteArray bytes;
    QString media_type;
};

struct FreeBlock {
    void operator()(char* block) const { std::free(block); }
};

struct EpubPackage {
    // The manifest's pictures, inflated one after the other into a single block of the C
    // allocator that a result can hand on as it is; images' bytes point into it. First, so that
    // it outlives them.
    std::unique_ptr<char, FreeBlock> pictures;
    uint64_t pictures_size = 0;
    // The archive broke a cap or a naming rule: nothing of it may be used.
    bool refused = false;
    QStringList chapter_names;  // package paths, in spine order
    QStringList chapter_bodies;
    QByteArray package_path;  // the rootfile; empty when no chapter was read
    QByteArray metadata;      // the package document's <metadata> element, verbatim
    QByteArray package;       // the whole archive
    std::vector<EpubImage> images;
};

// What a rewrite needs of the spine: the package document and the chapter paths the reader takes
// from it (in spine order), plus every path the manifest lists.
struct EpubSpine {
    QString package_path;
    QStringList chapters;
    QSet<QString> manifest_paths;
};

EpubSpine read_spine(const QHash<QString, QByteArray>& entries);

EpubPackage parse_epub(const QByteArray& archive, const ZipLimits& limits = {});

// The major version a package document declares on its root element; 0 when it names none.
int package_version(const QByteArray& document);

// The inside of the chapter's body element, or the whole text when it has none.
QString extract_body(const QByteArray& chapter);

// Where "<body" starts as a tag (followed by ">", "/" or white space), or -1.
qsizetype find_body_tag(const QString& text, qsizetype from = 0);

// Every src value that names an image of the package becomes "epub:" and its path.
QString rewrite_image_sources(const QString& body, const QString& chapter_path,
                              const QSet<QString>& image_paths,
                              const QHash<QString, QString>& image_names);

// A relative reference resolved against the chapter's folder; empty for rooted references,
// references with a scheme and empty ones.
QString normalize_package_path(const QString& chapter_path, const QString& reference);

// The package document's folder followed by `href` as written.
QString package_path(const QString& package_document, const QString& href);

}  // namespace qel_app
