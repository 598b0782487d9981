/*
 * Shows a one-line notice about a file that was not opened or restored, with a button to close it
 * and sometimes one to restore anyway. The three message functions at the end build a translated
 * text and pass it to show_quarantine_message, which fills the label and reveals the banner. Only
 * the recovery message offers the restore button, whose click hides the banner and emits
 * restoreRequested. Colors come from ThemeManager and are rebuilt on each theme change.
 */
#include "app/workspace/QuarantineBanner.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/frame/ThemeManager.h"

namespace qel_app {

void show_quarantine_message(QuarantineBanner& banner, const QString& text, bool restore) {
    // Hidden first so that a button left from an earlier message does not carry over: a recovery
    // message followed by a binary one ends without it.
    banner.restore_->hide();
    banner.label_->setText(text);
    banner.message_shown = true;
    banner.show();
    if (restore) banner.restore_->show();
}

QuarantineBanner::QuarantineBanner(QWidget* parent)
    : QWidget(parent),
      label_(new QLabel(this)),
      restore_(new QPushButton(tr("Restore Anyway"), this)),
      close_(new QPushButton(tr("Close"), this)) {
    // A plain QWidget subclass does not paint a style sheet background unless this attribute is
    // set.
    setAttribute(Qt::WA_StyledBackground);
    // File names go into this text, so markup characters in a name must appear literally.
    label_->setTextFormat(Qt::PlainText);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    restore_->setObjectName(QStringLiteral("qbRestoreAnyway"));
    restore_->hide();
    close_->setObjectName(QStringLiteral("qbDismiss"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(10);
    layout->addWidget(label_, 1);
    layout->addStretch();
    layout->addWidget(restore_);
    layout->addWidget(close_);

    connect(restore_, &QPushButton::clicked, this, [this] {
        // State is settled before the signal goes out, so a slot that shows a new message at once
        // is not undone by the hide.
        message_shown = false;
        hide();
        emit restoreRequested();
    });
    connect(close_, &QPushButton::clicked, this, &QWidget::hide);
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this,
            &QuarantineBanner::restyle);
    // The signal reports only later theme changes, so the first style is applied by hand.
    restyle();
    hide();
}

QuarantineBanner::~QuarantineBanner() = default;

void QuarantineBanner::restyle() {
    const ThemeManager& theme = ThemeManager::instance();
    QColor wash = theme.warn;
    // An alpha of 0.13 becomes 33 of 255, hex 21, so a warn color of #ffaa00 is written as
    // #21ffaa00. HexArgb below is needed to keep that part.
    wash.setAlphaF(0.13);
    setStyleSheet(
        QStringLiteral(
            "qel_app--QuarantineBanner { background:%1; border-bottom:1px solid %2; }"
            "QLabel { color:%3; font-size:12px; background:transparent; }"
            "QPushButton { color:%3; background:%4; border:1px solid %2; border-radius:4px; "
            "padding:2px 10px; font-size:12px; }"
            "QPushButton:hover { background:%5; }")
            .arg(wash.name(QColor::HexArgb), theme.border.name(QColor::HexRgb),
                 theme.text.name(QColor::HexRgb), theme.elevated.name(QColor::HexRgb),
                 theme.panel.name(QColor::HexRgb)));
}

QString QuarantineBanner::message() const {
    // The text outlives hiding, since neither button clears the label.
    return label_->text();
}

void crashed_on_open_message(QuarantineBanner& banner, const QString& name) {
    show_quarantine_message(banner,
                            QCoreApplication::translate("qel_app::QuarantineBanner",
                                                        "%1 not opened: the app crashed on it")
                                .arg(name),
                            false);
}

void binary_not_opened_message(QuarantineBanner& banner, const QString& name) {
    show_quarantine_message(
        banner,
        QCoreApplication::translate("qel_app::QuarantineBanner",
                                    "%1 not opened: looks binary, and no plugin accepts it")
            .arg(name),
        false);
}

void crashed_on_recovery_message(QuarantineBanner& banner, const QString& name) {
    show_quarantine_message(
        banner,
        QCoreApplication::translate("qel_app::QuarantineBanner",
                                    "Unsaved changes to %1 not restored: the app crashed on them")
            .arg(name),
        true);
}

}  // namespace qel_app
