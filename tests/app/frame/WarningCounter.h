#pragma once

// Counts the Qt warnings logged while it lives, keeping their texts.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qel_app::test {

class WarningCounter {
  public:
    WarningCounter() {
        active_ = this;
        previous_ = qInstallMessageHandler(&WarningCounter::handle);
    }
    ~WarningCounter() {
        qInstallMessageHandler(previous_);
        active_ = nullptr;
    }
    WarningCounter(const WarningCounter&) = delete;
    WarningCounter& operator=(const WarningCounter&) = delete;

    int count() const { return count_; }
    QString last() const { return last_; }
    // Whether a warning holds `text`; all of them, one per line, for failure messages.
    bool has(const QString& text) const {
        for (const QString& line : lines_)
            if (line.contains(text)) return true;
        return false;
    }
    QString all() const { return lines_.join('\n'); }

  private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (active_ == nullptr || type != QtWarningMsg) return;
        ++active_->count_;
        active_->last_ = text;
        active_->lines_.append(text);
    }

    static inline WarningCounter* active_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    int count_ = 0;
    QString last_;
    QStringList lines_;
};

}  // namespace qel_app::test
