/*
 * Shows a narrow panel with one row per page, each painted as a blank sheet with its number below.
 * The row index is the 0-based page, while the text counts from 1. Clicks leave as pageActivated;
 * the current page and the search hits come in through select_page and set_hit_pages.
 * set_page_count has to come first, since it rebuilds the rows and thereby drops the selection and
 * the hit marks.
 */
#include "app/viewers/PdfPageList.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"

namespace qel_app {

namespace {

// A page drawn as a small sheet with its number under it; no page image is rendered.
class PdfThumbDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const ThemeManager& theme = ThemeManager::instance();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        // Centres the sheet in the row: a row 160 wide leaves 32 on either side.
        const QRect sheet(r.x() + (r.width() - 96) / 2, r.y() + 8, 96, 100);
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        painter->setBrush(theme.sheet);
        painter->setPen(QPen(selected ? theme.accent : theme.border, selected ? 2 : 1,
                             Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->drawRoundedRect(sheet, 2, 2);
        // Painted after the sheet, whose own fill would otherwise cover the mark.
        if (index.data(PdfPageList::kHitRole).toBool()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(theme.match);
            painter->drawRoundedRect(sheet, 2, 2);
        }
        QFont font = option.font;
        font.setPixelSize(11);
        painter->setFont(font);
        painter->setPen(selected ? theme.accent : theme.sheetInkDim);
        // QRect::bottom is the last row inside, so the sheet ends at 107 in a row of 124 and the
        // label runs from 109 for 14 pixels, enough for the 11 pixel font.
        const QRect label(r.x(), sheet.bottom() + 2, r.width(), r.bottom() - sheet.bottom() - 2);
        painter->drawText(label, Qt::AlignHCenter | Qt::AlignTop,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {112, 124};
    }
};

}  // namespace

PdfPageList::PdfPageList(QWidget* parent) : QWidget(parent) {
    setFixedWidth(168);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* head = new QLabel(tr("Pages"), this);
    head->setObjectName(QStringLiteral("pdfPanelHead"));
    layout->addWidget(head, 0);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("pdfPageList"));
    list_->setFrameShape(QFrame::NoFrame);
    // Lets the list measure one row for all of them, which holds only while the delegate's
    // sizeHint stays constant.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setItemDelegate(new PdfThumbDelegate(list_));
    layout->addWidget(list_, 1);
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { emit pageActivated(list_->row(item)); });
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this, &PdfPageList::restyle);
    // The theme signal comes only on a change, so the first style is set by hand.
    restyle();
}

PdfPageList::~PdfPageList() {
    // The delegate is the list's child: the list must not paint through it while both go.
    QAbstractItemDelegate* delegate = list_->itemDelegate();
    // Detached first, then deleted by hand; deleting a child also takes it off its parent's list,
    // so the list does not delete it again.
    list_->setItemDelegate(nullptr);
    delete delegate;
}

void PdfPageList::set_page_count(int n) {
    list_->clear();
    for (int i = 1; i <= n; ++i) list_->addItem(QString::number(i));
}

// Ignores a page outside the list, so it may be called before the rows exist.
void PdfPageList::select_page(int page0) {
    if (page0 < 0 || page0 >= list_->count()) return;
    {
        // A selection made by the program must not look like one made by the user, so the list's
        // signals are held back until the block ends.
        const QSignalBlocker block(list_);
        list_->setCurrentRow(page0);
        list_->scrollToItem(list_->item(page0), QAbstractItemView::PositionAtCenter);
    }
    list_->viewport()->update();
}

void PdfPageList::set_hit_pages(const QSet<int>& pages) {
    // Every row is written, false included, which clears the marks of an earlier search.
    for (int i = 0; i < list_->count(); ++i) list_->item(i)->setData(kHitRole, pages.contains(i));
    list_->viewport()->update();
}

void PdfPageList::restyle() {
    const ThemeManager& theme = ThemeManager::instance();
    // The border goes through css_rgba because QColor::name leaves out the alpha value.
    setStyleSheet(
        QStringLiteral("QLabel#pdfPanelHead { color:%1; background:%2; padding:8px 10px; "
                       "font-size:11px; font-weight:600; letter-spacing:0.6px; }"
                       "QListWidget#pdfPageList { background:%2; border:none; "
                       "border-right:1px solid %3; }")
            .arg(theme.textDim.name(), theme.panel.name(), css_rgba(theme.border)));
    // The delegate takes its colours from the theme and not from the style sheet, so the rows need
    // a repaint of their own.
    list_->viewport()->update();
}

}  // namespace qel_app
