/*
 * Shows two prefilled fields and gives back what they hold. The editing flag changes only the
 * title; the footer and the button read the same for a new and an existing link.
 */
#include "app/rich/LinkDialog.h"

#include <QLineEdit>

#include "app/frame/ThemeManager.h"
#include "app/rich/RichGlyphs.h"

namespace qel_app {

namespace {

constexpr int kLinkGlyph = 10;

}  // namespace

LinkDialog::LinkDialog(const QString& text, const QString& url, bool editing, QWidget* parent)
    : RichDialogCard(kCardWidth, parent) {
    set_header(rich_icon(kLinkGlyph, ThemeManager::instance().accent, 15),
               editing ? tr("Edit link") : tr("Insert link"), QStringLiteral("Ctrl K"));
    text_field_ = add_field(tr("Text"), false, QString());
    text_field_->setText(text);
    address_field_ = add_field(tr("Address"), true,
                               tr("URL · #anchor in the document · path to a project file"));
    address_field_->setText(url);
    set_footer(tr("Esc — cancel · Enter — insert"), tr("Insert"));
}

LinkDialog::~LinkDialog() = default;

QString LinkDialog::text() const {
    return text_field_->text();
}

// Trimmed because pasted addresses often carry spaces; an address of spaces alone comes back
// empty.
QString LinkDialog::url() const {
    return address_field_->text().trimmed();
}

void LinkDialog::showEvent(QShowEvent* event) {
    RichDialogCard::showEvent(event);
    // Done on each show, after the base class has handled the event, so its own focus choice does
    // not win. Selecting all lets typing replace the old address.
    address_field_->setFocus(Qt::OtherFocusReason);
    address_field_->selectAll();
}

}  // namespace qel_app
