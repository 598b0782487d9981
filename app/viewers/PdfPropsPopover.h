#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/frame/OutsideClosePopup.h"

namespace qel_app {

// The document properties of the PDF tab as a small frameless panel under the toolbar's engine
// label. It closes on Escape or a press outside it (the press still reaches its target) and
// says so with dismissed().
class PdfPropsPopover : public OutsideClosePopup {
    Q_OBJECT

  public:
    static constexpr int kWidth = 296;

    struct PropRow {
        QString label;
        QString value;
        bool emphasised = false;
        bool separator = false;
    };

    explicit PdfPropsPopover(QWidget* parent = nullptr);
    ~PdfPropsPopover() override;

    // The eleven values in their fixed order; an empty one is not shown.
    void set_properties(const QStringList& values);
    const QList<PropRow>& rows() const { return rows_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QList<PropRow> rows_;
};

}  // namespace qel_app
