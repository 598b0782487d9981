#pragma once

// The frame of the rich editor's modal dialogs: a rounded card with a drop shadow on a
// transparent window, a header (glyph, title, keyboard hint), labelled fields and a footer with a
// hint, "Cancel" and one primary button, which is the default button. The margins around the card
// leave room for its shadow.

#include <QDialog>
#include <QIcon>
#include <QString>

class QFrame;
class QGraphicsDropShadowEffect;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qel_app {

class RichDialogCard : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kSideMargin = 48;
    static constexpr int kTopMargin = 32;
    static constexpr int kBottomMargin = 64;

    RichDialogCard(int card_width, QWidget* parent);
    ~RichDialogCard() override;

    void set_header(const QIcon& icon, const QString& title, const QString& kbd);
    void set_footer(const QString& hint, const QString& primary_text);
    // A labelled field appended to the body; the line edit is the card's.
    QLineEdit* add_field(const QString& label, bool mono, const QString& hint);
    void add_body_widget(QWidget* widget);

    int card_width() const { return card_width_; }
    QFrame* card() const { return card_; }
    QLabel* title_label() const { return title_label_; }
    QLabel* kbd_label() const { return kbd_label_; }
    QLabel* hint_label() const { return hint_label_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QPushButton* primary_button() const { return primary_button_; }
    QGraphicsDropShadowEffect* shadow() const { return shadow_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void restyle();

    int card_width_;
    QFrame* card_ = nullptr;
    QGraphicsDropShadowEffect* shadow_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* icon_label_ = nullptr;
    QLabel* title_label_ = nullptr;
    QLabel* kbd_label_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QWidget* footer_ = nullptr;
    QLabel* hint_label_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QPushButton* primary_button_ = nullptr;
};

}  // namespace qel_app
