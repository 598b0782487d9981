/*
 * Decides how a recovery record goes back into the text tab and carries out the user's answer. A
 * record is decoded and checked, then either patched in at once or stored in pending_, which locks
 * the controller and shows a banner. Applying or opening beside first locates the hunks in the
 * present text, and a conflict leaves the recovery waiting. Both answers end in
 * discard_recovery(), which gives back the read-only state that set_pending() saved.
 */
#include "app/editor/EditorRecoveryRestore.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/editing/EditController.h"
#include "app/editor/EditorWidget.h"
#include "app/editor/RecoveryBanner.h"
#include "app/editor/RecoverySnapshot.h"
#include "app/view/TextView.h"

namespace qel_app {

namespace fs = std::filesystem;
using editor::encoding::TextEncoding;

namespace {

QString file_name_of(const fs::path& path) {
    return QString::fromStdWString(path.filename().wstring());
}

std::string text_of(const editor::Document& document) {
    return document.table().text(0, document.table().size());
}

}  // namespace

EditorRecoveryRestore::EditorRecoveryRestore(EditorWidget& tab) : tab_(tab) {}

void EditorRecoveryRestore::update_read_only() {
    const bool read_only = tab_.document()->read_only();
    if (pending_)
        read_only_before_ = read_only;
    else
        tab_.controller()->set_read_only(read_only);
}

int EditorRecoveryRestore::restore_from_recovery(const editor::recovery::Record& record,
                                                 std::optional<TextEncoding> encoding) {
    try {
        const std::optional<std::vector<editor::patch::Hunk>> decoded =
            editor::patch::decode(record.payload);
        const fs::path path(record.path);
        // Drops an earlier waiting recovery first, which also puts back its saved read-only state
        // before a new one can be saved.
        discard_recovery(false);
        const bool to_rich = record.kind == kTextIntoRichKind;
        // A base fingerprint without a path has no file to be compared with, so such a record
        // fails like an unknown kind or an undecodable payload.
        if ((record.kind != "text" && !to_rich) || !decoded || (path.empty() && record.base)) {
            mark_failed();
            return 5;
        }
        const std::vector<editor::patch::Hunk>& hunks = *decoded;
        const std::optional<TextEncoding> restore_encoding =
            editor::encoding::from_name(record.encoding);
        // Values 0 to 2 are cast to a line ending; from 3 up there is none, and the text keeps the
        // one it has.
        const std::optional<editor::EolKind> restore_eol =
            record.eol <= 2 ? std::optional(editor::EolKind(record.eol)) : std::nullopt;
        // These offsets fit the text the patch was made on. For another text the positions come
        // from locate().
        std::vector<uint64_t> recorded;
        for (const editor::patch::Hunk& hunk : hunks) recorded.push_back(hunk.offset);
        const QString title = file_name_of(path);

        std::error_code error;
        const fs::file_status status =
            path.empty() ? fs::file_status(fs::file_type::not_found) : fs::status(path, error);
        // A status that could not be read is not the same as not_found: it enters this branch and
        // fails instead of passing for a deleted file.
        if (!path.empty() && status.type() != fs::file_type::not_found) {
            if (error || status.type() != fs::file_type::regular) {
                mark_failed();
                return 5;
            }
            // A tab that already shows this file unmodified, in the requested encoding if one was
            // given, is not loaded again.
            const bool keep = tab_.document()->path() == path && !tab_.document()->is_modified() &&
                              (!encoding || *encoding == tab_.document()->encoding());
            if (!keep) {
                int loaded = tab_.load_file(path.wstring(), encoding);
                // Result 2 leads to a second try without a prescribed encoding; whatever else is
                // not 0 fails the restore.
                if (loaded == 2) loaded = tab_.load_file(path.wstring(), std::nullopt);
                if (loaded != 0) {
                    mark_failed();
                    return 5;
                }
            }
            // Blocks for up to two seconds. If the hash is still running after that, the test
            // below fails and the user is asked.
            tab_.wait_for_base_fingerprint(2000);
            const std::string current = text_of(*tab_.document());
            // Patching without asking takes both proofs: the file's fingerprint equals the
            // recorded base, and the hunks match the loaded text exactly.
            if (record.base && !tab_.base_fingerprint_computing() && tab_.base_fingerprint() &&
                *tab_.base_fingerprint() == *record.base &&
                editor::patch::applies_exactly(current, hunks)) {
                apply_patch(hunks, recorded, restore_eol, restore_encoding);
                return 0;
            }
            PendingRecovery pending{{}, restore_eol, restore_encoding, title, to_rich};
            if (record.base) {
                pending.hunks = hunks;
            } else {
                // Without a base the record holds a full text as a patch against nothing. It is
                // turned into one hunk that replaces the current text: with "abc" in the file and
                // "abcd" recorded, the old text is "abc" and the new text "abcd", at offset 0.
                if (!editor::patch::applies_exactly(std::string_view(), hunks)) {
                    mark_failed();
                    return 5;
                }
                editor::patch::Hunk whole;
                whole.offset = 0;
                whole.old_text = current;
                whole.new_text = editor::patch::apply(std::string_view(), hunks, recorded);
                pending.hunks = {std::move(whole)};
            }
            const editor::patch::Located located = editor::patch::locate(current, pending.hunks);
            // Counted before set_pending() takes the hunks away. With 3 hunks and 1 conflict the
            // banner is given 1 and 3, and the result is 2.
            const int total = int(pending.hunks.size());
            set_pending(std::move(pending));
            if (located.conflicts > 0) {
                tab_.recovery_banner()->show_partial(title, int(located.conflicts), total);
                return 2;
            }
            tab_.recovery_banner()->show_changed_since(title, true);
            return 1;
        }

        if (!record.base && !editor::patch::applies_exactly(std::string_view(), hunks)) {
            mark_failed();
            return 5;
        }
        // From here there is no file to load, so the recovery starts from an empty text, in UTF-8
        // when the recorded encoding name is unknown.
        tab_.document()->set_text(std::string(), restore_encoding.value_or(TextEncoding::Utf8));
        // Only a text that kept its file's own line breaks records CRs: so does this one.
        if (std::any_of(hunks.begin(), hunks.end(), [](const editor::patch::Hunk& hunk) {
                return hunk.new_text.find('\r') != std::string::npos;
            }))
            tab_.document()->keep_line_breaks();
        if (!path.empty()) {
            tab_.document()->set_path(path);
            tab_.document()->set_extension(load_extension(path));
            tab_.capture_base_fingerprint();
            tab_.record_disk_stat();
            tab_.watch_file();
            emit tab_.pathChanged();
        } else if (!record.title.empty()) {
            tab_.set_title(QString::fromStdString(record.title));
        }
        // Must come before set_pending(), which saves the controller's read-only state for after
        // the answer.
        update_read_only();
        if (record.base) {
            set_pending({hunks, restore_eol, restore_encoding, title, to_rich});
            tab_.recovery_banner()->show_target_deleted(title);
            return 3;
        }
        // The record is complete without its file, so its text waits as a single insertion into
        // the empty document.
        if (!path.empty()) {
            editor::patch::Hunk insert;
            insert.new_text = editor::patch::apply(std::string_view(), hunks, recorded);
            set_pending({{std::move(insert)}, restore_eol, restore_encoding, title, to_rich});
            tab_.recovery_banner()->show_missing_file(title);
            return 4;
        }
        // An untitled text has no file to disagree with and is restored at once. Its encoding was
        // already given to set_text().
        apply_patch(hunks, recorded, restore_eol, std::nullopt);
        return 0;
    } catch (const std::exception& e) {
        qWarning("EditorRecoveryRestore::restore_from_recovery failed: %s", e.what());
    } catch (...) {
        qWarning("EditorRecoveryRestore::restore_from_recovery failed: unknown exception");
    }
    mark_failed();
    return 5;
}

// Stores an empty recovery, so the tab stays read-only behind the failure banner until
// discard_recovery() releases it.
void EditorRecoveryRestore::mark_failed() {
    set_pending(PendingRecovery());
    tab_.recovery_banner()->show_failed();
}

void EditorRecoveryRestore::set_pending(PendingRecovery pending) {
    // Saved just for the first of several recoveries in a row: once one is waiting, the controller
    // reports the forced lock, and saving that would leave the tab read-only for good.
    if (!pending_) read_only_before_ = tab_.controller()->read_only();
    pending_ = std::move(pending);
    tab_.controller()->set_read_only(true);
    tab_.update_input_method();
    emit tab_.dirtyChanged(true);
}

std::optional<std::vector<uint64_t>> EditorRecoveryRestore::locate() {
    const editor::patch::Located located =
        editor::patch::locate(text_of(*tab_.document()), pending_->hunks);
    if (located.conflicts > 0) {
        tab_.recovery_banner()->show_partial(pending_->title, int(located.conflicts),
                                             int(pending_->hunks.size()));
        return std::nullopt;
    }
    return located.positions;
}

void EditorRecoveryRestore::apply_pending_recovery() {
    if (!pending_) return;
    const std::optional<std::vector<uint64_t>> positions = locate();
    if (!positions) return;
    // Moving the contents out leaves pending_ itself set, so discard_recovery() below still does
    // its cleanup.
    PendingRecovery pending = std::move(*pending_);
    // Editing is blocked while pending: unblock for the patch itself.
    tab_.controller()->set_read_only(read_only_before_);
    apply_patch(pending.hunks, *positions, pending.eol, pending.encoding);
    tab_.set_writes_rich(pending.to_rich);
    discard_recovery(false);
}

void EditorRecoveryRestore::apply_patch(const std::vector<editor::patch::Hunk>& hunks,
                                        const std::vector<uint64_t>& positions,
                                        std::optional<editor::EolKind> eol,
                                        std::optional<TextEncoding> encoding) {
    const uint64_t group = tab_.controller()->begin_undo_step();
    // Runs from the last hunk to the first, so that an edit does not shift the positions still to
    // come. With hunks at 10 and 40, inserting 5 bytes at 10 first would move the second to 45.
    // This relies on ascending positions, one per hunk; the shared group makes the edits one undo
    // step.
    for (size_t i = hunks.size(); i-- > 0;) {
        const editor::patch::Hunk& hunk = hunks[i];
        if (!hunk.old_text.empty())
            tab_.document()->erase(positions[i], hunk.old_text.size(), group);
        if (!hunk.new_text.empty()) tab_.document()->insert(positions[i], hunk.new_text, group);
    }
    if (encoding) tab_.document()->set_encoding(*encoding);
    if (eol) tab_.document()->set_eol(*eol);
    tab_.controller()->close_undo_group();
    tab_.view()->after_edit_refresh();
    emit tab_.dirtyChanged(tab_.is_dirty());
}

void EditorRecoveryRestore::open_recovered_beside() {
    if (!pending_) return;
    const std::optional<std::vector<uint64_t>> positions = locate();
    if (!positions) return;
    // The patch is applied to a copy, so the tab's own text stays as it is. The signal goes out
    // before the discard because the title is read from pending_.
    const std::string text =
        editor::patch::apply(text_of(*tab_.document()), pending_->hunks, *positions);
    emit tab_.openBesideRequested(QString::fromStdString(text),
                                  tr("%1 (recovered)").arg(pending_->title));
    discard_recovery(true);
}

void EditorRecoveryRestore::discard_recovery(bool emit_discarded) {
    // The banner is hidden even when nothing is waiting; the rest runs just for a waiting
    // recovery.
    tab_.recovery_banner()->hide();
    if (!pending_) return;
    pending_.reset();
    tab_.controller()->set_read_only(read_only_before_);
    tab_.update_input_method();
    if (emit_discarded) emit tab_.recoveryDiscarded();
    emit tab_.dirtyChanged(tab_.is_dirty());
}

}  // namespace qel_app
