#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace qel_app {

// The one gateway to the user's preferences under "settings/...": every value is read from a fresh
// QSettings on each call (so a write by anyone else is seen at once) and falls back to a built-in
// default. Every change made through the store is announced with changed(key).
//
// A key written to the file less than kHoldMs ago is held in memory instead (a slider dragged, a
// stepper clicked fast): rewriting and syncing the file per step costs more than the step. The
// store's own reads see a held value at once; the file gets it from flush(), which runs kHoldMs
// after the first held write, on quit, when the settings screen hides and with the next write
// that goes to the file, so a crash loses at most the last kHoldMs of changes.
class SettingsStore : public QObject {
    Q_OBJECT

  public:
    static SettingsStore& instance();

    // A fresh copy of the defaults table (55 keys).
    static QHash<QString, QVariant> defaults();

    // The stored value, else the default, else an invalid QVariant for a key outside the table.
    QVariant value(const QString& key) const;
    // Writes and emits only when the new value differs from the current one; a key never stored
    // holds its default, and a stored text "16" equals the integer 16.
    void set_value(const QString& key, const QVariant& value);
    // Removes a stored value so that the default applies again; nothing when none is stored.
    void reset(const QString& key);
    // Writes every held value to the file now; nothing when none is held.
    void flush();

    static constexpr int kHoldMs = 250;
    // How long after its last write a key is held, and how soon a held value is written;
    // kHoldMs both unless a test changes them.
    void set_timing(int hold_ms, int flush_ms);

    ~SettingsStore() override;

  signals:
    void changed(const QString& key);

  private:
    SettingsStore();
    // Held values of another file (the settings path changed) go to that file first.
    void follow_file(const QSettings& settings);
    void write_held(QSettings& settings);
    void schedule_flush();

    const QHash<QString, QVariant> defaults_;
    mutable QMutex mutex_;
    QString file_;
    QSettings::Format format_ = QSettings::NativeFormat;
    QHash<QString, QVariant> held_;
    // When each key last went to the file, on clock_.
    QHash<QString, qint64> written_at_;
    QElapsedTimer clock_;
    int hold_ms_ = kHoldMs;
    int flush_ms_ = kHoldMs;
    bool flush_due_ = false;
    bool quit_connected_ = false;
};

}  // namespace qel_app
