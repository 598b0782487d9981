#include "app/viewers/PdfViewerWidget.h"

#include <QDateTime>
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

#include "app/frame/FsPath.h"
#include "app/frame/HelpContext.h"
#include "app/viewers/LinkedPdfView.h"
#include "app/viewers/PdfPageList.h"
#include "editor/platform/FileSystem.h"
#include "extract/PDFParser.h"
#include "extract/PageTreeCheck.h"
#include "extract/PdfExtractor.h"

namespace qel_app {

namespace {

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
        return false;
    }
}

}  // namespace

PdfViewerWidget::PdfViewerWidget(QWidget* parent) : DocumentTab(parent) {
    set_help_context(this, help::HelpTarget{QStringLiteral("60-formats/pdf"), {}});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* middle = new QWidget(this);
    auto* row = new QHBoxLayout(middle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    page_list_ = new PdfPageList(middle);
    row->addWidget(page_list_, 0);
    layout->addWidget(middle, 1);

    document_ = new QPdfDocument(this);
    search_model_ = new QPdfSearchModel(this);
    search_model_->setDocument(document_);

    view_ = new LinkedPdfView(middle);
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->set_search_model(search_model_);
    view_->setDocument(document_);
    connect(document_, &QPdfDocument::statusChanged, view_, &LinkedPdfView::on_status_changed);
    row->addWidget(view_, 1);

    connect(view_->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this,
            [this](int page) {
                page_list_->select_page(page);
                emit pageChanged(page + 1, page_count());
            });
    connect(page_list_, &PdfPageList::pageActivated, this, &PdfViewerWidget::go_to_page);
}

PdfViewerWidget::~PdfViewerWidget() {
    // The link read must not outlive the document it was started for.
    view_->link_source().close();
}

bool PdfViewerWidget::open(const std::wstring& path) {
    if (page_tree_refused(path, document_->password())) return false;
    document_->load(QString::fromStdWString(path));
    if (document_->status() != QPdfDocument::Status::Ready) return false;
    source_path_ = path;
    const int n = document_->pageCount();
    page_list_->set_page_count(n);
    // The navigator stays where it was across a load, so its page is selected here.
    page_list_->select_page(view_->pageNavigator()->currentPage());
    view_->link_source().open(path, document_->password());
    const bool text = has_text_layer();
    properties_ = document_properties(*document_, path, text);
    emit pageChanged(n > 0 ? 1 : 0, n);
    emit pathChanged();
    return true;
}

bool PdfViewerWidget::needs_password() const {
    return document_->error() == QPdfDocument::Error::IncorrectPassword;
}

void PdfViewerWidget::set_password(const QString& password) {
    document_->setPassword(password);
}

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
    page0 = std::clamp(page0, 0, n - 1);
    view_->pageNavigator()->jump(page0, QPointF(0, 0), 0);
}

bool PdfViewerWidget::has_text_layer() const {
    if (document_->status() != QPdfDocument::Status::Ready) return false;
    const int n = std::min(document_->pageCount(), kTextLayerPages);
    for (int page = 0; page < n; ++page)
        if (!document_->getAllText(page).text().trimmed().isEmpty()) return true;
    return false;
}

QStringList PdfViewerWidget::document_properties(const QPdfDocument& document,
                                                 const std::wstring& path, bool text_layer) {
    QStringList values(11);
    values[0] = meta_text(document, QPdfDocument::MetaDataField::Title);
    values[1] = meta_text(document, QPdfDocument::MetaDataField::Author);
    const QString created = format_date(document.metaData(QPdfDocument::MetaDataField::CreationDate));
    const QString creator = meta_text(document, QPdfDocument::MetaDataField::Creator);
    values[2] = creator.isEmpty()   ? created
                : created.isEmpty() ? creator
                                    : created + QStringLiteral(" · ") + creator;
    values[3] = format_date(document.metaData(QPdfDocument::MetaDataField::ModificationDate));
    if (document.pageCount() > 0) {
        values[4] = QString::number(document.pageCount());
        const QSizeF size = document.pagePointSize(0);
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

QString pdf_file_size_text(uint64_t bytes) {
    if (bytes == 0) return {};
    const double k = double(bytes) / 1024.0;
    if (k < 1024) return QObject::tr("%1 KB").arg(QString::number(k, 'f', k < 10 ? 1 : 0));
    return QObject::tr("%1 MB").arg(QString::number(k / 1024, 'f', 1));
}

QString pdf_header_version(const std::wstring& path) {
    editor::platform::FileInfo info;
    std::optional<editor::platform::ReadHandle> handle = open_file(path, info);
    if (!handle) return {};
    char head[64];
    const int64_t got = editor::platform::read_at(*handle, 0, head, sizeof head);
    if (got <= 0) return {};
    const std::string_view read(head, static_cast<size_t>(got));
    const size_t at = read.find("%PDF-");
    if (at == std::string_view::npos || read.size() - at < 8) return {};
    return QString::fromLatin1(read.data() + at + 5, 3).trimmed();
}

}  // namespace qel_app
