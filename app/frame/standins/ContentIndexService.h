#pragma once

#include <QObject>

namespace qel_app {

// Stand-in for the content-index service until it is built: no worker, nothing indexed.
class ContentIndexService : public QObject {
    Q_OBJECT

  public:
    static ContentIndexService& instance();

    void stop();
    bool stopped() const { return stopped_; }

  private:
    ContentIndexService() = default;
    bool stopped_ = false;
};

}  // namespace qel_app
