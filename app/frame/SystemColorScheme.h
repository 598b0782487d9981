#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusVariant;

namespace qel_app {

// Whether the desktop prefers a dark colour scheme, as its settings portal reports it, followed
// while the program runs. Without a session bus, a portal or a preference the scheme is light.
class SystemColorScheme : public QObject {
    Q_OBJECT

  public:
    // Process-wide, over the session bus.
    static SystemColorScheme& instance();

    explicit SystemColorScheme(const QDBusConnection& bus, QObject* parent = nullptr);

    bool is_dark() const { return dark_; }

  signals:
    void changed();

  private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    void set_preference(const QVariant& value);

    QDBusConnection bus_;
    bool dark_ = false;
};

}  // namespace qel_app
