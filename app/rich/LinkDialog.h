#pragma once

// The card in which a link is inserted or edited: its text and its address. The dialog takes any
// address as it is (an anchor, a path or a URL, also none); the tab decides what it means.

#include <QString>

#include "app/rich/RichDialogCard.h"

class QLineEdit;

namespace qel_app {

class LinkDialog : public RichDialogCard {
    Q_OBJECT

  public:
    static constexpr int kCardWidth = 420;

    LinkDialog(const QString& text, const QString& url, bool editing, QWidget* parent);
    ~LinkDialog() override;

    // As typed, spaces kept.
    QString text() const;
    // Without surrounding white space.
    QString url() const;

    QLineEdit* text_field() const { return text_field_; }
    QLineEdit* address_field() const { return address_field_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLineEdit* text_field_ = nullptr;
    QLineEdit* address_field_ = nullptr;
};

}  // namespace qel_app
