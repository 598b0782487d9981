/*
 * Builds a zip in memory with libzip and returns its bytes; failures to open, add or close throw.
 * libzip writes the archive on zip_close, so the buffer is read back only after that.
 */
#include "TestZip.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qel_test {

QByteArray make_zip(const std::vector<ZipItem>& items) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive =
        buffer == nullptr ? nullptr : zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (archive == nullptr) throw std::runtime_error("make_zip: open");
    // zip_close gives up the archive's reference to the buffer; this extra one keeps it alive for
    // reading back.
    zip_source_keep(buffer);
    for (const ZipItem& item : items) {
        // The last argument 0 means libzip does not free the data, and it is not copied either, so
        // items must stay alive until zip_close has run.
        zip_source_t* data =
            zip_source_buffer(archive, item.data.constData(), zip_uint64_t(item.data.size()), 0);
        // With ZIP_FL_OVERWRITE a repeated name replaces the earlier entry instead of failing.
        const zip_int64_t index =
            zip_file_add(archive, item.name.constData(), data, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        // A failed add leaves the source owned by the caller.
        if (index < 0) {
            zip_source_free(data);
            throw std::runtime_error("make_zip: add");
        }
        zip_set_file_compression(archive, zip_uint64_t(index),
                                 item.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(archive) != 0) throw std::runtime_error("make_zip: close");
    QByteArray out;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        out.resize(qsizetype(size));
        zip_source_read(buffer, out.data(), zip_uint64_t(size));
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return out;
}

}  // namespace qel_test
