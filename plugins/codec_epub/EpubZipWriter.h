#pragma once

// An EPUB archive written in memory: "mimetype" first and stored, every other entry deflated at
// level 6 in list order, all dated 1980-01-01 00:00 with UTF-8 names.

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace qel_app {

using EpubEntries = std::vector<std::pair<QString, QByteArray>>;

// Empty bytes when an entry cannot be added or the archive cannot be finished.
QByteArray write_zip_archive(const EpubEntries& entries);

}  // namespace qel_app
