#pragma once

// Where stored file tables lie, how they are named and written, and the cache of free-root
// tables. None of these need the service's state.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <cstdint>
#include <filesystem>

#include "app/services/RootSpec.h"
#include "editor/FileTable.h"
#include "editor/TableSnapshot.h"

namespace qel_app {

QString table_cache_dir();
QString fnv1a_hex(const QString& text);
QString root_key(const RootSpec& spec);
QString table_path(const RootSpec& spec);
QString content_index_path(const RootSpec& spec);
std::filesystem::path to_wide_path(const QString& path);

// "settings/file/freeTableCacheLimitMb" in bytes: not an integer counts as 64, clamped 16..4096.
int64_t table_cache_limit_bytes();

// Creates folders only for the table cache; a project root's table is written only while the
// project's ".qel" folder exists. Pruning the cache afterwards is the caller's, which knows the
// tables in use.
bool write_table_file(const RootSpec& spec, const editor::FileTable& table, uint64_t stamp);

// Deletes files older than 30 days, then the oldest not in `in_use` until the rest fit `limit`.
void prune_table_cache(const QDateTime& now, int64_t limit, const QSet<QString>& in_use);
void clear_table_cache();
int64_t table_cache_size();

// Remote, unknown and network-FUSE volumes are slow; the nearest existing folder is probed.
bool is_slow_volume(const QString& path);

// Copies the verdicts `source` knows onto entries of `destination` that have none and match by
// name, size and time; returns how many were copied.
uint64_t transfer_verdicts(const editor::TableSnapshot& source,
                           const editor::TableSnapshot& destination);

}  // namespace qel_app
