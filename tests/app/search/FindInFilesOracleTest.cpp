// Find in files against ripgrep on real trees: every (path, line, column, length) of the
// worker's batches equals `rg --json` under the same rules, on the walked, table, overlay and
// index roads. Differences are accepted only in files of the kinds listed in `intended`.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cstdlib>
#include <set>

#include "app/search/FindInFilesWorker.h"
#include "app/search/RuleFileIo.h"
#include "editor/FolderScan.h"
#include "editor/cidx/Builder.h"
#include "editor/cidx/LoadedIndex.h"
#include "tests/app/search/RipgrepWithRules.h"
#include "tests/editor/OutsideTool.h"
#include "tests/editor/RipgrepMatches.h"
#include "tests/editor/TempDir.h"

namespace qel_app {
namespace {

using Match = std::tuple<std::string, uint64_t, uint64_t, uint64_t>;  // path, line, column, length
using Root = FindInFilesWorker::Root;

// The three booleans drive the worker and rg_flags drives ripgrep, and nothing derives one from
// the other. Each row must therefore say the same thing twice: match_case true with regex false
// pairs with "-s -F", and a whole-word query needs "-w" as well.
struct Query {
    const char* text;
    bool match_case;
    bool whole_word;
    bool regex;
    const char* rg_flags;
};

// Both sides take their exclusions from this list: rules() hands it to the worker's rules, and
// Oracle writes it to the ignore file given to ripgrep. A change here moves both together.
std::vector<std::string> factory_lines() {
    std::vector<std::string> out;
    for (const QString& line : factory_exclude_lines()) out.push_back(line.toStdString());
    return out;
}

std::shared_ptr<const editor::RootRules> rules() {
    editor::RootRules::Inputs inputs;
    inputs.exclude_lines = factory_lines();
    inputs.use_gitignore = true;
    inputs.case_insensitive = true;
    return std::make_shared<const editor::RootRules>(std::move(inputs));
}

// Returns nullopt when the ripgrep run gives no result, which check() treats as a failure. An
// empty set is a valid answer meaning no matches.
std::optional<std::set<Match>> rg_matches(const std::string& root, const Query& q,
                                          const std::filesystem::path& ignore_file) {
    const auto lines = test::rg_with_rules(root, ignore_file.string(), q.rg_flags, q.text);
    if (!lines) return std::nullopt;
    std::set<Match> out;
    for (const test::RgLine& l : *lines)
        for (const auto& [start, end] : l.submatches)
            out.emplace(l.path, uint64_t(l.line), start, end - start);
    return out;
}

// Why a file may be searched differently: ripgrep does not follow symbolic links without -L,
// reads bytes and stops at a NUL anywhere, splits lines on LF only, and takes \w and word bounds
// in Unicode; the core lists links to files, decodes the file's encoding, judges binary by the
// first 8 KiB, and ends lines at CR, LF and CRLF.
std::string intended(const std::string& path) {
    // The first reason found wins, so the order matters. The link test comes before the file is
    // read, and "non-ASCII" comes last because check() does not accept it for every query.
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) return "symbolic link";
    const std::string bytes = editor::test::read_all(path);
    if (bytes.find('\0') != std::string::npos) return "NUL";
    // CRLF passes, but a CR followed by anything else counts, as does a CR that is the last byte.
    // In "a\r\r\n" the first CR is the lone one.
    for (size_t at = bytes.find('\r'); at != std::string::npos; at = bytes.find('\r', at + 1))
        if (at + 1 >= bytes.size() || bytes[at + 1] != '\n') return "lone CR";
    // Malformed UTF-8 also contains bytes of 0x80 and above, so this test has to precede the next
    // one. Otherwise such a file would be labelled "non-ASCII", and plain queries would no longer
    // accept its differences.
    if (!editor::is_well_formed_utf8(bytes)) return "not UTF-8";
    for (unsigned char c : bytes)
        if (c >= 0x80) return "non-ASCII";
    return "";
}

// Holds one root and everything needed to search it by each road. The table and the index are made
// on first use and kept, so later queries reuse them, while ripgrep and the worker run afresh for
// each comparison.
class Oracle {
  public:
    explicit Oracle(std::string root) : root_(std::move(root)), worker_(plugins_) {
        ignore_ = dir_.write("excludes.gitignore", [] {
            std::string text;
            for (const auto& line : factory_lines()) text += line + "\n";
            return text;
        }());
        rules_ = rules();
    }

    std::shared_ptr<const editor::FileTable> table() {
        // The overlay names folders by their number in this table and the index is built from it,
        // so the roads have to share this one object and not scan again.
        if (!table_) {
            editor::ScanResult r = editor::scan_root(root_, *rules_, nullptr, 0, nullptr, nullptr);
            EXPECT_EQ(r.status, editor::ScanStatus::kDone) << r.message;
            table_ = std::make_shared<const editor::FileTable>(std::move(*r.table));
        }
        return table_;
    }

    // Every seventh folder listed again into an overlay, as a reconcile would after changes.
    std::shared_ptr<const editor::FileTableOverlay> overlay() {
        const auto& t = *table();
        std::vector<uint32_t> removed;
        std::vector<editor::FileTableOverlay::Folder> folders;
        size_t rows = 0;
        // Takes folders 0, 7, 14 and so on. Each is both marked as removed from the table and
        // supplied again with the same rows, so the overlay should yield the same matches as the
        // plain table.
        for (uint32_t f = 0; f < t.folder_count(); f += 7) {
            removed.push_back(f);
            editor::FileTableOverlay::Folder folder{t.folder_paths[f], {}};
            // A folder's rows run from its own first file up to that of the next folder. With
            // starts 0, 3, 3, 8, folder 0 owns rows 0 to 2 and folder 1 is empty, giving an
            // overlay folder without rows.
            for (uint64_t r = t.folder_first_file[f]; r < t.folder_first_file[f + 1]; ++r)
                folder.rows.push_back(
                    {std::string(t.name(r)), t.columns.file_size[r], t.columns.file_mtime[r]});
            rows += folder.rows.size();
            folders.push_back(std::move(folder));
        }
        // Folder numbers need not follow path order, hence the sort. It can run after the rows are
        // counted because all verdicts are the same "unknown", so none has to move with its row.
        std::sort(folders.begin(), folders.end(),
                  [](const auto& a, const auto& b) { return a.path < b.path; });
        return std::make_shared<const editor::FileTableOverlay>(
            std::move(removed), std::move(folders),
            std::vector<editor::FileVerdict>(rows, editor::FileVerdict::kVerdictUnknown));
    }

    std::shared_ptr<const editor::cidx::SearchIndex> index() {
        if (!index_) {
            // The same identity goes into the build and into the load, so the index read back is
            // asked for under the terms it was written with.
            const editor::cidx::IndexIdentity identity{"oracle", 1, 4 * 1024 * 1024};
            editor::cidx::BuildSettings settings;
            settings.index_dir = dir_.path() / "index";
            settings.identity = identity;
            settings.disk_reserve = 0;
            const auto built =
                editor::cidx::build(editor::TableSnapshot{table(), nullptr}, settings);
            EXPECT_EQ(built.outcome, editor::cidx::BuildOutcome::finished);
            auto loaded = editor::cidx::load_index(settings.index_dir, identity);
            EXPECT_TRUE(loaded.usable);
            index_ = std::make_shared<const editor::cidx::SearchIndex>(std::move(loaded));
        }
        return index_;
    }

    // Runs one search and gathers its batches into a set. `total` is written only if a progress
    // signal arrived, so the caller should initialise it.
    std::set<Match> worker_matches(const Root& root, const Query& q, qlonglong* total = nullptr) {
        std::set<Match> out;
        QSignalSpy progress(&worker_, &FindInFilesWorker::scanProgress);
        auto c = QObject::connect(
            &worker_, &FindInFilesWorker::filesMatched,
            [&](qulonglong, const QList<MatchedFile>& files) {
                for (const MatchedFile& f : files) {
                    qsizetype k = 0;
                    for (qsizetype i = 0; i < f.lines.size(); ++i)
                        for (int n = 0; n < f.line_match_counts[i]; ++n, ++k)
                            out.emplace(f.path.toStdString(), uint64_t(f.lines[i]),
                                        uint64_t(f.ranges[k].column), uint64_t(f.ranges[k].length));
                }
            });
        // Each search gets a new number, announced as the wanted one before start() receives the
        // same value.
        worker_.set_wanted_epoch(++epoch_);
        worker_.start(
            {root},
            make_search_query(QString::fromUtf8(q.text), q.match_case, q.whole_word, q.regex),
            epoch_);
        // The lambda writes to the local `out` while the worker outlives this call, so the
        // connection must end here. Only batches delivered before start() returns are counted.
        QObject::disconnect(c);
        if (total && !progress.isEmpty()) *total = progress.first()[2].toLongLong();
        return out;
    }

    // Needs a root with a table, so it cannot take the plain result of walked().
    static qlonglong rows_of(const Root& root) {
        return qlonglong(root.table->file_count());  // the test's overlays re-list, never add
    }

    // Sets rules but no table. The other roads begin with this root and add a table, then an
    // overlay or an index.
    Root walked() const {
        Root r(QString::fromStdString(root_));
        r.rules = rules_;
        return r;
    }

    // Compares with ripgrep and returns the number of matches.
    size_t check(const Root& root, const Query& q, const char* road) {
        const auto theirs = rg_matches(root_, q, ignore_);
        EXPECT_TRUE(theirs.has_value());
        if (!theirs) return 0;
        const auto ours = worker_matches(root, q);
        // Bit 1 marks a match only the worker found and bit 2 one only ripgrep found. If both find
        // a match at the same place but with lengths 4 and 5, the file gets 3 and is reported as
        // "both".
        std::map<std::string, int> files;  // differing file, side
        for (const Match& m : ours)
            if (!theirs->count(m)) files[std::get<0>(m)] |= 1;
        for (const Match& m : *theirs)
            if (!ours.count(m)) files[std::get<0>(m)] |= 2;
        std::map<std::string, int> kinds;
        int unexplained = 0;
        for (const auto& [path, side] : files) {
            std::string why = intended(path);
            // Non-ASCII text excuses a difference only where word bounds or character classes can
            // matter. A plain text query must agree in those files too.
            if (why == "non-ASCII" && !q.whole_word && !q.regex) why.clear();
            if (why.empty()) {
                // Only the first five files are named, but the count goes on. Twelve unexplained
                // files give five messages and a final comparison of 12 with 0.
                if (++unexplained <= 5)
                    ADD_FAILURE() << road << " '" << q.text << "': " << path << " differs ("
                                  << (side == 1   ? "only ours"
                                      : side == 2 ? "only rg"
                                                  : "both")
                                  << ")";
            } else {
                ++kinds[why];
            }
        }
        std::string summary;
        for (const auto& [why, n] : kinds) summary += " " + why + ": " + std::to_string(n);
        std::cout << "[oracle] " << root_ << " " << road << " '" << q.text << "' ours "
                  << ours.size() << " rg " << theirs->size()
                  << " intended differences:" << (summary.empty() ? " none" : summary) << "\n";
        EXPECT_EQ(unexplained, 0);
        return ours.size();
    }

    // `roads_for` counts from the front of the list, so the order of queries matters. With four
    // queries and a value of 2, the first two take all roads and the last two only the walked one.
    void check_all_roads(const std::vector<Query>& queries, size_t roads_for) {
        for (size_t i = 0; i < queries.size(); ++i) {
            const Query& q = queries[i];
            check(walked(), q, "walked");
            if (i >= roads_for) continue;
            Root t = walked();
            t.table = table();
            check(t, q, "table");
            t.overlay = overlay();
            check(t, q, "overlay");
            // Starts from a fresh root so that the overlay set on `t` does not carry over to the
            // index road.
            Root x = walked();
            x.table = table();
            x.index = index();
            check(x, q, "index");
            // The index narrowed the rows searched (never for a regular expression).
            qlonglong total = 0;
            // Searches a second time, because check() does not ask for the total.
            worker_matches(x, q, &total);
            if (q.regex)
                EXPECT_EQ(total, rows_of(t));
            else
                EXPECT_LE(total, rows_of(t));
        }
    }

  private:
    std::string root_;
    // Members are built in this order: worker_ is constructed from plugins_, so plugins_ has to
    // stay above it. Destruction runs in reverse, which releases index_ before dir_, the directory
    // its files were written to.
    editor::PluginManager plugins_;
    FindInFilesWorker worker_;
    editor::test::TempDir dir_;
    std::filesystem::path ignore_;
    std::shared_ptr<const editor::RootRules> rules_;
    std::shared_ptr<const editor::FileTable> table_;
    std::shared_ptr<const editor::cidx::SearchIndex> index_;
    quint64 epoch_ = 0;
};

TEST(FindInFilesOracle, UsrIncludeAgreesWithRipgrep) {
    if (!editor::test::have_tool("rg")) GTEST_SKIP() << "ripgrep is not installed";
    if (!std::filesystem::is_directory("/usr/include")) GTEST_SKIP() << "no /usr/include";
    Oracle oracle("/usr/include");
    oracle.check_all_roads({{"__GLIBC_USE_DEPRECATED_GETS", true, false, false, "-s -F"},
                            {"uint", false, false, false, "-i -F"},
                            {"size_t", true, true, false, "-s -w -F"},
                            {"__attribute__ \\(\\([a-z_]+", true, false, true, "-s"}},
                           2);
}

TEST(FindInFilesOracle, LinuxSourceAgreesWithRipgrep) {
    if (!editor::test::have_tool("rg")) GTEST_SKIP() << "ripgrep is not installed";
    const std::filesystem::path tree =
        std::filesystem::path(QEL_TEST_DATA_CACHE) / "linux-source-6.1/tree/linux-source-6.1";
    if (!std::filesystem::is_directory(tree)) {
        // When test data is required, a missing tree fails the test. Otherwise it is only skipped.
        if (editor::test::need_data()) FAIL() << "run scripts/fetch-test-data.sh: " << tree;
        GTEST_SKIP() << "run scripts/fetch-test-data.sh for " << tree;
    }
    // The Debian tree's top ".gitignore" ignores everything at its top level ("/*"), so the whole
    // tree finds nothing on either side: its folders are searched as roots of their own.
    for (const char* folder : {"include", "fs"}) {
        // A separate Oracle for each folder gives each its own table, index and temporary
        // directory.
        Oracle oracle((tree / folder).string());
        oracle.check_all_roads({{"d_splice_alias", true, false, false, "-s -F"},
                                {"mutex", false, false, false, "-i -F"},
                                {"lock", true, true, false, "-s -w -F"},
                                {"spin_lock_irq[a-z]*\\(", true, false, true, "-s"}},
                               2);
    }
}

}  // namespace
}  // namespace qel_app
