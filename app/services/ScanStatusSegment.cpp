/*
 * Turns the progress of two background services into the text, tooltip and visibility of one
 * button, and into a popup that is built anew from the same state. Progress signals store a fresh
 * snapshot and then call update_button, where file-list work takes precedence over index work. Two
 * collections remember roots between signals: batch_ lasts while the table service is busy and
 * feeds the "x of y" count, while folders_ keeps its entries and gives the popup its rows. The
 * popup's show and hide events come back through eventFilter, which recolours the button.
 */
#include "app/services/ScanStatusSegment.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"

namespace qel_app {

namespace {

constexpr int kFolderGlyph = 7;

// A path without a last part is shown whole: "/home/a/src" gives "src", while "/" stays "/".
QString root_name(const QString& root) {
    const QString name = QFileInfo(root).fileName();
    return name.isEmpty() ? root : name;
}

// Whole percent, rounded down and held within 0..100: 150 of 400 gives 37, and 450 of 400 gives
// 100, since a total that is only an estimate can be passed. A total of 0 gives 0 instead of a
// division by zero.
uint64_t percent(uint64_t done, uint64_t total) {
    if (total == 0) return 0;
    // Divided first when the product could overflow; the result is the same to the percent.
    const uint64_t value = done > UINT64_MAX / 100 ? done / (total / 100 + 1) : done * 100 / total;
    return std::min<uint64_t>(value, 100);
}

}  // namespace

ScanStatusSegment::ScanStatusSegment(QWidget* parent, FileTableService* tables,
                                     ContentIndexService* index)
    : QToolButton(parent),
      tables_(tables != nullptr ? tables : &FileTableService::instance()),
      index_(index != nullptr ? index : &ContentIndexService::instance()) {
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    hide();

    // Must exist before refresh() runs below, because apply_table_progress asks it whether it is
    // visible. As a child of the button it is destroyed with it.
    popup_ = new QFrame(this, Qt::Popup | Qt::FramelessWindowHint);
    popup_->setObjectName(QStringLiteral("foldersPopup"));
    popup_->installEventFilter(this);
    new QVBoxLayout(popup_);

    connect(this, &QToolButton::clicked, this, [this] { show_popup(this); });
    connect(tables_, &FileTableService::progressChanged, this, &ScanStatusSegment::refresh);
    connect(tables_, &FileTableService::reconcileFinished, this,
            &ScanStatusSegment::note_reconciled);
    connect(index_, &ContentIndexService::progressChanged, this,
            [this] { apply_index_progress(index_->progress()); });
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this,
            &ScanStatusSegment::restyle);
    restyle();
    refresh();
}

// The index snapshot is stored first, because apply_table_progress calls update_button, which
// reads both.
void ScanStatusSegment::refresh() {
    index_progress_ = index_->progress();
    apply_table_progress(tables_->progress());
}

// While the service is busy, roots join the batch and stay in it, so its size remains the total
// even as the checking list shrinks. An open popup is rebuilt and then moved, since its height may
// have changed.
void ScanStatusSegment::apply_table_progress(const FileTableService::Progress& progress) {
    table_ = progress;
    if (table_.busy) {
        for (const QString& root : table_.checking) {
            batch_.insert(root);
            if (!folders_.contains(root)) folders_.append(root);
        }
    } else {
        // The next run counts from the start again; folders_ is kept, so the popup goes on listing
        // finished folders as done.
        batch_.clear();
    }
    update_button();
    if (popup_->isVisible()) {
        build_popup();
        position_popup();
    }
}

void ScanStatusSegment::apply_index_progress(const ContentIndexService::Progress& progress) {
    index_progress_ = progress;
    update_button();
}

// A root may finish without having been in a checking list seen here; recording it keeps it in the
// count and the popup. The button shows it at its next update.
void ScanStatusSegment::note_reconciled(const QString& root) {
    batch_.insert(root);
    if (!folders_.contains(root)) folders_.append(root);
}

void ScanStatusSegment::update_button() {
    setVisible(table_.busy || index_progress_.active);
    const QLocale locale;
    if (table_.busy) {
        setText(file_list_text());
        setToolTip(tr("Background work on folders"));
    } else if (index_progress_.active && index_progress_.finishing) {
        setText(tr("Index: finishing"));
        setToolTip(
            tr("Content index: %1 · writing the report").arg(root_name(index_progress_.root)));
    } else if (index_progress_.active) {
        const uint64_t pct = percent(index_progress_.bytes_done, index_progress_.bytes_total);
        setText(tr("Index %1 %").arg(locale.toString(qulonglong(pct))));
        // Shifting by 20 divides by 1,048,576 and drops the rest: 5,500,000 bytes show as 5 MB.
        setToolTip(tr("Content index: %1 · files %2 of %3 · %4 of %5 MB")
                       .arg(root_name(index_progress_.root),
                            locale.toString(qulonglong(index_progress_.files_done)),
                            locale.toString(qulonglong(index_progress_.files_total)),
                            locale.toString(qulonglong(index_progress_.bytes_done >> 20)),
                            locale.toString(qulonglong(index_progress_.bytes_total >> 20))));
    } else {
        setToolTip(tr("Background work on folders"));
    }
}

QString ScanStatusSegment::file_list_text() const {
    const QLocale locale;
    const QString amount =
        table_.estimated_total != 0
            ? tr("%1 %").arg(
                  locale.toString(qulonglong(percent(table_.files_done, table_.estimated_total))))
            : locale.toString(qulonglong(table_.files_done));
    if (batch_.size() <= 1) return amount;
    // Finished roots plus one: with 3 in the batch and 2 still being checked, 3 - 2 + 1 = 2, shown
    // as "2 of 3".
    const qsizetype position = batch_.size() - table_.checking.size() + 1;
    return tr("%1 of %2 · %3")
        .arg(locale.toString(qlonglong(position)), locale.toString(qlonglong(batch_.size())),
             amount);
}

void ScanStatusSegment::build_popup() {
    QLayout* layout = popup_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted; a row takes its child labels
        // and bar with it.
        delete item->widget();
        delete item;
    }
    auto* column = static_cast<QVBoxLayout*>(layout);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(8);

    const ThemeManager& theme = ThemeManager::instance();
    // The # selectors match the object names set below, so a name changed on one side only loses
    // its colour. The border colour %2 also fills the empty part of the progress bar.
    popup_->setStyleSheet(QStringLiteral("#foldersPopup{background:%1; border:1px solid %2;}"
                                         "QLabel{background:transparent; color:%3;}"
                                         "#folderPath,#folderState,#foldersHeader{color:%4;}"
                                         "QProgressBar{background:%2; border:none;}"
                                         "QProgressBar::chunk{background:%5;}")
                              .arg(css_rgba(theme.elevated), css_rgba(theme.border),
                                   css_rgba(theme.text), css_rgba(theme.textDim),
                                   css_rgba(theme.accent)));

    auto* header = new QLabel(tr("Folders").toUpper(), popup_);
    header->setObjectName(QStringLiteral("foldersHeader"));
    QFont header_font = header->font();
    header_font.setPixelSize(10);
    header_font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    header->setFont(header_font);
    column->addWidget(header);

    const QLocale locale;
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const QString& root : folders_) {
        const bool checking = table_.checking.contains(root);
        const bool current = checking && root == table_.current_root;

        auto* row = new QWidget(popup_);
        row->setObjectName(QStringLiteral("folderRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);

        auto* mark = new QLabel(row);
        mark->setFixedWidth(15);
        mark->setAlignment(Qt::AlignTop);
        if (checking) {
            mark->setPixmap(bar_icon(kFolderGlyph, theme.textDim, 13).pixmap(13, 13));
        } else {
            mark->setText(QStringLiteral("✓"));
            mark->setStyleSheet(QStringLiteral("color:%1;").arg(css_rgba(theme.add)));
        }
        line->addWidget(mark, 0, Qt::AlignTop);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* name = new QLabel(root_name(root), row);
        name->setObjectName(QStringLiteral("folderName"));
        auto* path = new QLabel(row);
        path->setObjectName(QStringLiteral("folderPath"));
        path->setFont(fixed);
        // Cut in the middle so both ends of the path stay readable, and measured with the label's
        // own font.
        path->setText(
            QFontMetrics(fixed).elidedText(QDir::toNativeSeparators(root), Qt::ElideMiddle, 320));
        QString state;
        if (current && table_.estimated_total != 0)
            state = tr("Checking the file list · %1 of ~%2")
                        .arg(locale.toString(qulonglong(table_.files_done)),
                             locale.toString(qulonglong(table_.estimated_total)));
        else if (current)
            state = tr("Checking the file list · %1")
                        .arg(locale.toString(qulonglong(table_.files_done)));
        else if (checking)
            state = tr("Queued");
        else
            state = tr("Done");
        auto* state_label = new QLabel(state, row);
        state_label->setObjectName(QStringLiteral("folderState"));
        texts->addWidget(name);
        texts->addWidget(path);
        texts->addWidget(state_label);
        line->addLayout(texts, 1);

        if (current) {
            auto* bar = new QProgressBar(row);
            bar->setTextVisible(false);
            bar->setFixedSize(90, 4);
            if (table_.estimated_total != 0) {
                bar->setRange(0, 100);
                bar->setValue(int(percent(table_.files_done, table_.estimated_total)));
            } else {
                // An empty range makes Qt show a busy indicator, as there is no total to measure
                // against.
                bar->setRange(0, 0);
            }
            line->addWidget(bar, 0, Qt::AlignVCenter);
        }
        column->addWidget(row);
    }
    // Widgets added to a parent already on screen start hidden, and a layout leaves hidden ones
    // out of its size; showing them now lets adjustSize in position_popup count them.
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* widget = column->itemAt(i)->widget()) widget->show();
}

// The size is settled first because the popup's bottom edge is put at the anchor's top: an anchor
// at y 1000 and a popup 180 high give y 820.
void ScanStatusSegment::position_popup() {
    popup_->adjustSize();
    QWidget* anchor = anchor_ ? anchor_.data() : this;
    const QPoint top_left = anchor->mapToGlobal(QPoint(0, 0));
    popup_->move(top_left.x(), top_left.y() - popup_->height());
}

void ScanStatusSegment::show_popup(QWidget* fallback) {
    build_popup();
    // A hidden button has no useful place on screen, so the fallback is used then. The choice is
    // kept for the rebuilds that happen while the popup is open.
    anchor_ = isVisible() || fallback == nullptr ? this : fallback;
    position_popup();
    popup_->show();
}

// Runs at construction, on a theme change and whenever the popup opens or closes. It reads the
// "open" property, so eventFilter must set that before calling; until the first opening it is
// unset and counts as false.
void ScanStatusSegment::restyle() {
    const ThemeManager& theme = ThemeManager::instance();
    setIcon(bar_icon(kFolderGlyph, theme.accent, 13));
    const bool open = property("open").toBool();
    setStyleSheet(
        QStringLiteral("QToolButton{color:%1; padding:0 6px; border:none; background:%2;}")
            .arg(css_rgba(theme.textDim),
                 open ? css_rgba(theme.accentDim) : QStringLiteral("transparent")));
}

bool ScanStatusSegment::eventFilter(QObject* watched, QEvent* event) {
    if (watched == popup_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        setProperty("open", event->type() == QEvent::Show);
        restyle();
    }
    return QToolButton::eventFilter(watched, event);
}

}  // namespace qel_app
