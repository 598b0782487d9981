#pragma once

// Feeds the recovery keeper from the text tab: tells it when the text changed, and makes the
// snapshot it writes, a patch of the unsaved edits against the text as last loaded or saved.
// The patch applies to the file only while the file is what it was, so the feed hashes the
// file on the pool after each load and save and offers that fingerprint as the patch's base.

#include <QFuture>
#include <QObject>

#include <cstdint>
#include <optional>

#include "app/editor/EditorDiskWatch.h"
#include "app/editor/RecoverySnapshot.h"
#include "editor/Document.h"
#include "editor/recovery/RecoveryFingerprint.h"

namespace qel_app {

class EditorWidget;

class EditorRecoveryFeed : public QObject {
    Q_OBJECT

  public:
    // A recovery patch above this is not written.
    static constexpr uint64_t kMaxRecoveryPatchBytes = 67'108'864;
    static constexpr uint64_t kPatchContext = 64;

    EditorRecoveryFeed(EditorWidget& tab, const EditorDiskWatch& disk);
    ~EditorRecoveryFeed() override;

    // Pending while the base is hashed and `wait` is set; without `wait` no base is offered.
    RecoverySnapshot make_recovery_snapshot(bool wait);
    void capture_base_fingerprint();
    void wait_for_base_fingerprint(int ms);
    // Hears the tab's current document (once per document).
    void attach();
    void detach();
    // A save wrote the text: a later patch too large is told again.
    void saved() { paused_told_ = false; }

    const std::optional<editor::recovery::Fingerprint>& base_fingerprint() const {
        return base_fingerprint_;
    }
    bool base_fingerprint_computing() const { return computing_; }

  private:
    void finish_fingerprint(std::optional<editor::recovery::Fingerprint> result);

    EditorWidget& tab_;
    const EditorDiskWatch& disk_;
    editor::Document::Subscription subscription_;
    QFuture<std::optional<editor::recovery::Fingerprint>> future_;
    std::optional<editor::recovery::Fingerprint> base_fingerprint_;
    // The file's size and time when the hash started: a file that changed meanwhile proves nothing.
    DiskStat stat_;
    bool computing_ = false;
    uint64_t generation_ = 0;
    bool paused_told_ = false;
};

}  // namespace qel_app
