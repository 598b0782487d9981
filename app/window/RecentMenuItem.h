#pragma once

// One row of the recent-files and recent-projects menus: number, badge or warning sign, name and
// folder, painted from the current theme.

#include <QString>
#include <QWidget>

namespace qel_app {

struct UiTheme;

// 26 pixels for a dense theme, else 30.
int recent_row_height(const UiTheme& theme);

class RecentMenuItem : public QWidget {
    Q_OBJECT

  public:
    RecentMenuItem(const QString& path, int index, bool ambiguous, QWidget* parent);

    // A shown name and folder other than the path's own (the recent projects).
    void set_path(const QString& name, const QString& folder);

    QString path() const { return path_; }
    QString name() const { return name_; }
    QString folder() const { return folder_; }
    int index() const { return index_; }
    bool missing() const { return missing_; }
    bool ambiguous() const { return ambiguous_; }
    bool hovered() const { return hovered_; }
    // The folder text as painted at the current width; empty when there is no room.
    QString shown_folder() const;

    QSize sizeHint() const override;

  signals:
    void triggered();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    int name_advance() const;

    QString path_;
    QString name_;
    QString suffix_;
    QString folder_;
    int index_ = 0;
    bool missing_ = false;
    bool ambiguous_ = false;
    bool hovered_ = false;
};

}  // namespace qel_app
