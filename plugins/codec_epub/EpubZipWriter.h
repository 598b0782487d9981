#pragma once

// An EPUB archive written in memory: "mimetype" first and stored, every other entry deflated at
// level 6 in list order, all dated 1980-01-01 00:00 with UTF-8 names.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <utility>
#include <vector>

struct zip;

namespace qel_app {

using EpubEntries = std::vector<std::pair<QString, QByteArray>>;

// Entries kept as they were: their data comes from `archive`, the entry of that index, and the
// bytes in the list are not used. A deflated entry is copied without being inflated again.
struct ZipCopies {
    zip* archive = nullptr;
    QHash<QString, uint64_t> index;
};

// Empty bytes when an entry cannot be added or the archive cannot be finished.
QByteArray write_zip_archive(const EpubEntries& entries, const ZipCopies& copies = {});

}  // namespace qel_app
