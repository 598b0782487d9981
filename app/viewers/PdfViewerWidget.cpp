/*
 * Ties a Qt PDF document to the toolbar, page list, view, find bar and search model of one tab.
 * open checks and loads a file, then fills the widgets; after that the view's page navigator is
 * the source of the current page, and its change signal updates the rest. Zoom runs between
 * ZoomModel and the view in both directions. A search goes from the find bar through a delay timer
 * into the search model, whose batches of results move the view and the status text until the
 * search settles. Background readers must stop before the document is loaded again or destroyed.
 */
#include "app/viewers/PdfViewerWidget.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfSearchModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "app/editor/FindBar.h"
#include "app/frame/FsPath.h"
#include "app/frame/HelpContext.h"
#include "app/rich/ZoomKeys.h"
#include "app/rich/ZoomModel.h"
#include "app/viewers/LinkedPdfView.h"
#include "app/viewers/PdfPageList.h"
#include "app/viewers/PdfSearchModel.h"
#include "app/viewers/PdfToolbar.h"
#include "editor/platform/FileSystem.h"
#include "extract/PDFParser.h"
#include "extract/PageTreeCheck.h"
#include "extract/PdfExtractor.h"

namespace qel_app {

namespace {

// An invalid or missing date becomes an empty string, which the properties popover leaves out.
QString format_date(const QVariant& value) {
    const QDateTime date = value.toDateTime();
    if (!date.isValid()) return {};
    return QLocale().toString(date, QLocale::ShortFormat);
}

QString meta_text(const QPdfDocument& document, QPdfDocument::MetaDataField field) {
    return document.metaData(field).toString().trimmed();
}

std::optional<editor::platform::ReadHandle> open_file(const std::wstring& path,
                                                      editor::platform::FileInfo& info) {
    return editor::platform::open_regular_for_read(fs_path(QString::fromStdWString(path)), info);
}

// Qt PDF walks the page tree on its own and cannot be stopped inside it (a tree 200,000 levels
// deep keeps it busy for minutes): our parser walks it first, and a tree too deep, repeated or
// too large is refused. What our parser cannot open or decrypt is left to Qt PDF.
bool page_tree_refused(const std::wstring& path, const QString& password) {
    editor::platform::FileInfo info;
    std::optional<editor::platform::ReadHandle> handle = open_file(path, info);
    // False means only that there is no objection. A file that cannot be opened, is empty, exceeds
    // the extractor's input limit or is read short goes on to Qt PDF, whose load then decides.
    if (!handle || info.size == 0 || info.size > pdfimport::PdfExtractor::kMaxInput) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(info.size));
    if (editor::platform::read_at(*handle, 0, bytes.data(), bytes.size()) !=
        static_cast<int64_t>(bytes.size()))
        return false;
    try {
        pdfimport::PDFParser parser;
        pdfimport::PDFParser::ParsingOptions options;
        options.password = password.toStdString();
        options.stream_cap = pdfimport::PdfExtractor::kDefaultStreamCap;
        options.read_page_list = false;
        if (parser.StartPDFParsing(bytes.data(), bytes.size(), options) != 0) return false;
        const pdfimport::PageTreeVerdict verdict = pdfimport::check_page_tree(parser);
        return verdict == pdfimport::PageTreeVerdict::too_deep ||
               verdict == pdfimport::PageTreeVerdict::repeated ||
               verdict == pdfimport::PageTreeVerdict::too_large;
    } catch (const std::exception&) {
        // A parser that throws has given no verdict on the tree, so this too is left to Qt PDF.
        return false;
    }
}

}  // namespace

PdfViewerWidget::PdfViewerWidget(QWidget* parent) : DocumentTab(parent) {
    set_help_context(this, help::HelpTarget{QStringLiteral("60-formats/pdf"), {}});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbar_ = new PdfToolbar(this);
    layout->addWidget(toolbar_, 0);
    auto* middle = new QWidget(this);
    auto* row = new QHBoxLayout(middle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    page_list_ = new PdfPageList(middle);
    row->addWidget(page_list_, 0);
    layout->addWidget(middle, 1);

    document_ = new QPdfDocument(this);
    search_model_ = new PdfSearchModel(this);
    // Setting the document makes the search model watch its status, so a later load stops a
    // running search by itself as well.
    search_model_->setDocument(document_);

    view_ = new LinkedPdfView(middle);
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->set_search_model(search_model_);
    view_->setDocument(document_);
    connect(document_, &QPdfDocument::statusChanged, view_, &LinkedPdfView::on_status_changed);
    row->addWidget(view_, 1);

    find_bar_ = new FindBar(this);
    find_bar_->set_simple_mode(true);
    find_bar_->hide();
    layout->addWidget(find_bar_, 0);

    // Page changes of every origin meet here: scrolling, jumps, links and search hits. The
    // navigator counts from 0, while pageChanged reports from 1.
    connect(view_->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this, [this](int page) {
        toolbar_->set_page(page, page_count());
        page_list_->select_page(page);
        emit pageChanged(page + 1, page_count());
        // Pages of other sizes fit at other percentages.
        refresh_fit_zoom();
    });
    auto current = [this] { return view_->pageNavigator()->currentPage(); };
    // Stepping past either end is harmless: go_to_page clamps, so previous on page 0 asks for -1
    // and gets 0.
    connect(toolbar_, &PdfToolbar::prevPage, this, [this, current] { go_to_page(current() - 1); });
    connect(toolbar_, &PdfToolbar::nextPage, this, [this, current] { go_to_page(current() + 1); });
    connect(toolbar_, &PdfToolbar::pageEntered, this, [this](int page1) { go_to_page(page1 - 1); });
    connect(page_list_, &PdfPageList::pageActivated, this, &PdfViewerWidget::go_to_page);

    zoom_ = new ZoomModel(this);
    toolbar_->set_zoom_model(zoom_);
    // The wheel does not change the view directly. It goes to the zoom model, whose changed signal
    // then sets the factor, so the zoom control and the view show the same value.
    view_->zoom_steps = [this](int steps) { zoom_->wheel(steps); };
    connect(toolbar_, &PdfToolbar::toolChanged, view_, &LinkedPdfView::set_pan_mode);
    connect(zoom_, &ZoomModel::changed, this, [this](int percent, ZoomModel::FitMode fit) {
        // In a fit mode the percentage is a result of the layout. Writing it back to the view
        // would switch it to Custom and end the fit at once.
        if (fit != ZoomModel::FitMode::None) return;
        view_->setZoomMode(QPdfView::ZoomMode::Custom);
        view_->setZoomFactor(percent / 100.0);
    });
    connect(zoom_, &ZoomModel::fitRequested, this, [this](ZoomModel::FitMode mode) {
        view_->setZoomMode(mode == ZoomModel::FitMode::Width ? QPdfView::ZoomMode::FitToWidth
                                                             : QPdfView::ZoomMode::FitInView);
        // The mode is set first, since the percentage is read from the layout it produces.
        refresh_fit_zoom();
    });
    // Qt 6.4's view keeps its zoom factor in the fit modes and never announces one; the
    // percentage is read off the layout instead, at every resize and mode change.
    connect(view_, &QPdfView::zoomFactorChanged, this, [this](qreal factor) {
        if (zoom_->fit() != ZoomModel::FitMode::None)
            zoom_->set_fit_zoom(static_cast<int>(std::lround(factor * 100)));
    });
    // Resizes of the viewport are seen in eventFilter, where a fitted page gets its new
    // percentage.
    view_->viewport()->installEventFilter(this);

    // Find, Find Next, Find Previous and Go to Line are the window's menu keys: a second binding
    // here would leave both dead, so the window sends them to this tab.
    add_zoom_keys(this, zoom_, QLatin1String("pdf"));

    // Two waits share the search. search_timer_ runs from the last keystroke to the start of the
    // search; settle_timer_ runs from the last sign of activity to the check whether the search is
    // over. Both are single shot, and starting one again restarts its wait.
    search_timer_.setSingleShot(true);
    search_timer_.setInterval(kSearchDelayMs);
    settle_timer_.setSingleShot(true);
    settle_timer_.setInterval(kSettleMs);
    connect(find_bar_, &FindBar::needleChanged, this,
            [this](const QString& text, bool, bool) { on_needle_changed(text); });
    connect(find_bar_, &FindBar::findRequested, this, &PdfViewerWidget::step_result);
    connect(find_bar_, &FindBar::closeRequested, this, &PdfViewerWidget::clear_search);
    connect(toolbar_, &PdfToolbar::searchToggled, this, &PdfViewerWidget::on_search_toggled);
    connect(&search_timer_, &QTimer::timeout, this, &PdfViewerWidget::apply_needle);
    connect(&settle_timer_, &QTimer::timeout, this, &PdfViewerWidget::on_settled);
    // A new search resets the model and each batch inserts rows; both end in the same handler,
    // which works from the model's present content and not from the signal.
    connect(search_model_, &QAbstractItemModel::modelReset, this,
            &PdfViewerWidget::on_results_changed);
    connect(search_model_, &QAbstractItemModel::rowsInserted, this,
            &PdfViewerWidget::on_results_changed);
    connect(search_model_, &QAbstractItemModel::layoutChanged, this,
            &PdfViewerWidget::on_results_changed);
    connect(search_model_, &PdfSearchModel::finished, this, &PdfViewerWidget::on_settled);

    toolbar_->set_extract_images_enabled(true);
    connect(toolbar_, &PdfToolbar::extractRequested, this, [this](bool with_images) {
        emit extractRequested(QString::fromStdWString(source_path_), with_images);
    });
}

// The document, view and search model are owned through Qt's parent tree and deleted only after
// this body, so all three still exist while the readers are stopped.
PdfViewerWidget::~PdfViewerWidget() {
    // The link read, the page sizes and the search must not outlive the document they read.
    view_->link_source().close();
    view_->stop_reading_sizes();
    search_model_->stop();
}

// Returns false when the file is refused or does not load; needs_password then tells whether a
// password was the cause, and set_password followed by another open tries again. The page tree
// check comes first, so a refused file leaves the document already open untouched.
bool PdfViewerWidget::open(const std::wstring& path) {
    if (page_tree_refused(path, document_->password())) return false;
    // Loading frees the previous document, and the search thread may be reading one of its pages.
    // stop waits for that page to finish.
    search_model_->stop();
    view_->prepare_load();
    document_->load(QString::fromStdWString(path));
    if (document_->status() != QPdfDocument::Status::Ready && !empty_document()) return false;
    // The path is taken over only after a successful load, so extraction is never asked for a file
    // that failed to open.
    source_path_ = path;
    const int n = document_->pageCount();
    page_list_->set_page_count(n);
    // The navigator stays where it was across a load, so its page is selected here.
    page_list_->select_page(view_->pageNavigator()->currentPage());
    toolbar_->set_page(0, n);
    view_->link_source().open(path, document_->password());
    // Read once per open. The toolbar keeps the answer, and on_search_toggled asks it there.
    const bool text = has_text_layer();
    toolbar_->set_text_layer(text);
    properties_ = document_properties(*document_, path, text);
    toolbar_->set_properties(properties_);
    refresh_fit_zoom();
    emit pageChanged(n > 0 ? 1 : 0, n);
    emit pathChanged();
    return true;
}

// Qt 6.4 gives a document without pages the error status, yet reports no error: it is read,
// and it opens with nothing to show.
bool PdfViewerWidget::empty_document() const {
    return document_->status() == QPdfDocument::Status::Error &&
           document_->error() == QPdfDocument::Error::None && document_->pageCount() == 0;
}

bool PdfViewerWidget::needs_password() const {
    return document_->error() == QPdfDocument::Error::IncorrectPassword;
}

// Only stores the password in the document. The next open uses it for the tree check, the load and
// the link reader.
void PdfViewerWidget::set_password(const QString& password) {
    document_->setPassword(password);
}

// Counts from 1, unlike go_to_page; 0 means that no page is shown.
int PdfViewerWidget::current_page() const {
    if (document_->status() != QPdfDocument::Status::Ready || document_->pageCount() <= 0) return 0;
    return view_->pageNavigator()->currentPage() + 1;
}

int PdfViewerWidget::page_count() const {
    return document_->pageCount();
}

void PdfViewerWidget::go_to_page(int page0) {
    const int n = document_->pageCount();
    if (document_->status() != QPdfDocument::Status::Ready || n <= 0) return;
    // In a document of 12 pages, 40 typed into the page field arrives as 39 and becomes 11, the
    // last page.
    page0 = std::clamp(page0, 0, n - 1);
    view_->pageNavigator()->jump(page0, QPointF(0, 0), 0);
    // A jump to the page already shown changes nothing and sends no signal. Setting the toolbar
    // here replaces a typed 40 with 12 even when page 12 was current.
    toolbar_->set_page(page0, n);
}

// Goes through the toolbar so that the search tool is checked too; its searchToggled signal then
// opens the find bar.
void PdfViewerWidget::start_find() {
    toolbar_->set_search_mode(true);
}

bool PdfViewerWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && event->type() == QEvent::Resize) refresh_fit_zoom();
    return DocumentTab::eventFilter(watched, event);
}

// Works out the percentage a fit mode has led to and hands it to the zoom model. Outside the fit
// modes the model's own percentage rules and nothing is done.
void PdfViewerWidget::refresh_fit_zoom() {
    if (zoom_ == nullptr || zoom_->fit() == ZoomModel::FitMode::None) return;
    const int page = view_->pageNavigator()->currentPage();
    const LinkedPdfView::PageGeometry g = view_->page_geometry(page);
    // Without a usable layout there is no scale to read, and the last percentage stays.
    if (g.scale <= 0 || view_->resolution() <= 0) return;
    // The page's scale over the view's resolution is the zoom factor: 2.0 over 1.6 gives 1.25,
    // shown as 125.
    zoom_->set_fit_zoom(static_cast<int>(std::lround(g.scale / view_->resolution() * 100)));
}

// Search.

void PdfViewerWidget::on_needle_changed(const QString& text) {
    needle_ = text;
    if (text.isEmpty()) {
        search_timer_.stop();
        settle_timer_.stop();
        // Cleared before the model is emptied: the reset calls on_results_changed at once, and
        // with searching_ still set that would start the settle timer again.
        searching_ = false;
        search_model_->search(QString());
        view_->set_current_result(-1);
        page_list_->set_hit_pages({});
    } else {
        searching_ = true;
        // Each keystroke restarts the delay, so only a pause in typing starts a search. Until then
        // the model still holds the results of the previous text.
        search_timer_.start();
    }
    update_search_status();
}

void PdfViewerWidget::apply_needle() {
    search_model_->search(needle_);
    // The reset inside search has already happened and new results arrive on later timer ticks, so
    // this cannot wipe out a fresh hit. With no current result, the first batch moves the view to
    // its first hit.
    view_->set_current_result(-1);
    searching_ = !needle_.isEmpty();
    if (searching_)
        settle_timer_.start();
    else
        settle_timer_.stop();
    update_search_status();
}

void PdfViewerWidget::on_results_changed() {
    // Only the first batch moves the view. Later ones find a current result and leave the reader
    // in place.
    if (view_->current_result() < 0 && search_model_->rowCount({}) > 0) go_to_result(0);
    // A result after the search seemed over: it was not, so "…" and the wait come back.
    if (!searching_ && !needle_.isEmpty() && search_model_->searchString() == needle_ &&
        search_model_->rowCount({}) > 0 && !search_timer_.isActive()) {
        searching_ = true;
    }
    // Every batch restarts the wait. While the typing delay runs, the results belong to an older
    // text and must not start it.
    if (searching_ && !search_timer_.isActive()) settle_timer_.start();
    update_search_status();
}

// Reached both from the settle timer and from the model's finished signal; the model has stopped
// running by the time it emits that, so the signal passes the first check.
void PdfViewerWidget::on_settled() {
    // The model says when it has searched every page; until then a quiet spell is no end.
    if (search_model_->end_known() && search_model_->running()) {
        settle_timer_.start();
        return;
    }
    // A newer text is waiting, so this end belongs to the old search; apply_needle starts the wait
    // afresh.
    if (search_timer_.isActive()) return;
    settle_timer_.stop();
    searching_ = false;
    // Pages are tinted once the search is over, not batch by batch, so the whole result list is
    // walked once per search.
    mark_hit_pages();
    update_search_status();
}

void PdfViewerWidget::mark_hit_pages() {
    QSet<int> pages;
    const int n = search_model_->rowCount({});
    for (int i = 0; i < n; ++i) {
        const int page = search_model_->resultAtIndex(i).page();
        if (page >= 0) pages.insert(page);
    }
    page_list_->set_hit_pages(pages);
}

// Ignores an index outside the results. The jump updates the toolbar and page list through the
// navigator's signal, and the view is told which result to treat as current.
void PdfViewerWidget::go_to_result(int index) {
    if (index < 0 || index >= search_model_->rowCount({})) return;
    const QPdfLink link = search_model_->resultAtIndex(index);
    if (link.page() >= 0) view_->pageNavigator()->jump(link.page(), link.location(), 0);
    view_->set_current_result(index);
}

namespace {

int wrapped(int i, int n) {
    // The % operator keeps the sign of its left side, so a step back from the first of 5 results
    // gives -1 % 5 = -1, then 4 after adding 5. A step past the last, 5, gives 0. n must be above
    // zero; step_result checks that first.
    return ((i % n) + n) % n;
}

}  // namespace

void PdfViewerWidget::step_result(int direction) {
    const int n = search_model_->rowCount({});
    if (n > 0) {
        const int c = view_->current_result();
        // With no current result a step forward starts at the first hit and a step back at the
        // last.
        go_to_result(c < 0 ? (direction < 1 ? n - 1 : 0) : wrapped(c + direction, n));
    }
    update_search_status();
}

void PdfViewerWidget::next_result() { step_result(1); }

void PdfViewerWidget::previous_result() { step_result(-1); }

void PdfViewerWidget::update_search_status() {
    if (find_bar_ == nullptr) return;
    if (needle_.isEmpty()) {
        find_bar_->set_count(QString());
        return;
    }
    const int n = search_model_->rowCount({});
    if (n > 0) {
        // Results can be present with none current, as when the same text is applied again; the
        // count then reads as the first one.
        const int i = std::max(view_->current_result(), 0);
        const int p = search_model_->resultAtIndex(i).page();
        QString text = p < 0 ? tr("%1 of %2").arg(i + 1).arg(n)
                             : tr("%1 of %2 · page %3").arg(i + 1).arg(n).arg(p + 1);
        // The ellipsis marks a total that may still grow, as in "3 of 17 · page 5…".
        if (searching_) text += QChar(0x2026);
        find_bar_->set_count(text);
        return;
    }
    find_bar_->set_count(searching_ ? tr("Searching…") : tr("No results"));
}

void PdfViewerWidget::on_search_toggled(bool on) {
    if (!on) {
        clear_search();
        return;
    }
    // Read at the open (up to eight pages' text): not again on the GUI thread at each toggle.
    const bool text =
        document_->status() == QPdfDocument::Status::Ready && toolbar_->text_layer();
    // Without a text layer the bar still opens, with its controls off and the reason in place of
    // the count.
    find_bar_->set_controls_enabled(text);
    find_bar_->show();
    if (text)
        find_bar_->focus_needle();
    else
        find_bar_->set_count(tr("scanned — text layer unavailable"));
}

void PdfViewerWidget::clear_search() {
    find_bar_->hide();
    search_timer_.stop();
    settle_timer_.stop();
    searching_ = false;
    // Emptied before the model is, so that the reset handler sees no text and neither resumes the
    // search nor shows a status for it.
    needle_.clear();
    search_model_->search(QString());
    view_->set_current_result(-1);
    page_list_->set_hit_pages({});
    toolbar_->sync_search_mode(false);
    // The find bar is hidden now, so the keyboard goes back to the pages.
    view_->setFocus(Qt::OtherFocusReason);
}

// Stops at the first page with anything but white space. Only the first kTextLayerPages pages are
// tried: a document that starts with that many image pages counts as scanned, even with text
// further on.
bool PdfViewerWidget::has_text_layer() const {
    if (document_->status() != QPdfDocument::Status::Ready) return false;
    const int n = std::min(document_->pageCount(), kTextLayerPages);
    for (int page = 0; page < n; ++page)
        if (!document_->getAllText(page).text().trimmed().isEmpty()) return true;
    return false;
}

QStringList PdfViewerWidget::document_properties(const QPdfDocument& document,
                                                 const std::wstring& path, bool text_layer) {
    // The positions are a contract with PdfPropsPopover::set_properties, which attaches its labels
    // by index. A slot left empty gets no row.
    QStringList values(11);
    values[0] = meta_text(document, QPdfDocument::MetaDataField::Title);
    values[1] = meta_text(document, QPdfDocument::MetaDataField::Author);
    const QString created = format_date(document.metaData(QPdfDocument::MetaDataField::CreationDate));
    const QString creator = meta_text(document, QPdfDocument::MetaDataField::Creator);
    // Date and creating program share one row, joined by a dot when both are known; either one
    // alone stands without the dot.
    values[2] = creator.isEmpty()   ? created
                : created.isEmpty() ? creator
                                    : created + QStringLiteral(" · ") + creator;
    values[3] = format_date(document.metaData(QPdfDocument::MetaDataField::ModificationDate));
    if (document.pageCount() > 0) {
        values[4] = QString::number(document.pageCount());
        const QSizeF size = document.pagePointSize(0);
        // A point is 1/72 inch, and 25.4 / 72 gives this factor. A first page of 595 by 842 points
        // comes out as 210 × 297 mm; the sizes of later pages are not looked at.
        constexpr double kMmPerPoint = 0.35277777777777775;
        values[5] = QObject::tr("%1 × %2 mm")
                        .arg(std::lround(size.width() * kMmPerPoint))
                        .arg(std::lround(size.height() * kMmPerPoint));
    }
    editor::platform::FileInfo info;
    if (open_file(path, info)) values[6] = pdf_file_size_text(info.size);
    values[7] = pdf_header_version(path);
    values[8] = QStringLiteral("Qt PDF %1").arg(QString::fromLatin1(qVersion()));
    values[9] = text_layer ? QObject::tr("Yes") : QObject::tr("No (scanned)");
    return values;
}

// Sizes under 10 KB and those in MB keep one decimal, the KB range between them none: 5,000 bytes
// give 4.9 KB, 500,000 give 488 KB and 3,000,000 give 2.9 MB. Zero gives an empty text, so the row
// is left out.
QString pdf_file_size_text(uint64_t bytes) {
    if (bytes == 0) return {};
    const double k = double(bytes) / 1024.0;
    if (k < 1024) return QObject::tr("%1 KB").arg(QString::number(k, 'f', k < 10 ? 1 : 0));
    return QObject::tr("%1 MB").arg(QString::number(k / 1024, 'f', 1));
}

// Reads the version from the file's own header, since the marker need not be at the very first
// byte: it is looked for in the first 64. A failed read or a missing marker gives an empty text.
QString pdf_header_version(const std::wstring& path) {
    editor::platform::FileInfo info;
    std::optional<editor::platform::ReadHandle> handle = open_file(path, info);
    if (!handle) return {};
    char head[64];
    const int64_t got = editor::platform::read_at(*handle, 0, head, sizeof head);
    if (got <= 0) return {};
    const std::string_view read(head, static_cast<size_t>(got));
    const size_t at = read.find("%PDF-");
    // Five bytes of marker and three of version must both be inside what was read; "%PDF-1.7" is
    // exactly eight and gives 1.7.
    if (at == std::string_view::npos || read.size() - at < 8) return {};
    return QString::fromLatin1(read.data() + at + 5, 3).trimmed();
}

}  // namespace qel_app
