/*
 * Shows a one-line offer about unsaved changes, with buttons that only emit signals; the banner
 * itself neither applies nor discards anything. Each show_ method words one situation and passes
 * through present(), which sets the text, picks the visible buttons and shows the widget. Discard
 * and Learn more stay available in every situation, while Apply and Open beside depend on it.
 */
#include "app/editor/RecoveryBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/editor/BannerStyle.h"
#include "app/editor/ThemeWhenShown.h"

namespace qel_app {

RecoveryBanner::RecoveryBanner(QWidget* parent)
    : QWidget(parent),
      label_(new QLabel(this)),
      apply_(new QPushButton(tr("Apply"), this)),
      beside_(new QPushButton(tr("Open beside"), this)),
      discard_(new QPushButton(tr("Discard"), this)) {
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the background and border set in restyle() would not appear.
    setAttribute(Qt::WA_StyledBackground);
    auto* help = new QPushButton(tr("Learn more"), this);
    apply_->setObjectName(QStringLiteral("rbApply"));
    beside_->setObjectName(QStringLiteral("rbBeside"));
    discard_->setObjectName(QStringLiteral("rbDiscard"));
    // The #rbHelp rules in restyle() find the button by this name; without it the button would
    // take the bordered look of the others.
    help->setObjectName(QStringLiteral("rbHelp"));
    help->setFlat(true);
    help->setCursor(Qt::PointingHandCursor);
    // The messages contain file names, which must not be read as markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(10);
    layout->addWidget(label_, 1);
    layout->addWidget(apply_);
    layout->addWidget(beside_);
    layout->addWidget(discard_);
    layout->addWidget(help);

    connect(apply_, &QPushButton::clicked, this, &RecoveryBanner::applyRequested);
    connect(beside_, &QPushButton::clicked, this, &RecoveryBanner::besideRequested);
    connect(discard_, &QPushButton::clicked, this, &RecoveryBanner::discardRequested);
    connect(help, &QPushButton::clicked, this, &RecoveryBanner::learnMoreRequested);

    // Hidden explicitly, so showing the parent does not bring the banner up before present() is
    // called.
    hide();
    // The first styling is done here because ThemeWhenShown acts only on a later theme change or a
    // pending restyle. That helper becomes a child of the banner and is deleted with it.
    restyle();
    new ThemeWhenShown(this, [this] { restyle(); });
}

RecoveryBanner::~RecoveryBanner() = default;

QString RecoveryBanner::message() const {
    return label_->text();
}

// Sets both optional buttons on every call, so nothing remains from the message shown before.
void RecoveryBanner::present(const QString& message, bool apply, bool beside) {
    label_->setText(message);
    apply_->setVisible(apply);
    beside_->setVisible(beside);
    show();
}

void RecoveryBanner::show_target_deleted(const QString& name) {
    present(tr("%1 was deleted: the unsaved changes from the last session have nothing to apply "
               "to.")
                .arg(name),
            false, false);
}

void RecoveryBanner::show_changed_since(const QString& name, bool beside_allowed) {
    present(tr("%1 changed on disk since the last session. Apply its unsaved changes to the new "
               "version?")
                .arg(name),
            true, beside_allowed);
}

void RecoveryBanner::show_failed() {
    present(tr("The unsaved changes from the last session could not be restored."), false, false);
}

void RecoveryBanner::show_missing_file(const QString& name) {
    present(tr("%1 does not exist. Restore the unsaved text from the last session? Saving it "
               "creates the file.")
                .arg(name),
            true, true);
}

void RecoveryBanner::show_partial(const QString& name, int count, int total) {
    // All three values go into one arg() call, which replaces the markers in a single pass; with
    // chained calls, a file name containing "%2" would have the count put into it.
    present(tr("%1 changed on disk: %2 of %3 unsaved changes from the last session no longer fit "
               "it.")
                .arg(name, QString::number(count), QString::number(total)),
            false, false);
}

void RecoveryBanner::show_no_longer_fits(const QString& name, int count) {
    // A count of zero or less selects the wording without a number.
    const QString message =
        count > 0 ? tr("%1 changed on disk: the unsaved changes from the last session no longer "
                       "fit it (not fitting: %2).")
                        .arg(name, QString::number(count))
                  : tr("%1 changed on disk: the unsaved changes from the last session no longer "
                       "fit it.")
                        .arg(name);
    present(message, false, false);
}

void RecoveryBanner::restyle() {
    // Qt style sheets write the namespace separator as "--", so this selector must follow any
    // renaming of the class or its namespace, or the banner loses its background and border.
    setStyleSheet(banner_style_sheet(QStringLiteral(
        "qel_app--RecoveryBanner { background:%1; border-bottom:1px solid %2; }"
        "QLabel { color:%3; font-size:12px; background:transparent; }"
        "QPushButton { color:%3; background:%4; border:1px solid %2; border-radius:4px; "
        "padding:2px 10px; font-size:12px; }"
        "QPushButton:hover { background:%5; }"
        "QPushButton#rbHelp { color:%6; background:transparent; border:none; padding:2px 4px; }"
        "QPushButton#rbHelp:hover { text-decoration:underline; }")));
}

}  // namespace qel_app
