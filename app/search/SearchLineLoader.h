#pragma once

// Loads the line texts of the visible result rows on the Search page's second thread, and turns
// the search's byte ranges into highlights in QString offsets. Work of an older search (epoch) or
// of an older window (generation) is dropped as soon as it is noticed.

#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/search/LineRequest.h"
#include "editor/SearchQuery.h"
#include "editor/TextQuery.h"

namespace qel_app {

// Files up to this size are read and decoded whole and kept while asked for again.
inline constexpr qint64 kWholeFileBytes = 4 * 1024 * 1024;
// Longer lines come as a window around their matches; never whole.
inline constexpr uint64_t kWholeLineBytes = 4096;
inline constexpr uint64_t kLineWindowContext = 1024;
// A window never grows past this, even around a long match.
inline constexpr uint64_t kLineWindowMaxBytes = 64 * 1024;

class SearchLineLoader : public QObject {
    Q_OBJECT

  public:
    explicit SearchLineLoader(QObject* parent = nullptr);
    ~SearchLineLoader() override;

    // GUI thread: a new epoch stops every window of the old one; an empty query gives no
    // highlights.
    void set_query(quint64 epoch, const editor::SearchQuery& query);
    // GUI thread, before queueing a window of this generation.
    void set_generation(quint64 generation) { generation_.store(generation); }

    // Loader thread.
    void load_window(quint64 epoch, quint64 generation, const QList<LineRequest>& requests);

    // How many times a large file's lines were read from disk (tests).
    int disk_reads() const { return disk_reads_; }

  signals:
    void linesLoaded(qulonglong epoch, QList<qel_app::LoadedLine> lines);

  private:
    struct OpenFile {
        QString path;
        qint64 size = -1;
        qint64 modified_ms = -1;
        bool known = false;
        bool large = false;
    };

    bool stale(quint64 epoch, quint64 generation) const;
    void open_file(const QString& path);
    const editor::TextQuery* current_query(quint64 epoch);
    // Texts (with their column in the line) for each entry of `lines`, read from disk.
    std::vector<std::optional<std::pair<std::string, uint64_t>>> read_requested_lines(
        const LineRequest& request);

    std::atomic<quint64> epoch_{0};
    std::atomic<quint64> generation_{0};
    std::mutex mutex_;
    editor::SearchQuery query_;
    std::unique_ptr<editor::TextQuery> compiled_;
    quint64 compiled_epoch_ = 0;
    OpenFile open_;
    std::string text_;
    std::vector<uint64_t> line_starts_;
    int disk_reads_ = 0;
};

// Matches of `query` in one line's UTF-8 bytes, as (start, length) in UTF-16 units.
QList<std::pair<int, int>> match_ranges_in_line(const editor::TextQuery& query,
                                                std::string_view line);
QList<std::pair<int, int>> query_match_ranges(const QString& line, const QString& pattern,
                                              bool match_case, bool whole_word, bool regex);
// Byte ranges of a line of `line.size()` bytes as UTF-16 (start, length): clamped to the line,
// empty ones dropped.
QList<std::pair<int, int>> utf16_ranges(std::string_view line,
                                        const std::vector<std::pair<uint64_t, uint64_t>>& ranges);
// Drops spaces and tabs before `column` from the start of `text`, moving `column` with them.
void trim_leading_blanks(QString& text, int& column);

// The byte window of a line longer than kWholeLineBytes shown for its matches.
std::pair<uint64_t, uint64_t> line_window(const QList<MatchRange>& ranges);

}  // namespace qel_app
