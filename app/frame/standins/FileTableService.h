#pragma once

#include <QObject>

namespace qel_app {

// Stand-in for the file-table service until it is built: no watchers, no worker.
class FileTableService : public QObject {
    Q_OBJECT

  public:
    static FileTableService& instance();

    void shutdown();
    bool is_shut_down() const { return shut_down_; }

  private:
    FileTableService() = default;
    bool shut_down_ = false;
};

}  // namespace qel_app
