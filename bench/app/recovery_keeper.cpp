// The recovery keeper and the crash guard:
//   1. recovery records of 1 KiB, 1 MiB and 64 MiB patches written by the core's record writer,
//      against dd bs=1M conv=fsync of the same bytes (goal: within 1.5x);
//   2. GUI-thread time of one keeper timer step apart from the tab's snapshot (budget 0.2 ms);
//   3. setting and clearing the pending-open marker in a settings file of 2,000 keys, two syncs
//      per open (budget 5 ms).
// Each figure is the median of several runs.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../BenchSupport.h"
#include "AppBenchSupport.h"
#include "app/editor/DocumentTab.h"
#include "app/workspace/PendingOpenGuard.h"
#include "app/workspace/RecoveryKeeper.h"
#include "editor/recovery/RecoveryRecord.h"

namespace {

// Takes the place of an open document for the keeper: the benchmark fills `snapshot` from outside,
// so it sets the patch size, and the tab's own share of a timer step shrinks to one struct copy.
// The tab claims unsaved changes at all times and has no path, and both save calls report failure,
// so its state stays the same from one step to the next.
class BenchTab : public qel_app::DocumentTab {
  public:
    // Returned by value, so the whole patch is copied on a call. timer_step times this same copy
    // alone and subtracts it from the full step.
    qel_app::RecoverySnapshot recovery_snapshot() override { return snapshot; }
    bool is_dirty() override { return true; }
    bool is_untitled() override { return true; }
    std::wstring path() override { return {}; }
    bool save() override { return false; }
    bool save_as(const std::wstring&) override { return false; }
    void undo() override {}
    void redo() override {}
    void cut() override {}
    void copy() override {}
    void paste() override {}
    void select_all() override {}

    qel_app::RecoverySnapshot snapshot;
};

// Takes its own copy, so the caller's order is kept. The list must not be empty, as index 0 would
// already be past the end; with 15 values the result is the one at index 7.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void record_writes(const std::filesystem::path& dir) {
    // Without dd, `theirs` stays empty and must not reach median, hence the test of `dd` again
    // further down.
    const bool dd = bench::have_tool("dd");
    for (const uint64_t size : {uint64_t(1) << 10, uint64_t(1) << 20, uint64_t(64) << 20}) {
        editor::recovery::Record record;
        record.kind = "text";
        record.payload.assign(size, 'x');
        // Puts a letter at each 61st byte so the payload is not one run of 'x': index 0 gives 'a',
        // 61 gives 'j' (61 % 26 = 9), 122 gives 's'.
        for (uint64_t i = 0; i < size; i += 61) record.payload[i] = char('a' + i % 26);
        // dd writes the very bytes of the record.
        const std::filesystem::path bytes = dir / "record.bin";
        {
            // The inner scope closes the stream, which flushes it, before dd reads the file.
            std::ofstream out(bytes, std::ios::binary);
            const std::string encoded = editor::recovery::encode_record(record);
            out.write(encoded.data(), std::streamsize(encoded.size()));
        }
        // In the same folder as dd.out, so both writers work on the same file system. The name is
        // reused by the runs, so after the first one both sides find their output file already
        // there.
        const std::filesystem::path target = dir / "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.qelrec";
        const std::string dd_command = "dd if=" + bytes.string() +
                                       " of=" + (dir / "dd.out").string() +
                                       " bs=1M conv=fsync status=none";
        // Only the 64 MiB record gets 5 runs; 1 MiB is not above the limit and gets 15 like 1 KiB.
        // Both counts are odd, so the median is a measured run.
        const int runs = size > (1u << 20) ? 5 : 15;
        std::vector<double> ours;
        std::vector<double> theirs;
        std::vector<double> encode;
        for (int r = 0; r < runs; ++r) {
            // Encoding is timed alone, to show how much of a write is spent before the disk is
            // involved. Testing the result keeps the call from being optimised away.
            encode.push_back(bench::seconds_of([&] {
                const std::string bytes = editor::recovery::encode_record(record);
                if (bytes.empty()) std::abort();
            }));
            ours.push_back(
                bench::seconds_of([&] { editor::recovery::write_record(target, record); }));
            // dd runs in the same loop as our write, so a slow spell of the machine tends to touch
            // both lists.
            if (dd) theirs.push_back(bench::seconds_of_command(dd_command));
        }
        const std::string what = "record write " + std::to_string(size >> 10) + " KiB";
        const double o = median(ours);
        // -1 marks a missing dd; it prints as -1000.000 ms with a ratio of 0.00.
        const double t = dd ? median(theirs) : -1;
        std::printf("%-32s qel %9.3f ms   dd conv=fsync %9.3f ms   ratio %.2f (goal <= 1.5)\n",
                    what.c_str(), o * 1e3, t * 1e3, t > 0 ? o / t : 0.0);
        std::printf("  of which encoding (copy and checksum) %9.3f ms\n", median(encode) * 1e3);
    }
}

void timer_step() {
    qel_app::RecoveryKeeper keeper([](qel_app::DocumentTab*) { return QString(); },
                                   [](const QString&) { return true; }, nullptr);
    BenchTab tab;
    tab.snapshot.state = qel_app::kSnapshotDirty;
    tab.snapshot.kind = "text";
    tab.snapshot.encoding_name = "UTF-8";
    keeper.track(&tab);
    for (const size_t patch : {size_t(1) << 10, size_t(1) << 20}) {
        // Only the patch changes between the two sizes; the keeper goes on tracking the same tab.
        tab.snapshot.patch.assign(patch, 'p');
        std::vector<double> step_us;
        std::vector<double> snapshot_us;
        for (int i = 0; i < 201; ++i) {
            QElapsedTimer t;
            t.start();
            keeper.on_timer(&tab);
            step_us.push_back(double(t.nsecsElapsed()) / 1000.0);
            // Pending writes are finished before the clock restarts, so they disturb neither the
            // snapshot timing nor the next step.
            keeper.wait_for_writes();
            t.restart();
            const qel_app::RecoverySnapshot copy = tab.recovery_snapshot();
            snapshot_us.push_back(double(t.nsecsElapsed()) / 1000.0);
        }
        // A difference of two medians, in microseconds: a step of 130 and a snapshot of 90 leave
        // 40. Noise can turn it negative, so the report cuts it off at 0.
        const double apart = median(step_us) - median(snapshot_us);
        const std::string what =
            "timer step apart from snapshot, " + std::to_string(patch >> 10) + " KiB patch";
        qel_bench::report_budget(what.c_str(), std::max(apart, 0.0), 200.0);
    }
    // `tab` is declared after `keeper` and so destroyed before it; untracking here keeps the
    // keeper from outliving a tab it still tracks.
    keeper.untrack(&tab, true);
    keeper.wait_for_writes();
}

void pending_open() {
    QSettings settings;
    for (int i = 0; i < 2000; ++i)
        settings.setValue(QStringLiteral("bench/key%1").arg(i), QStringLiteral("value %1").arg(i));
    // Writes the 2,000 keys out now, so that their cost does not land in the first timed guard.
    settings.sync();
    // The guard is built and destroyed within one call, so the figure covers setting the marker as
    // well as clearing it.
    const double us = qel_bench::median_us(
        9, 20, [] { qel_app::PendingOpenGuard guard(QStringLiteral("/w/some/file.txt")); });
    qel_bench::report_budget("pending-open set and clear, 2,000 keys", us, 5000.0);
    // The same file written twice with fdatasync each time: the disk's part of the figure.
    const QString file = settings.fileName();
    // The copy lands beside the settings file, on the same disk as the syncs it is compared with.
    const std::string dd_twice = "dd if=" + file.toStdString() + " of=" + file.toStdString() +
                                 ".copy conv=fdatasync status=none";
    std::vector<double> syncs;
    for (int i = 0; i < 9; ++i)
        syncs.push_back(bench::seconds_of_command(dd_twice) + bench::seconds_of_command(dd_twice));
    std::printf("  two dd conv=fdatasync of the same %lld-byte file %9.1f us\n",
                static_cast<long long>(QFileInfo(file).size()), median(syncs) * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    // Both helpers come before QApplication, which chooses its platform plug-in while it is being
    // constructed.
    qel_bench::OffscreenRuntime runtime;
    qel_bench::PrivateSettings settings;
    qputenv("HOME", settings.path().toLocal8Bit());  // the keeper's records go there
    QApplication app(argc, argv);
    // The default QSettings constructor in pending_open finds its file by these two names, so they
    // are set before it runs.
    QApplication::setOrganizationName(QStringLiteral("Brenx"));
    QApplication::setApplicationName(QStringLiteral("Qel"));
    std::printf("machine shared with other builds: figures are noisy\n");
    bench::ScratchDir dir;
    record_writes(dir.path());
    timer_step();
    pending_open();
    return 0;
}
