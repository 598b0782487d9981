/*
 * Fetches the text of requested result lines and works out which parts to highlight, converting
 * byte positions to the UTF-16 units that QString counts. Files are handled one after another:
 * small ones are decoded whole and cached, large ones are read by excerpt, and lines that are too
 * long are cut to a window around their matches. If the file still has the size and time given in
 * the request, the request's ranges are reused; otherwise the query runs again on the loaded text.
 * A newer epoch or generation stops the work between files. The cached file and compiled query
 * have no lock, so loads must not overlap.
 */
#include "app/search/SearchLineLoader.h"

#include <QFile>
#include <algorithm>
#include <filesystem>
#include <map>

#include "editor/Encoding.h"
#include "editor/LineEndings.h"
#include "editor/TextReader.h"
#include "editor/platform/FileSystem.h"

namespace qel_app {

namespace {

std::filesystem::path native_path(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    return std::filesystem::path(std::string(native.constData(), size_t(native.size())));
}

// Decoding gives the same count as the QString shown to the user, including replacements for
// invalid bytes: "é" is 2 bytes and 1 unit, an emoji is often 4 bytes and 2 units.
int utf16_units(std::string_view bytes) {
    if (bytes.empty()) return 0;
    return int(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).size());
}

bool is_continuation(char c) {
    // UTF-8 continuation bytes have 10 as their top two bits, that is 0x80 to 0xBF.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The bytes of [begin, end) of a line held whole, each end moved to a character boundary.
std::pair<std::string, uint64_t> excerpt_of(std::string_view line,
                                            std::pair<uint64_t, uint64_t> window) {
    const uint64_t n = line.size();
    // Both ends are clamped to the line, so a window wholly past its end gives an empty excerpt.
    uint64_t first = std::min(window.first, n);
    const uint64_t end = std::clamp(window.second, first, n);
    while (first < end && is_continuation(line[first])) ++first;
    // The end moves back when it would split a character: in "aé", window 0 to 2 shrinks to "a".
    // An end at the line's own end stays put, as there is no byte after it to test.
    uint64_t last = end;
    while (last > first && last < n && is_continuation(line[last])) --last;
    return {std::string(line.substr(first, last - first)), first};
}

}  // namespace

// Queued connections between threads can carry these types only once they are registered.
SearchLineLoader::SearchLineLoader(QObject* parent) : QObject(parent) {
    qRegisterMetaType<LineRequest>();
    qRegisterMetaType<LoadedLine>();
    qRegisterMetaType<QList<LineRequest>>();
    qRegisterMetaType<QList<LoadedLine>>();
}

SearchLineLoader::~SearchLineLoader() = default;

void SearchLineLoader::set_query(quint64 epoch, const editor::SearchQuery& query) {
    // Query and epoch change under one lock, so current_query cannot pair one search's query with
    // another's epoch.
    std::lock_guard lock(mutex_);
    query_ = query;
    epoch_.store(epoch);
}

bool SearchLineLoader::stale(quint64 epoch, quint64 generation) const {
    // Any other epoch is stale, while a generation is stale only once a higher one is stored; an
    // equal one passes.
    return epoch != epoch_.load() || generation < generation_.load();
}

void SearchLineLoader::load_window(quint64 epoch, quint64 generation,
                                   const QList<LineRequest>& requests) {
    for (const LineRequest& request : requests) {
        if (stale(epoch, generation)) return;
        // This may keep the file already in memory. If it cannot be read, the texts below stay
        // empty and its lines are still delivered, without text.
        open_file(request.path);

        // Each entry's bytes and their column in the line, when available.
        std::vector<std::optional<std::pair<std::string, uint64_t>>> texts(
            size_t(request.lines.size()));
        if (open_.known && open_.large) {
            texts = read_requested_lines(request);
        } else if (open_.known) {
            const qsizetype count = qsizetype(line_starts_.size());
            for (qsizetype i = 0; i < request.lines.size(); ++i) {
                const int number = request.lines[i];
                if (number < 0 || number >= count) continue;
                const uint64_t begin = line_starts_[size_t(number)];
                const size_t lf = text_.find('\n', begin);
                // The last line may have no line feed and then ends with the text.
                const uint64_t end = lf == std::string::npos ? text_.size() : lf;
                const std::string_view line(text_.data() + begin, end - begin);
                // The view points into text_, so the bytes are copied out before the next
                // open_file replaces it.
                if (line.size() <= kWholeLineBytes) {
                    texts[size_t(i)].emplace(std::string(line), 0);
                } else {
                    const QList<MatchRange> none;
                    texts[size_t(i)] = excerpt_of(
                        line, line_window(i < request.ranges.size() ? request.ranges[i] : none));
                }
            }
        }

        // Byte ranges from the search fit only the content that was searched, so size and time
        // must both match before they are reused.
        const bool unchanged =
            open_.known && open_.size == request.size && open_.modified_ms == request.modified_ms;
        const editor::TextQuery* query = nullptr;
        if (!unchanged) {
            query = current_query(epoch);
            // Nothing here means a newer query has replaced this epoch, so this file and the rest
            // are dropped.
            if (query == nullptr) return;
        }

        QList<LoadedLine> lines;
        lines.reserve(request.lines.size());
        // Each requested line gets a result in the same order, even one out of range or without
        // text.
        for (qsizetype i = 0; i < request.lines.size(); ++i) {
            LoadedLine loaded;
            loaded.file = request.file;
            loaded.line = request.lines[i];
            const auto& found = texts[size_t(i)];
            if (found) {
                const std::string& bytes = found->first;
                const uint64_t column = found->second;
                loaded.text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
                loaded.text_column = qint64(column);
                QList<std::pair<int, int>> marks;
                if (unchanged) {
                    std::vector<std::pair<uint64_t, uint64_t>> ranges;
                    if (i < request.ranges.size()) {
                        for (const MatchRange& r : request.ranges[i]) {
                            if (r.column < 0 || r.length <= 0) continue;
                            uint64_t start = uint64_t(r.column);
                            uint64_t length = uint64_t(r.length);
                            // Ranges count from the line's start but the text may begin later.
                            // With an excerpt at column 100, a range at 90 of length 30 loses 10
                            // bytes and becomes 0 with length 20; one of length 10 ends before the
                            // excerpt and is skipped.
                            if (start < column) {
                                const uint64_t cut = column - start;
                                if (cut >= length) continue;
                                start = column;
                                length -= cut;
                            }
                            ranges.emplace_back(start - column, length);
                        }
                    }
                    marks = utf16_ranges(bytes, ranges);
                } else {
                    marks = match_ranges_in_line(*query, bytes);
                }
                for (const auto& [start, length] : marks) {
                    loaded.starts.append(start);
                    loaded.lengths.append(length);
                }
            }
            lines.append(std::move(loaded));
        }
        // Reading can take a while, so staleness is checked again before emitting. Results go out
        // file by file, so the first need not wait for the last.
        if (stale(epoch, generation)) return;
        emit linesLoaded(epoch, lines);
    }
}

void SearchLineLoader::open_file(const QString& path) {
    const std::filesystem::path native = native_path(path);
    const auto info = editor::platform::file_info(native);
    const qint64 size = info ? qint64(info->size) : -1;
    const qint64 modified = info ? qint64(info->modified.unix_ms()) : -1;
    // A file that could not be read has known unset, so it is tried again on each request.
    if (open_.known && open_.path == path && open_.size == size && open_.modified_ms == modified)
        return;
    // The state is reset before anything can fail, so each early return below leaves the file
    // marked unknown and no text of the previous one behind.
    open_ = OpenFile{path, size, modified, false, false};
    text_.clear();
    // clear() alone would keep the previous file's memory allocated.
    text_.shrink_to_fit();
    line_starts_.clear();
    // Only regular files: a FIFO or device is never opened, so it never blocks.
    if (!info || !info->regular) return;
    // A large file is only marked here; its lines are read from disk on each request.
    if (size > kWholeFileBytes) {
        open_.known = true;
        open_.large = true;
        return;
    }
    auto handle = editor::platform::open_regular_for_read(native);
    if (!handle) return;
    std::string bytes(size_t(std::max<qint64>(size, 0)), '\0');
    const int64_t got = editor::platform::read_at(*handle, 0, bytes.data(), bytes.size());
    if (got < 0) return;
    // The file may have shrunk since its size was taken, so only the bytes really read are kept.
    bytes.resize(size_t(got));
    auto decoded = editor::encoding::decode(bytes);
    if (!decoded) return;
    text_ = std::move(decoded->text);
    // Line starts are taken after this step because it can change the text's length, and the scan
    // looks for '\n' alone.
    editor::normalize_line_endings(text_);
    line_starts_.push_back(0);
    for (size_t at = text_.find('\n'); at != std::string::npos; at = text_.find('\n', at + 1))
        line_starts_.push_back(at + 1);
    open_.known = true;
}

std::vector<std::optional<std::pair<std::string, uint64_t>>> SearchLineLoader::read_requested_lines(
    const LineRequest& request) {
    std::vector<std::optional<std::pair<std::string, uint64_t>>> out(size_t(request.lines.size()));
    // One window per distinct line, from the first entry that asks for it.
    std::map<int, std::pair<uint64_t, uint64_t>> wanted;
    const QList<MatchRange> none;
    for (qsizetype i = 0; i < request.lines.size(); ++i) {
        const int number = request.lines[i];
        // A line asked for twice is read once, with the window of its first entry.
        if (number < 0 || wanted.count(number) != 0) continue;
        wanted.emplace(number, line_window(i < request.ranges.size() ? request.ranges[i] : none));
    }
    if (wanted.empty()) return out;
    std::vector<editor::LineWindow> windows;
    windows.reserve(wanted.size());
    for (const auto& [number, window] : wanted)
        windows.push_back(editor::LineWindow{uint32_t(number), window.first, window.second});
    // All the lines of a request are fetched in one call, in ascending order because the map sorts
    // them.
    ++disk_reads_;
    const auto read = editor::read_line_excerpts(
        native_path(request.path), uint64_t(kWholeFileBytes), windows, kWholeLineBytes);
    if (!read) return out;
    std::map<int, size_t> slot;
    for (size_t k = 0; k < windows.size(); ++k) slot.emplace(int(windows[k].line), k);
    // Results are spread back over the request, so repeated lines each get their own copy.
    for (qsizetype i = 0; i < request.lines.size(); ++i) {
        const auto it = slot.find(request.lines[i]);
        if (it == slot.end()) continue;
        const auto& excerpt = (*read)[it->second];
        if (excerpt) out[size_t(i)].emplace(excerpt->text, excerpt->column);
    }
    return out;
}

const editor::TextQuery* SearchLineLoader::current_query(quint64 epoch) {
    // Compiling happens once per epoch. The returned pointer belongs to compiled_ and is good
    // until a query for another epoch is compiled.
    if (compiled_ && compiled_epoch_ == epoch) return compiled_.get();
    editor::SearchQuery query;
    {
        std::lock_guard lock(mutex_);
        if (epoch != epoch_.load()) return nullptr;
        // The query is copied so that compiling runs outside the lock and does not hold up
        // set_query.
        query = query_;
    }
    compiled_ = editor::make_text_query(query.pattern, query.flags);
    compiled_epoch_ = epoch;
    return compiled_.get();
}

QList<std::pair<int, int>> utf16_ranges(std::string_view line,
                                        const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
    QList<std::pair<int, int>> out;
    const uint64_t n = line.size();
    // Units are counted on from the previous start, so sorted ranges do not rescan the line. In
    // "éab", byte ranges 2 and 3 of length 1 become units 1 and 2: "é" adds one, then "a" adds
    // one.
    uint64_t previous = 0;
    int previous_units = 0;
    for (const auto& [column, length] : ranges) {
        const uint64_t start = std::min(column, n);
        const uint64_t len = std::min(length, n - start);
        // Empty ranges and those starting past the end have nothing to highlight.
        if (len == 0) continue;
        // A range that starts before the previous one restarts the count from the line's
        // beginning.
        if (start < previous) {
            previous = 0;
            previous_units = 0;
        }
        previous_units += utf16_units(line.substr(previous, start - previous));
        previous = start;
        out.append({previous_units, utf16_units(line.substr(start, len))});
    }
    return out;
}

QList<std::pair<int, int>> match_ranges_in_line(const editor::TextQuery& query,
                                                std::string_view line) {
    if (!query.is_usable()) return {};
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const editor::MatchSpan& span : editor::match_ranges(query, line))
        ranges.emplace_back(span.begin, span.end - span.begin);
    return utf16_ranges(line, ranges);
}

// The query is compiled on each call, and the results are in UTF-16 units of the given line.
QList<std::pair<int, int>> query_match_ranges(const QString& line, const QString& pattern,
                                              bool match_case, bool whole_word, bool regex) {
    const QByteArray p = pattern.toUtf8();
    const auto query = editor::make_text_query(std::string_view(p.constData(), size_t(p.size())),
                                               editor::QueryFlags{match_case, whole_word, regex});
    const QByteArray bytes = line.toUtf8();
    return match_ranges_in_line(*query, std::string_view(bytes.constData(), size_t(bytes.size())));
}

void trim_leading_blanks(QString& text, int& column) {
    // Trimming stops at the match, so blanks that belong to it stay. With three leading blanks,
    // column 1 removes one blank and column 3 removes all three; both end at column 0.
    const int limit = std::clamp(column, 0, int(text.size()));
    int blanks = 0;
    while (blanks < limit && (text[blanks] == u' ' || text[blanks] == u'\t')) ++blanks;
    if (blanks == 0) return;
    text.remove(0, blanks);
    column -= blanks;
}

std::pair<uint64_t, uint64_t> line_window(const QList<MatchRange>& ranges) {
    // Without matches the window covers the start of the line, as long as the context on both
    // sides together.
    if (ranges.isEmpty()) return {0, 2 * kLineWindowContext};
    uint64_t first = UINT64_MAX;
    uint64_t last = 0;
    for (const MatchRange& r : ranges) {
        const uint64_t column = uint64_t(std::max<qint64>(r.column, 0));
        first = std::min(first, column);
        last = std::max(last, column + uint64_t(std::max<qint64>(r.length, 0)));
    }
    // The test keeps the unsigned subtraction from wrapping when the first match is near the
    // line's start.
    const uint64_t begin = first > kLineWindowContext ? first - kLineWindowContext : 0;
    // One window spans all matches plus context. With context C, a match at C + 10 of length 5
    // gives 10 to 2C + 15. The length limit counts from the beginning, so of matches far apart the
    // later ones are cut off.
    return {begin, std::min(last + kLineWindowContext, begin + kLineWindowMaxBytes)};
}

}  // namespace qel_app
