/*
 * Serves settings with built-in defaults and spares the file when one key changes rapidly. A first
 * write goes straight to QSettings; another write of that key on the application thread within
 * hold_ms_ stays in held_ until a flush, which comes from a timer, at quit or with the next direct
 * write. value() looks in held_ first, so readers see the newest value either way. mutex_ guards
 * the held values, their file and the write times, and changed() is emitted after it is released.
 */
#include "app/frame/SettingsStore.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThread>
#include <QTimer>

namespace qel_app {

namespace {

// Same types compare directly; otherwise the current value is converted to the new value's type
// first. INI settings read back as text, so this is what makes "true" equal bool true.
bool values_equal(const QVariant& current, const QVariant& wanted) {
    const QMetaType a = current.metaType();
    const QMetaType b = wanted.metaType();
    if (a == b || (a.isValid() && b.isValid() && a.id() == b.id())) return current == wanted;
    // Only the stored side is converted: the text 11 equals the number 11, while text that cannot
    // become a number counts as different.
    QVariant converted = current;
    return converted.convert(b) && converted == wanted;
}

}  // namespace

SettingsStore& SettingsStore::instance() {
    static SettingsStore store;
    return store;
}

SettingsStore::SettingsStore() : defaults_(defaults()) {
    // written_at_ stores readings of this clock, which mean something only once it runs.
    clock_.start();
}

SettingsStore::~SettingsStore() = default;

QHash<QString, QVariant> SettingsStore::defaults() {
    const auto text = [](const char* s) { return QVariant(QString::fromUtf8(s)); };
    // These apply when a key is not stored; a key missing here as well reads as an invalid
    // QVariant, which toInt() turns into 0.
    return {
        {"settings/appearance/density", text("comfortable")},
        {"settings/appearance/accent", text("#4c8dff")},
        {"settings/appearance/language", text("en")},
        {"settings/font/editorFamily", text("Menlo, Consolas, monospace")},
        {"settings/font/editorSize", 11},
        {"settings/font/editorLineHeight", 1.5},
        {"settings/font/uiFamily", text("system-ui")},
        {"settings/font/uiSize", 13},
        {"settings/font/panelFamily", text("system-ui")},
        {"settings/font/panelSize", 12},
        {"settings/editor/lineNumbers", true},
        {"settings/editor/currentLine", true},
        {"settings/editor/wordWrap", false},
        {"settings/editor/whitespace", text("selection")},
        {"settings/editor/wrapIndent", text("none")},
        {"settings/editor/foldMarkers", true},
        {"settings/editor/caretWidth", 2},
        {"settings/editor/eolMarkers", false},
        {"settings/editor/ligatures", true},
        {"settings/editor/cellGrid", true},
        {"settings/indent/autoDetect", true},
        {"settings/indent/type", text("spaces")},
        {"settings/indent/width", 4},
        {"settings/indent/autoIndent", true},
        {"settings/file/encoding", text("utf-8")},
        {"settings/file/eol", text("lf")},
        {"settings/file/bigFileMiB", 16},
        {"settings/session/restoreTabs", true},
        {"settings/session/keepUnsaved", true},
        {"settings/file/recentFilesMax", 5},
        {"settings/file/indexCache", true},
        {"settings/file/docCacheLimitMb", 256},
        {"settings/file/freeDocCacheLimitMb", 256},
        {"settings/file/freeTableCacheLimitMb", 64},
        {"settings/file/docCacheMinLines", 20000},
        {"settings/file/watchExternalChanges", true},
        {"settings/autosave/enabled", false},
        {"settings/autosave/intervalSec", 30},
        {"settings/search/caseSensitive", false},
        {"settings/search/wholeWord", false},
        {"settings/search/regex", false},
        {"settings/search/wrap", true},
        {"settings/search/highlight", true},
        {"settings/search/persistHistory", false},
        {"settings/search/autoScope", false},
        {"settings/search/useGitignore", true},
        {"settings/search/showFragment", false},
        {"settings/search/autoDefenderExclude", false},
        {"settings/reading/pageWidth", 680},
        {"settings/reading/zoomPct", 100},
        {"settings/reading/colorPreset", text("theme")},
        {"settings/lsp/enabled", false},
        {"settings/lsp/clangdPath", text("clangd")},
        {"settings/updates/auto", true},
        {"settings/updates/interval", text("week")},
    };
}

QVariant SettingsStore::value(const QString& key) const {
    const QSettings settings;
    {
        const QMutexLocker lock(&mutex_);
        // Held values belong to file_; if the default QSettings now points elsewhere, they do not
        // apply.
        if (!held_.isEmpty() && settings.fileName() == file_) {
            const auto held = held_.constFind(key);
            if (held != held_.constEnd()) return held.value();
        }
    }
    return settings.value(key, defaults_.value(key));
}

void SettingsStore::set_value(const QString& key, const QVariant& value) {
    {
        QSettings settings;
        const QMutexLocker lock(&mutex_);
        // Has to come before held_ is read, so values for a former file are not taken for this
        // one's.
        follow_file(settings);
        const auto held = held_.constFind(key);
        const QVariant current =
            held != held_.constEnd() ? held.value() : settings.value(key, defaults_.value(key));
        // Setting an unstored key to its default also ends here: the key stays unstored and no
        // signal goes out.
        if (values_equal(current, value)) return;
        const QCoreApplication* app = QCoreApplication::instance();
        const auto written = written_at_.constFind(key);
        // With hold_ms_ at 200, a write at 0 ms goes through, one at 150 ms is held, and one at
        // 250 ms goes through if no flush came between. Off the application thread a write goes
        // through at once.
        if (app != nullptr && QThread::currentThread() == app->thread() &&
            written != written_at_.constEnd() && clock_.elapsed() - written.value() < hold_ms_) {
            held_.insert(key, value);
            schedule_flush();
        } else {
            // Held values go first: one may be an older value of this key and must not overwrite
            // the new one.
            write_held(settings);
            settings.setValue(key, value);
            written_at_.insert(key, clock_.elapsed());
        }
    }
    emit changed(key);
}

void SettingsStore::reset(const QString& key) {
    {
        QSettings settings;
        bool was_held = false;
        {
            const QMutexLocker lock(&mutex_);
            follow_file(settings);
            // Dropped here, or a later flush would bring the value back.
            was_held = held_.remove(key);
        }
        if (!settings.contains(key)) {
            if (!was_held) return;
        } else {
            settings.remove(key);
        }
    }
    emit changed(key);
}

void SettingsStore::flush() {
    const QMutexLocker lock(&mutex_);
    // Cleared even when nothing is held, so the next held write can start a new timer.
    flush_due_ = false;
    if (held_.isEmpty()) return;
    // Opens the recorded file and not the default one, which may have changed since the values
    // were held.
    QSettings settings(file_, format_);
    write_held(settings);
}

void SettingsStore::set_timing(int hold_ms, int flush_ms) {
    const QMutexLocker lock(&mutex_);
    hold_ms_ = hold_ms;
    flush_ms_ = flush_ms;
}

// Call with mutex_ locked. Values held for the previous file are written there before switching;
// the first call finds nothing held and just records the name.
void SettingsStore::follow_file(const QSettings& settings) {
    const QString name = settings.fileName();
    if (name == file_) return;
    if (!held_.isEmpty()) {
        QSettings previous(file_, format_);
        write_held(previous);
    }
    // Write times of the old file must not hold back the first write to the new one.
    written_at_.clear();
    file_ = name;
    format_ = settings.format();
}

void SettingsStore::write_held(QSettings& settings) {
    const qint64 now = clock_.elapsed();
    for (auto it = held_.constBegin(); it != held_.constEnd(); ++it) {
        settings.setValue(it.key(), it.value());
        // The fresh time means that a key still changing after a flush is held again at its next
        // quick write.
        written_at_.insert(it.key(), now);
    }
    held_.clear();
}

// Call with mutex_ locked and on the application thread; set_value() has checked that an
// application exists.
void SettingsStore::schedule_flush() {
    QCoreApplication* app = QCoreApplication::instance();
    // At quit the timer may not fire any more, so held values are also written from aboutToQuit,
    // connected once.
    if (!quit_connected_) {
        quit_connected_ = true;
        connect(
            app, &QCoreApplication::aboutToQuit, app, [this] { flush(); }, Qt::DirectConnection);
    }
    if (flush_due_) return;
    flush_due_ = true;
    // Not restarted by later writes, so a long drag still reaches the file every kHoldMs.
    QTimer::singleShot(flush_ms_, app, [this] { flush(); });
}

}  // namespace qel_app
