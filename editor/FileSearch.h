#pragma once

// Searching one file, or one part of a large file, for the find-in-files pipeline. Every search
// opens the file itself (read-only, non-blocking, regular files only), tells text from binary by
// its first 8192 bytes and records that verdict in the file table, decodes the text and runs the
// compiled query over it; matches become LineMatch records through collect_matches. Large UTF-8
// files without CRs are searched in place (read parts, or a guarded mapping in windows of whole
// lines); the rest stream through search_large.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "editor/FileSearchResult.h"
#include "editor/Pipeline.h"
#include "editor/SearchSource.h"
#include "editor/SearchStats.h"
#include "editor/TextExtractor.h"
#include "editor/TextQuery.h"

namespace editor {

// Lines longer than this are shown as excerpts of kExcerptContext bytes around the match.
inline constexpr uint64_t kExcerptLineLength = 4096;
inline constexpr uint64_t kExcerptContext = 1024;
// The provisional column of a part's first byte when its line starts before the bytes read.
inline constexpr uint64_t kPartColumnBase = 4097;

struct CollectOptions {
    uint64_t line_base = 0;    // line number of the text's first line
    uint64_t column_base = 0;  // column of the text's first byte within its line
    bool continues = false;    // the text may stop inside its last line
    bool excerpts = true;
};

struct PartBoundary {
    uint64_t offset = 0;
    bool cut = false;  // placed inside a line, where no match can cross
    bool ok = false;
};

// The path as result paths carry it. Linux paths keep their backslashes: there they are name bytes.
std::string generic_utf8(const std::filesystem::path& path);
// The same for a path's native text, without making a path object when it needs no change.
std::string generic_utf8_text(std::string_view native);

// `path` is the file's native text: files queued as text are searched without a path object.
std::optional<FileSearchResult> search_file(const Pipeline::Job& job, const std::string& path,
                                            const SearchSource& source, const TextQuery& query,
                                            std::string& scratch,
                                            const std::function<bool()>& cancel);

std::optional<FileSearchResult> search_part(const Pipeline::Job& job, const std::string& path,
                                            const SearchSource& source, const TextQuery& query,
                                            std::string& scratch,
                                            const std::function<bool()>& cancel,
                                            Pipeline::PartInfo& info);

// `scratch` holds the bytes already read from `in`; the text streams in parts of `part_size`.
std::optional<FileSearchResult> search_large(const std::string& path, std::istream& in,
                                             std::string& scratch, uint64_t part_size,
                                             const TextQuery& query,
                                             const std::function<bool()>& cancel);

std::optional<FileSearchResult> extract_and_search(
    const Pipeline::Job& job, const std::filesystem::path& path, const TextQuery& query,
    const TextExtractor& extractor, std::string& scratch, const std::function<bool()>& cancel);

// Normalises the line endings of `text` and searches all of it.
std::optional<FileSearchResult> search_text(const std::filesystem::path& path, std::string text,
                                            const TextQuery& query, bool excerpts);

// Appends one record per range (ranges in text order, offsets into `text`).
void collect_matches(FileSearchResult& result, std::string_view text,
                     std::span<const MatchSpan> ranges, const CollectOptions& options);

PartBoundary find_part_boundary(std::istream& in, uint64_t offset, uint64_t file_size,
                                const TextQuery& query, std::string& scratch);

// True when a match could begin in the literal's length - 1 bytes before `pos` and run over it.
bool match_crosses(std::string_view buffer, uint64_t pos, const TextQuery& query);

// Keeps positions only: each match is cut at the end of its text, as a caller that shows the text
// would cut it, then the text is dropped.
void drop_line_texts(FileSearchResult& result);

// Sets the result's size and time from the file system (0 each when that fails).
void stamp_result(FileSearchResult& result, const std::filesystem::path& path, SearchStats* stats);

}  // namespace editor
