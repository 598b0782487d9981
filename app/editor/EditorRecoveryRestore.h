#pragma once

// Brings the edits of the last session back into the text tab: from a recovery record, straight
// onto the file when it is still the one the edits were made on, else held read-only behind the
// recovery banner until the user applies them, opens them beside, or discards them.

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "editor/Encoding.h"
#include "editor/LineEndings.h"
#include "editor/recovery/Patch.h"
#include "editor/recovery/RecoveryRecord.h"

namespace qel_app {

class EditorWidget;

// Edits of the last session waiting for the user's answer on the recovery banner.
struct PendingRecovery {
    std::vector<editor::patch::Hunk> hunks;
    std::optional<editor::EolKind> eol;
    std::optional<editor::encoding::TextEncoding> encoding;
    QString title;
    bool to_rich = false;  // the text was saved as a rich document: saves convert it again
};

class EditorRecoveryRestore : public QObject {
    Q_OBJECT

  public:
    explicit EditorRecoveryRestore(EditorWidget& tab);

    // 0 restored, 1 to 4 pending on the banner, 5 failed.
    int restore_from_recovery(const editor::recovery::Record& record,
                              std::optional<editor::encoding::TextEncoding> encoding);
    void discard_recovery(bool emit_discarded);
    void open_recovered_beside();
    void apply_pending_recovery();
    bool pending() const { return pending_.has_value(); }
    // The document's own read-only state; while edits wait it is kept for after the answer.
    void update_read_only();

  private:
    void set_pending(PendingRecovery pending);
    void mark_failed();
    // The positions of the pending hunks in the text; none, and the banner says so, on conflicts.
    std::optional<std::vector<uint64_t>> locate();
    void apply_patch(const std::vector<editor::patch::Hunk>& hunks,
                     const std::vector<uint64_t>& positions, std::optional<editor::EolKind> eol,
                     std::optional<editor::encoding::TextEncoding> encoding);

    EditorWidget& tab_;
    std::optional<PendingRecovery> pending_;
    bool read_only_before_ = false;
};

}  // namespace qel_app
