#include "app/rich/RichEditorWidget.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>

#include "app/frame/ThemeManager.h"
#include "app/rich/PaperTextEdit.h"
#include "app/rich/RichGlyphs.h"

namespace qel_app {

namespace {

constexpr int kLinkGlyph = 10;
constexpr int kImageGlyph = 11;

}  // namespace

void RichEditorWidget::build_link_image(QWidget* toolbar, QHBoxLayout* bar) {
    auto* holder = new QWidget(toolbar);
    auto* holder_layout = new QHBoxLayout(holder);
    holder_layout->setContentsMargins(5, 0, 5, 0);
    holder_layout->setSpacing(0);
    auto* separator = new QFrame(holder);
    separator->setObjectName(QStringLiteral("docSep"));
    separator->setAttribute(Qt::WA_StyledBackground);
    separator->setFixedSize(1, 18);
    holder_layout->addWidget(separator);
    bar->addWidget(holder, 0, Qt::AlignVCenter);

    auto button = [&](int glyph, const QString& tooltip, bool checkable, const char* role,
                      const char* name) {
        auto* b = new QToolButton(toolbar);
        b->setProperty("docGlyph", glyph);
        b->setFixedSize(26, 26);
        b->setIconSize(QSize(16, 16));
        b->setToolTip(tooltip);
        b->setAutoRaise(true);
        b->setCheckable(checkable);
        b->setProperty("role", QLatin1String(role));
        b->setObjectName(QLatin1String(name));
        bar->addWidget(b, 0, Qt::AlignVCenter);
        controls_.push_back(b);
        apply_button_icon(b);
        return b;
    };
    link_ = button(kLinkGlyph, tr("Link… · Ctrl+K"), true, "link", "linkToggle");
    image_ = button(kImageGlyph, tr("Image…"), false, "image", "imageBtn");
    connect(link_, &QToolButton::clicked, this, [this] { link_action(); });
    connect(image_, &QToolButton::clicked, this, [this] { open_image_dialog(); });
}

// A glyph button in the accent colour when checked, else dimmed.
void RichEditorWidget::apply_button_icon(QAbstractButton* button) {
    const ThemeManager& theme = ThemeManager::instance();
    button->setIcon(rich_icon(button->property("docGlyph").toInt(),
                              button->isChecked() ? theme.accent : theme.textDim, 16));
}

void RichEditorWidget::refresh_icons() {
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(link_), static_cast<QAbstractButton*>(image_)})
        apply_button_icon(button);
}

void RichEditorWidget::update_controls_enabled() {
    for (QWidget* control : controls_) control->setEnabled(!metadata_shown_);
}

// The link button follows the cursor: checked on a link.
void RichEditorWidget::sync_toolbar() {
    const bool on_link = page_->currentCharFormat().isAnchor();
    if (link_->isChecked() == on_link) return;
    const QSignalBlocker block(link_);
    link_->setChecked(on_link);
    apply_button_icon(link_);
}

}  // namespace qel_app
