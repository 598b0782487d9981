#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

namespace qel_app {

// The one gateway to the user's preferences under "settings/...": every value is read from a fresh
// QSettings on each call (so a write by anyone else is seen at once) and falls back to a built-in
// default. Every change made through the store is announced with changed(key).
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

    ~SettingsStore() override;

  signals:
    void changed(const QString& key);

  private:
    SettingsStore();

    const QHash<QString, QVariant> defaults_;
};

}  // namespace qel_app
