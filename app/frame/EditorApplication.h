#pragma once

#include <QApplication>
#include <QStringList>

namespace qel_app {

// The program's application object: the system's file-open requests become one signal, held back
// until start-up has wired the window (mark_ready).
class EditorApplication : public QApplication {
    Q_OBJECT

  public:
    EditorApplication(int& argc, char** argv);

    bool event(QEvent* event) override;
    void mark_ready();

  signals:
    void filesOpenRequested(const QStringList& paths);

  private:
    void deliver_pending();

    QStringList pending_;
    bool ready_ = false;
};

}  // namespace qel_app
