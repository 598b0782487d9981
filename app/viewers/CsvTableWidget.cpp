/*
 * Loads a table file into a tab, shows it in the grid and keeps it in step with the file on disk.
 * load_file builds a document and a model, and for large text a job that indexes rows in the
 * background while a timer brings the new rows into the view. A file watcher triggers the same
 * load again and puts the active cell back. The view points at the model, the model at the
 * document, and the job reads the document's table, so replacing or destroying them must follow
 * that order.
 */
#include "app/viewers/CsvTableWidget.h"

#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <new>

#include "app/editor/BigFileBanner.h"
#include "app/frame/HelpContext.h"
#include "app/viewers/CsvIndexJob.h"
#include "app/viewers/CsvModel.h"
#include "app/viewers/CsvTableView.h"
#include "editor/Document.h"
#include "editor/PluginManager.h"

namespace qel_app {

namespace {

constexpr int kPollMs = 50;

// Lowers ASCII letters only, so the result does not depend on the locale: "data.TSV" gives "tsv",
// the form CsvModel compares with. A name without an extension gives an empty string.
std::string lower_extension_of(const std::wstring& path) {
    const std::u8string ext = std::filesystem::path(path).extension().u8string();
    std::string text(ext.begin(), ext.end());
    if (!text.empty() && text.front() == '.') text.erase(0, 1);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// With the error code overload, a missing or unreadable path gives false instead of throwing.
bool is_regular(const std::wstring& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

bool is_utf16(editor::encoding::TextEncoding e) {
    return e == editor::encoding::TextEncoding::Utf16Le ||
           e == editor::encoding::TextEncoding::Utf16Be;
}

}  // namespace

// Starts with an empty document, so that methods such as encoding() have one to ask before the
// first load.
CsvTableWidget::CsvTableWidget(editor::PluginManager* plugins, QWidget* parent)
    : DocumentTab(parent), plugins_(plugins), document_(std::make_unique<editor::Document>()) {
    set_help_context(this, {QStringLiteral("60-formats/csv"), QString()});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("csvBar"));
    auto* bar_layout = new QHBoxLayout(bar);
    bar_layout->setContentsMargins(4, 2, 4, 2);
    open_as_text_ = new QToolButton(bar);
    open_as_text_->setText(tr("Open as text"));
    open_as_text_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar_layout->addWidget(open_as_text_);
    note_ = new QLabel(bar);
    note_->setObjectName(QStringLiteral("csvNote"));
    note_->hide();
    bar_layout->addWidget(note_);
    bar_layout->addStretch();
    layout->addWidget(bar);
    banner_ = new BigFileBanner(this);
    layout->addWidget(banner_);
    view_ = new CsvTableView(this);
    layout->addWidget(view_, 1);
    setFocusProxy(view_);
    watcher_ = new QFileSystemWatcher(this);
    poll_ = new QTimer(this);
    poll_->setInterval(kPollMs);

    connect(banner_, &BigFileBanner::learnMoreRequested, this, [this] {
        emit helpRequested({QStringLiteral("40-large-files/large-files"),
                            QStringLiteral("disabled-features")});
    });
    connect(open_as_text_, &QToolButton::clicked, this,
            [this] { emit openAsTextRequested(QString::fromStdWString(path_)); });
    // The view counts columns from 0 and the signal from 1. Rows pass unchanged, because the
    // header is row 0 and the first data row is already 1.
    connect(view_, &CsvTableView::activeCellChanged, this,
            [this](int row, int column) { emit rowColChanged(row, column + 1); });
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &CsvTableWidget::on_file_changed);
    // A file that vanished (deleted, or replaced by a rename not yet finished) is watched again
    // through its folder once it is back.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString&) {
        if (!path_.empty() && is_regular(path_)) on_file_changed(QString::fromStdWString(path_));
    });
    connect(poll_, &QTimer::timeout, this, &CsvTableWidget::poll_index);
}

CsvTableWidget::~CsvTableWidget() {
    // The scan reads the document: it ends before the document goes.
    job_.reset();
}

// The document and model are built in locals and take the place of the shown ones only after the
// steps that can refuse the file. A false result thus leaves the view on its former model.
bool CsvTableWidget::load_file(const std::wstring& path) {
    ++load_count_;
    // A FIFO or a device would block the read or never end.
    if (!is_regular(path)) return false;
    const std::string extension = lower_extension_of(path);
    auto document = std::make_unique<editor::Document>();
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(std::filesystem::path(path), ec);
    bool loaded = false;
    try {
        // Small files take the plug-in's road; large ones are opened (and mapped) by the core,
        // since the plug-in's read would hold the whole text several times over.
        if (plugins_ != nullptr && !ec && size < kDirectOpenBytes) {
            // Without a reader for the extension, or when reading fails for another reason than
            // undecodable text, `loaded` stays false and the document opens the file itself.
            if (const auto* reader = plugins_->text_reader_for(extension)) {
                editor::PluginManager::ReadResult read = plugins_->read_file(*reader, path);
                if (read.ok()) {
                    document->set_text(std::move(read.text), read.encoding);
                    document->set_extension(extension);
                    document->set_path(path);
                    loaded = true;
                } else if (read.error == editor::PluginManager::ReadError::undecodable) {
                    return false;
                }
            }
        }
        if (!loaded && document->open(path) != 0) return false;
        // Kept UTF-16 bytes are not text the row scan can read.
        if (document->keep_bytes() && is_utf16(document->encoding())) return false;
    } catch (const std::bad_alloc&) {
        qWarning("CsvTableWidget::load_file failed: out of memory");
        return false;
    }

    // A scan still running reads the old document, so it must end before that document is replaced
    // below.
    job_.reset();
    std::unique_ptr<CsvModel> model;
    try {
        if (document->table().size() >= kDirectOpenBytes) {
            // The index is shared: the job fills it while the model reads it. The model can be
            // built at once because it finds row 0 without the index.
            auto index = std::make_shared<editor::CsvRowIndex>();
            job_ = std::make_unique<CsvIndexJob>(document->table(), index);
            model = std::make_unique<CsvModel>(*document, extension, std::move(index));
        } else {
            model = std::make_unique<CsvModel>(*document, extension);
        }
    } catch (const std::bad_alloc&) {
        // The new job may already be reading the local document, which is destroyed on return, so
        // it has to end first.
        job_.reset();
        qWarning("CsvTableWidget::load_file failed: out of memory");
        return false;
    }
    // The view moves to the new model before the old one is freed, and the old document goes last
    // because the old model points at it. Another order would leave a dangling pointer for a time.
    view_->set_model(model.get());
    model_ = std::move(model);
    document_ = std::move(document);
    path_ = path;
    if (job_)
        poll_->start();
    else
        poll_->stop();
    update_note();
    update_big_file_banner();
    // Watches from an earlier load, including one on a folder, are dropped so that only the
    // current file is followed.
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    watcher_->addPath(QString::fromStdWString(path_));
    emit pathChanged();
    emit dirtyChanged(false);
    return true;
}

void CsvTableWidget::poll_index() {
    if (!job_ || !model_) {
        poll_->stop();
        return;
    }
    // Asked before the view is refreshed: if the job ends in between, `done` is still false and
    // the next tick picks up the last rows.
    const bool done = job_->finished();
    view_->rows_grew();
    update_note();
    if (done) {
        poll_->stop();
        job_.reset();
        update_note();
    }
}

bool CsvTableWidget::indexing() const { return job_ != nullptr && !job_->finished(); }

// Blocks the calling thread until the job ends, then calls poll_index itself to do the final
// refresh without waiting for the timer.
void CsvTableWidget::wait_for_index() {
    while (job_ && !job_->finished()) QThread::msleep(5);
    poll_index();
}

void CsvTableWidget::update_note() {
    QString text;
    if (job_ && !job_->finished()) {
        // Per mille become whole percent, rounded down: 457 shows as 45%.
        text = tr("Indexing rows… %1%").arg(job_->progress_per_mille() / 10);
    } else if (model_ && model_->index().cut()) {
        text = tr("Showing the first %n rows", nullptr, model_->row_count());
    }
    note_->setText(text);
    note_->setVisible(!text.isEmpty());
}

// isHidden tells whether the label itself was hidden, so the note is also returned while the whole
// tab is not on screen.
QString CsvTableWidget::note() const { return note_->isHidden() ? QString() : note_->text(); }

// Shown only when the document is in a mode other than Normal; otherwise a banner left from an
// earlier file is cleared.
void CsvTableWidget::update_big_file_banner() {
    const editor::DocumentMode mode = document_->mode();
    if (mode == editor::DocumentMode::Normal) {
        banner_->clear();
        return;
    }
    const QString mode_name = mode == editor::DocumentMode::HugeSlice
                                  ? QStringLiteral("HugeSlice")
                                  : QStringLiteral("LargeText");
    const QString name =
        path_.empty()
            ? tr("This file")
            : QString::fromStdWString(std::filesystem::path(path_).filename().wstring());
    const double size = static_cast<double>(document_->table().size());
    // The units are powers of 1024: 1,610,612,736 bytes show as 1.50 GB, and anything below
    // 1,073,741,824 is given in MB with one decimal.
    const QString size_text = size >= 1073741824.0
                                  ? tr("%1 GB").arg(size / 1073741824.0, 0, 'f', 2)
                                  : tr("%1 MB").arg(size / 1048576.0, 0, 'f', 1);
    banner_->set_message(name, size_text, mode_name,
                         {tr("multi-line regex"), tr("symbol indexing")});
}

void CsvTableWidget::on_file_changed(const QString&) {
    if (path_.empty()) return;
    // Taken before the load, since set_model resets the active cell. If the file has become
    // shorter, set_active_cell clamps the old position into it.
    const int row = view_->active_row();
    const int column = view_->active_column();
    // The change cancels an index still being built: the load below starts one anew.
    if (is_regular(path_) && load_file(path_)) view_->set_active_cell(row, column);
    const QString watched = QString::fromStdWString(path_);
    // Replacing or deleting a file can end its watch. If the path cannot be added again, its
    // folder is watched until the file is back, and the folder watch is removed once the file's
    // own watch holds.
    if (!watcher_->files().contains(watched, Qt::CaseSensitive)) {
        if (!watcher_->addPath(watched)) {
            const QString folder =
                QString::fromStdWString(std::filesystem::path(path_).parent_path().wstring());
            if (!watcher_->directories().contains(folder)) watcher_->addPath(folder);
        } else if (!watcher_->directories().isEmpty()) {
            watcher_->removePaths(watcher_->directories());
        }
    }
}

void CsvTableWidget::copy() { view_->copy_cell(); }

// Counted from 1; the header row 0 and a missing view also give 1.
int CsvTableWidget::current_row() const {
    return view_ != nullptr && view_->active_row() >= 2 ? view_->active_row() : 1;
}

int CsvTableWidget::current_column() const {
    return view_ != nullptr ? view_->active_column() + 1 : 1;
}

editor::encoding::TextEncoding CsvTableWidget::encoding() const { return document_->encoding(); }

}  // namespace qel_app
