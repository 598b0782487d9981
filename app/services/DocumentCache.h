#pragma once

// The document cache: one ".qeldoc" record per document holding the line index and the measured
// words, kept in the project's ".qel/cache" or in the application's "doc-cache" folder. Free
// functions without state; records are written on the global thread pool, never on the caller's.

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "editor/DocCache.h"
#include "editor/DocFingerprint.h"
#include "editor/DocRecord.h"

namespace qel_app {

struct DocCachePaths {
    QString path;          // read first, and written
    QString fallback;      // read second, and written when the project cache cannot be
    QString project_file;  // empty when the project cache is not used
    uint64_t limit_bytes = 0;
    std::optional<int> min_lines;
};

// What a pool job carries to write one record.
struct DocWriteJob {
    QString path;
    QString fallback;
    QString project_file;
    uint64_t limit_bytes = 0;
    std::shared_ptr<const editor::DocRecord> record;
    editor::DocFingerprint fingerprint;
    QString cache_dir;
    uint64_t free_limit_bytes = 0;
};

QString doc_cache_dir();
QString project_doc_cache_dir(const QString& project_file);
QString doc_hash_hex(const QString& text);
// Qt version and record kind: a record written under another Qt is never read back.
const std::string& doc_record_key();

editor::DocFingerprint doc_fingerprint(const QString& path, const unsigned char* bytes,
                                       uint64_t size);
DocCachePaths doc_cache_paths(const QString& path);
int doc_cache_wanted(const QString& path);
// An integer setting clamped to [minimum, maximum]; a stored value that is not an integer counts
// as the key's default.
int settings_limit_mb(const QString& key, int minimum, int maximum);

std::optional<editor::DocRecord> load_doc_record(const QString& path,
                                                 const editor::DocFingerprint& expected);
void store_doc_record(const QString& path, const editor::DocFingerprint& fingerprint,
                      editor::DocRecord record);
void write_doc_record(const DocWriteJob& job);

// A record larger than min(limit, 4096 MiB) is too large, so a damaged file never has the editor
// read gigabytes; a failed allocation counts as absent.
std::optional<editor::DocRecord> read_doc_file(const QString& file,
                                               const editor::DocFingerprint& expected,
                                               uint64_t limit);
bool write_doc_file(const QString& file, const std::string& bytes);
void evict_doc_cache(const QString& folder, uint64_t limit, const QString& keep);

void clear_project_doc_cache(const QString& project_file);
void clear_doc_cache();

inline constexpr uint64_t kDocReadCap = 4096ull << 20;
inline constexpr int64_t kYoungTemporarySeconds = 599;

}  // namespace qel_app
