/*
 * Shows one of two notices about the open file and turns the user's answer into a signal; it does
 * not touch the file or the editor itself. The owner calls show_changed() or show_deleted(),
 * either of which replaces the notice now showing. Reload and Keep emit their signal and then
 * close the banner through dismiss(), while Learn more leaves it up for an answer.
 */
#include "app/editor/ExternalChangeBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/editor/BannerStyle.h"
#include "app/editor/ThemeWhenShown.h"

namespace qel_app {

ExternalChangeBanner::ExternalChangeBanner(QWidget* parent)
    : QWidget(parent),
      label_(new QLabel(this)),
      reload_(new QPushButton(tr("Reload"), this)),
      keep_(new QPushButton(tr("Keep my changes"), this)) {
    // A plain QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto* help = new QPushButton(tr("Learn more"), this);
    reload_->setObjectName(QStringLiteral("ecbReload"));
    keep_->setObjectName(QStringLiteral("ecbKeep"));
    help->setObjectName(QStringLiteral("ecbHelp"));
    help->setFlat(true);
    help->setCursor(Qt::PointingHandCursor);
    // Keeps markup characters in a file name from being read as rich text.
    label_->setTextFormat(Qt::PlainText);
    // A long file name wraps instead of widening the tab past its window.
    label_->setWordWrap(true);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(10);
    layout->addWidget(label_, 1);
    layout->addStretch(0);
    layout->addWidget(reload_);
    layout->addWidget(keep_);
    layout->addWidget(help);

    connect(reload_, &QPushButton::clicked, this, [this] {
        // Slots connected directly run before dismiss(), so is_active() is still true for them.
        emit reloadRequested();
        dismiss();
    });
    connect(keep_, &QPushButton::clicked, this, [this] {
        emit keepRequested();
        dismiss();
    });
    connect(help, &QPushButton::clicked, this, &ExternalChangeBanner::learnMoreRequested);

    // An explicit hide keeps the banner hidden when its parent is shown.
    hide();
    restyle();
    new ThemeWhenShown(this, [this] { restyle(); });
}

ExternalChangeBanner::~ExternalChangeBanner() = default;

QString ExternalChangeBanner::message() const {
    return label_->text();
}

void ExternalChangeBanner::show_changed(const QString& name) {
    label_->setText(tr("%1 changed on disk").arg(name));
    // An earlier deleted notice may have hidden the button.
    reload_->show();
    active_ = true;
    show();
}

void ExternalChangeBanner::show_deleted(const QString& name) {
    label_->setText(tr("%1 deleted on disk").arg(name));
    // With the file gone there is nothing to reload.
    reload_->hide();
    active_ = true;
    show();
}

void ExternalChangeBanner::dismiss() {
    active_ = false;
    hide();
}

void ExternalChangeBanner::restyle() {
    // Qt writes the namespace separator as two dashes in a type selector.
    setStyleSheet(banner_style_sheet(QStringLiteral(
        "qel_app--ExternalChangeBanner { background:%1; border-bottom:1px solid %2; }"
        "QLabel { color:%3; font-size:12px; background:transparent; }"
        "QPushButton { color:%3; background:%4; border:1px solid %2; border-radius:4px; "
        "padding:2px 10px; font-size:12px; }"
        "QPushButton:hover { background:%5; }"
        "QPushButton#ecbHelp { color:%6; background:transparent; border:none; padding:2px 4px; }"
        "QPushButton#ecbHelp:hover { text-decoration:underline; }")));
}

}  // namespace qel_app
