/*
 * Builds a ZIP archive in a libzip memory buffer and returns its bytes. Each listed entry becomes
 * a libzip source, drawn from the caller's bytes or from another open archive, and is added with
 * its method and date. Data is pulled only when zip_close runs, so the entry list and the copied
 * archive must stay alive and unchanged until then.
 */
#include "EpubZipWriter.h"

#include <zip.h>

#include <memory>

namespace qel_app {

namespace {

// DOS dates pack years since 1980 above bit 9, the month above bit 5 and the day below: 0 << 9 | 1
// << 5 | 1 = 0x21.
constexpr zip_uint16_t kDosDate1980 = 0x0021;  // 1980-01-01

struct SourceCloser {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

bool add_zip_entry(zip_t* archive, const std::pair<QString, QByteArray>& entry, bool stored,
                   const ZipCopies& copies) {
    // Without an archive the index is ignored, so a filled index alone never selects a copy.
    const auto copy = copies.archive == nullptr ? copies.index.constEnd()
                                                : copies.index.constFind(entry.first);
    // A whole entry of another archive is read compressed; libzip writes such data as it is
    // when the method stays the same and only re-deflates what was stored.
    zip_source_t* data =
        copy != copies.index.constEnd()
            ? zip_source_zip(archive, copies.archive, *copy, 0, 0, -1)
            : zip_source_buffer(archive, entry.second.constData(),
                                zip_uint64_t(entry.second.size()), 0);
    if (data == nullptr) return false;
    const QByteArray name = entry.first.toUtf8();
    const zip_int64_t index = zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8);
    // A successful add hands the source to the archive; only after a failed one must it be freed
    // here.
    if (index < 0) {
        zip_source_free(data);
        return false;
    }
    const auto at = zip_uint64_t(index);
    return zip_set_file_compression(archive, at, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                    stored ? 0 : 6) == 0 &&
           zip_file_set_dostime(archive, at, 0, kDosDate1980, 0) == 0;
}

// Returns empty bytes if the size is unknown or the read falls short, never a partial archive.
QByteArray read_source(zip_source_t* source) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) return {};
    if (zip_source_open(source) != 0) return {};
    QByteArray out(qsizetype(stat.size), Qt::Uninitialized);
    const zip_int64_t got = zip_source_read(source, out.data(), stat.size);
    zip_source_close(source);
    if (got < 0 || zip_uint64_t(got) != stat.size) return {};
    return out;
}

}  // namespace

QByteArray write_zip_archive(const EpubEntries& entries, const ZipCopies& copies) {
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceCloser> buffer(
        zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) return {};
    // Kept past zip_close, which would otherwise free it with the archive.
    zip_source_keep(buffer.get());
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (archive == nullptr) {
        return {};
    }
    bool ok = true;
    for (const auto& entry : entries) {
        // Only the first "mimetype" is written, wherever it stands in the list; the second loop
        // skips duplicates too.
        if (entry.first != QLatin1String("mimetype")) continue;
        ok = add_zip_entry(archive, entry, true, copies);
        break;
    }
    for (const auto& entry : entries) {
        if (!ok) break;
        if (entry.first == QLatin1String("mimetype")) continue;
        ok = add_zip_entry(archive, entry, false, copies);
    }
    // A failed zip_close leaves the archive open, so both failures end in zip_discard.
    if (!ok || zip_close(archive) != 0) {
        zip_discard(archive);
        return {};
    }
    return read_source(buffer.get());
}

}  // namespace qel_app
