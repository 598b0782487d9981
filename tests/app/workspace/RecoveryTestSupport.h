#pragma once

// A scripted document tab for the recovery keeper; TempHome gives each test its own
// application recovery folder.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <optional>
#include <string>

#include "app/workspace/RecoveryPaths.h"
#include "editor/recovery/RecoveryRecord.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app::test {

// The snapshot states are set by the test; the tab announces them as an editor tab would.
class FakeRecoveryTab : public BlankTab {
  public:
    bool supports_recovery() override { return true; }
    RecoverySnapshot recovery_snapshot() override {
        ++snapshots;
        return snapshot;
    }
    // Scripted fingerprint: ready after the wait, or still not there (a slow one).
    void wait_for_base_fingerprint(int ms) override {
        waited_ms = ms;
        if (!slow_fingerprint && snapshot.state == kSnapshotPending) {
            snapshot.state = kSnapshotDirty;
            snapshot.fingerprint = editor::recovery::Fingerprint{3, 4, 5};
        }
    }
    RecoverySnapshot recovery_snapshot_now() override {
        RecoverySnapshot now = snapshot;
        if (now.state == kSnapshotPending) {
            now.state = kSnapshotDirty;
            now.fingerprint.reset();
        }
        return now;
    }
    bool is_dirty() override { return snapshot.state == kSnapshotDirty; }

    // One edit: the unsaved text is `patch` from now on.
    void edit(const std::string& patch, SnapshotState state = kSnapshotDirty) {
        const bool was_dirty = snapshot.state == kSnapshotDirty;
        snapshot.state = state;
        snapshot.kind = "text";
        snapshot.path = "/w/doc.txt";
        snapshot.encoding_name = "UTF-8";
        snapshot.patch = patch;
        if (!was_dirty && state == kSnapshotDirty) emit dirtyChanged(true);
        emit contentChanged();
    }
    void become_clean() {
        snapshot.state = kSnapshotClean;
        snapshot.patch.clear();
        emit dirtyChanged(false);
    }

    RecoverySnapshot snapshot;
    int snapshots = 0;
    int waited_ms = -1;
    bool slow_fingerprint = false;
};

inline editor::recovery::RecordResult read_record_at(const QString& path) {
    return editor::recovery::read_record(
        std::filesystem::path(QFile::encodeName(path).toStdString()));
}

// The payload of the record at `path`, or nothing when it does not read.
inline std::optional<std::string> payload_at(const QString& path) {
    const auto result = read_record_at(path);
    if (result.status != editor::recovery::RecordStatus::ok) return std::nullopt;
    return result.record.payload;
}

}  // namespace qel_app::test
