/*
 * Turns each call of a window into work on a shared service or on a page widget. Side pages are
 * made by id, and the Search page made last stays in search_page_, so that requests sent later by
 * name through pending can reach it. The functions that take a tab find its viewer class by a cast
 * and give an empty answer, or do nothing, when no cast fits. Search rules and filter sets travel
 * the other way, from the window to the Search page, and the roots also go to the file-table
 * service.
 */
#include "app/window/WindowNeighbours.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "app/editor/DocCacheStore.h"
#include "app/editor/EditorWidget.h"
#include "app/editor/WebPreviewHost.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichEditorWidget.h"
#include "app/search/FindInFilesDock.h"
#include "app/search/RichTextExtractor.h"
#include "app/services/ContentIndexService.h"
#include "app/services/DocumentCache.h"
#include "app/services/FileTableService.h"
#include "app/settings/PluginsPanel.h"
#include "app/settings/SettingsView.h"
#include "app/settings/defender/DefenderService.h"
#include "app/settings/help/HelpWindow.h"
#include "app/settings/updates/UpdateService.h"
#include "app/viewers/CsvTableWidget.h"
#include "app/viewers/ImageViewerWidget.h"
#include "app/viewers/PdfExtractJob.h"
#include "app/viewers/PdfViewerWidget.h"
#include "app/viewers/SourceControlPanel.h"
#include "app/window/MainWindow.h"
#include "app/rich/RichTabAccess.h"
#include "app/workspace/ProjectTreePanel.h"
#include "editor/PluginManager.h"

namespace qel_app {

namespace {

// The text tab's view of the document cache: records located, read and written by the services.
class ServicesDocCache final : public DocCacheStore {
  public:
    editor::DocFingerprint key(const QString& path, const unsigned char* bytes,
                               uint64_t size) override {
        return doc_fingerprint(path, bytes, size);
    }
    std::optional<editor::DocRecord> load(const QString& path,
                                          const editor::DocFingerprint& key) override {
        return load_doc_record(path, key);
    }
    void store(const QString& path, const editor::DocFingerprint& key,
               editor::DocRecord record) override {
        store_doc_record(path, key, std::move(record));
    }
    int wanted_lines(const QString& path) override { return doc_cache_wanted(path); }
};

// A window that has closed (a close that was refused leaves it shown) drops its search results.
class CloseWatcher : public QObject {
  public:
    // The page is the watcher's parent, so both go together, and Qt drops a destroyed filter from
    // the window it watched.
    explicit CloseWatcher(FindInFilesDock* page) : QObject(page), page_(page) {}

  protected:
    // The filter runs before the window has handled the close, so the outcome is not known yet.
    // The zero timer puts the check off until control is back in the event loop. False lets the
    // event go on to the window, which a true result would prevent.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            // The window may be deleted before the timer fires, hence the QPointer. Passing page_
            // as the timer's context drops the call if the page goes first, which keeps the
            // captured raw pointer valid.
            QPointer<QWidget> window = qobject_cast<QWidget*>(watched);
            QTimer::singleShot(0, page_, [page = page_, window] {
                if (window && !window->isVisible()) page->clear_results();
            });
        }
        return false;
    }

  private:
    FindInFilesDock* page_;
};

// The page's workspace as the window's folders panel holds it.
void hand_workspace(FindInFilesDock* page) {
    // The window is looked up anew on each call. A page outside a MainWindow, or a window whose
    // folders panel does not exist yet, leaves the page's workspace as it was.
    auto* window = qobject_cast<MainWindow*>(page->window());
    if (window == nullptr || window->project_panel() == nullptr) return;
    const ProjectTreePanel* panel = window->project_panel();
    const QString project_file = panel->active_project_file();
    QString project_name;
    // The name stays empty when no open project has the active project file.
    for (const ProjectEntry& entry : window->open_projects())
        if (entry.project_file == project_file) project_name = entry.name;
    page->set_workspace(panel->active_root(), panel->roots(),
                        project_file.isEmpty() ? QStringList() : panel->project_folders(project_file),
                        project_name, project_file);
}

}  // namespace

WindowNeighbours::~WindowNeighbours() = default;

void WindowNeighbours::step(const char*) {}

// The name is compared by content. "index_project" is handled first because it needs no Search
// page; its first argument is the path, and an empty one is ignored. Other names need a living
// page, and an unknown name ends here without effect.
void WindowNeighbours::pending(const char* name, const QStringList& args) {
    if (qstrcmp(name, "index_project") == 0) {
        if (!args.isEmpty() && !args.first().isEmpty())
            ContentIndexService::instance().index_project(args.first());
        return;
    }
    // The QPointer turns null when the page is destroyed, so a late request ends at the check
    // below.
    auto* search = qobject_cast<FindInFilesDock*>(search_page_.data());
    if (search == nullptr) return;
    if (qstrcmp(name, "focus_query") == 0) {
        search->focus_query();
    } else if (qstrcmp(name, "refresh_search_rules") == 0) {
        hand_workspace(search);
    }
}

// The namespace qualifier matters: the bare name would find this member and call itself without
// end.
void WindowNeighbours::show_help(const help::HelpTarget& target) { help::show_help(target); }

// An id without a page class of its own gives an empty widget named after it: "notes" becomes
// "notesPage". With a parent, Qt's parent ownership deletes the page; with a null parent the
// caller owns it.
QWidget* WindowNeighbours::make_side_page(const QString& id, QWidget* parent) {
    if (id == QLatin1String("search")) {
        auto* search = new FindInFilesDock(plugin_manager(), parent);
        search->setObjectName(QStringLiteral("searchPage"));
        search_page_ = search;
        // The top-level window is taken at this moment, so the parent must already sit inside its
        // final window, or the watcher waits for the close of the wrong widget.
        if (parent != nullptr) parent->window()->installEventFilter(new CloseWatcher(search));
        return search;
    }
    if (id == QLatin1String("plugin")) {
        auto* panel = new PluginsPanel(parent);
        panel->setObjectName(QStringLiteral("pluginPage"));
        return panel;
    }
    if (id == QLatin1String("git")) {
        auto* panel = new SourceControlPanel(parent);
        panel->setObjectName(QStringLiteral("gitPage"));
        return panel;
    }
    auto* page = new QWidget(parent);
    page->setObjectName(id + QStringLiteral("Page"));
    return page;
}

QWidget* WindowNeighbours::make_settings_page(QWidget* parent) {
    auto* page = new SettingsView(parent);
    page->setObjectName(QStringLiteral("settingsPage"));
    return page;
}

void WindowNeighbours::install_rich_text_extractor() {
    ContentIndexService::instance().set_callbacks(make_rich_text_extractor(plugin_manager()));
}

void WindowNeighbours::install_document_cache() {
    // A static object outlives every window, so the pointer handed over stays valid when the
    // window that installed it is gone. Further windows hand over the same object.
    static ServicesDocCache cache;
    set_doc_cache_store(&cache);
}

void WindowNeighbours::release_owner(const void* window) {
    FileTableService::instance().release_owner(window);
}

// The first cast that fits decides the kind, and fields that do not belong to it keep their
// defaults: an image still reports row 1 and page 0. A null tab fails every cast and gives
// nullopt.
std::optional<ViewerFacts> WindowNeighbours::viewer_facts(DocumentTab* tab) {
    if (auto* table = qobject_cast<CsvTableWidget*>(tab)) {
        ViewerFacts facts;
        facts.kind = ViewerFacts::Kind::Table;
        facts.encoding = static_cast<int>(table->encoding());
        facts.row = table->current_row();
        facts.column = table->current_column();
        return facts;
    }
    if (auto* image = qobject_cast<ImageViewerWidget*>(tab)) {
        ViewerFacts facts;
        facts.kind = ViewerFacts::Kind::Image;
        facts.image_source = image->source_size();
        facts.image_shown = image->image().size();
        return facts;
    }
    if (auto* rich = qobject_cast<RichEditorWidget*>(tab)) {
        ViewerFacts facts;
        facts.kind = ViewerFacts::Kind::Rich;
        facts.words = rich->word_count();
        return facts;
    }
    if (auto* pdf = qobject_cast<PdfViewerWidget*>(tab)) {
        ViewerFacts facts;
        facts.kind = ViewerFacts::Kind::Pdf;
        facts.page = pdf->current_page();
        facts.page_count = pdf->page_count();
        return facts;
    }
    return std::nullopt;
}

// Wire a tab once: a connection to a function object cannot be made unique, so a second call would
// deliver each report twice. An empty report is skipped, since calling an empty std::function
// throws. The tab is also the context object, so the connections end with it.
void WindowNeighbours::wire_viewer(DocumentTab* tab, const ViewerReports& reports) {
    if (auto* table = qobject_cast<CsvTableWidget*>(tab)) {
        if (reports.row_col)
            QObject::connect(table, &CsvTableWidget::rowColChanged, table, reports.row_col);
    }
    if (auto* pdf = qobject_cast<PdfViewerWidget*>(tab)) {
        if (reports.page) QObject::connect(pdf, &PdfViewerWidget::pageChanged, pdf, reports.page);
    }
    if (auto* rich = qobject_cast<RichEditorWidget*>(tab)) {
        if (reports.words)
            QObject::connect(rich, &RichEditorWidget::wordCountChanged, rich, reports.words);
        if (reports.status_message)
            QObject::connect(rich, &RichEditorWidget::statusMessage, rich, reports.status_message);
        if (reports.recovery_discarded)
            QObject::connect(rich, &RichEditorWidget::recoveryDiscarded, rich,
                             reports.recovery_discarded);
    }
}

// A null tab gives all flags false, and a tab without a preview host leaves the three provider
// flags false. Availability is asked only of a provider that exists, so markdown_available implies
// markdown_provider.
PreviewState WindowNeighbours::preview_state(EditorWidget* tab) {
    PreviewState state;
    if (tab == nullptr) return state;
    state.shown = tab->preview_active();
    state.block_editing = tab->preview_block_editing();
    if (const WebPreviewHost* host = tab->preview_host()) {
        state.markdown_provider = host->markdown_provider != nullptr;
        state.markdown_available =
            state.markdown_provider && host->markdown_provider->is_available();
        state.html_provider = host->html_provider != nullptr;
    }
    return state;
}

// The cast is made at run time because the tab's static type does not tell whether it has the rich
// side. A null tab gives null.
RichTabAccess* WindowNeighbours::rich_tab(DocumentTab* tab) {
    return dynamic_cast<RichTabAccess*>(tab);
}

// The service is reached through the virtual update_service, so a derived class that supplies
// another service changes this answer too.
bool WindowNeighbours::update_installing() {
    return update_service().state() == updates::UpdateService::Installing;
}

defender::DefenderService& WindowNeighbours::defender() {
    return defender::DefenderService::instance();
}

updates::UpdateService& WindowNeighbours::update_service() {
    return updates::UpdateService::instance();
}

void WindowNeighbours::start_extraction(PdfExtractJob& job) { job.start(); }

QString WindowNeighbours::program_folder() { return QCoreApplication::applicationDirPath(); }

// The roots go to the file-table service even when the page is null or of another class; only the
// rules and summaries need the Search page. The owner is the key the roots are held under, so
// release_owner must get the same pointer.
void WindowNeighbours::hand_search_rules(QWidget* page, const void* owner,
                                         const SearchRulesHandover& handover) {
    if (auto* search = qobject_cast<FindInFilesDock*>(page)) {
        search->set_root_rules(handover.rules);
        search->set_rule_summaries(handover.summaries);
    }
    FileTableService::instance().set_roots(owner, handover.specs);
}

void WindowNeighbours::hand_filter_sets(QWidget* page, const FilterSetsHandover& handover) {
    auto* search = qobject_cast<FindInFilesDock*>(page);
    if (search == nullptr) return;
    // Only a bare pointer to the first list is passed, without a count, so the array's size of
    // four and what the page reads must change together.
    search->set_filter_groups(handover.groups.data());
    search->set_project_file_sets(handover.project_sets);
    search->set_set_resolver(handover.resolver);
}

}  // namespace qel_app
