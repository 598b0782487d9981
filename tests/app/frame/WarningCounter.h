#pragma once

// Counts the Qt warnings logged while it lives, keeping the last text.

#include <QString>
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

  private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (active_ == nullptr || type != QtWarningMsg) return;
        ++active_->count_;
        active_->last_ = text;
    }

    static inline WarningCounter* active_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    int count_ = 0;
    QString last_;
};

}  // namespace qel_app::test
