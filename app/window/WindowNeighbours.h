#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <QHash>
#include <QList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/frame/HelpTarget.h"
#include "app/search/SearchFilterMenu.h"
#include "app/search/SearchRules.h"
#include "app/services/RootSpec.h"

class QWidget;

namespace qel_app::defender {
class DefenderService;
}
namespace qel_app::updates {
class UpdateService;
}

namespace qel_app {

class PdfExtractJob;

class DocumentTab;
class EditorWidget;
class RichTabAccess;

// What the status bar shows of a tab that is not a text tab.
struct ViewerFacts {
    enum class Kind { Table, Rich, Image, Pdf, Other };
    Kind kind = Kind::Other;
    int encoding = 0;  // a table's encoding id
    int row = 1;
    int column = 1;
    int words = 0;
    QSize image_source;
    QSize image_shown;
    int page = 0;
    int page_count = 0;
};

// The reports a viewer tab sends the window; each is called on the GUI thread.
struct ViewerReports {
    std::function<void(int row, int column)> row_col;
    std::function<void(int words)> words;
    std::function<void(int current, int total)> page;
    std::function<void(const QString& text)> status_message;
    std::function<void()> recovery_discarded;
};

// The preview side of a text tab and the providers of the window's preview host.
struct PreviewState {
    bool shown = false;
    bool block_editing = false;
    bool markdown_provider = false;
    bool markdown_available = false;
    bool html_provider = false;
};

// What a window's search rules hand on once the plug-ins are loaded.
struct SearchRulesHandover {
    QHash<QString, std::shared_ptr<const editor::RootRules>> rules;
    QHash<QString, QList<RootRuleSummary>> summaries;
    QList<RootSpec> specs;  // the window's roots for the file-table service
};

// The filter menu's groups (languages, purpose, yours, project), each root's project sets, and
// the resolver of set names with a root's project sets.
struct FilterSetsHandover {
    std::array<QList<FilterSetEntry>, 4> groups;
    QHash<QString, QList<FilterSetEntry>> project_sets;
    std::function<QStringList(const QString& root, const QStringList& names)> resolver;
};

// The window's one road to the services and pages around it. What exists is called for real by
// this base class; the rest is a silent stand-in (an empty page, a service that does nothing)
// until its own class is bound here. Tests derive from it to record and to script.
class WindowNeighbours {
  public:
    virtual ~WindowNeighbours();

    // A construction step has run (named as the window's source names it).
    virtual void step(const char* name);
    // A member whose work is not built yet was called; the stand-in ignores it, except what the
    // Search page answers: "focus_query" and "refresh_search_rules" (its workspace), and
    // "index_project", which the content-index service carries out.
    virtual void pending(const char* name, const QStringList& args);
    // Opens the help window on the target (an empty one: the contents, or the window as it is).
    virtual void show_help(const help::HelpTarget& target);

    // Side pages: "search" is the Search page, "plugin" the plug-ins panel and "git" the
    // source-control panel. The settings page is the settings screen.
    virtual QWidget* make_side_page(const QString& id, QWidget* parent);
    virtual QWidget* make_settings_page(QWidget* parent);

    // The content index reads rich formats through the format plug-ins.
    virtual void install_rich_text_extractor();
    // Text tabs keep their line indexes in the background services' document cache.
    virtual void install_document_cache();
    // Detaches a window from every root of the file-table service.
    virtual void release_owner(const void* window);

    // Table, rich, image and PDF tabs: their facts and reports; other tabs give nothing.
    virtual std::optional<ViewerFacts> viewer_facts(DocumentTab* tab);
    virtual void wire_viewer(DocumentTab* tab, const ViewerReports& reports);
    // The text tab's preview as the tab and its window's preview host report it.
    virtual PreviewState preview_state(EditorWidget* tab);
    // The rich editor's side of a rich tab; null for every other tab.
    virtual RichTabAccess* rich_tab(DocumentTab* tab);
    // The update service is installing an update: closing asks nothing.
    virtual bool update_installing();
    // The Defender and update services every window of the process shares.
    virtual defender::DefenderService& defender();
    virtual updates::UpdateService& update_service();
    // Starts the job's thread; throws what the job's start throws.
    virtual void start_extraction(PdfExtractJob& job);
    // The folder of the documents installed beside the program.
    virtual QString program_folder();

    // The compiled rules to the Search page and the roots to the file-table service, `owner`
    // being the window.
    virtual void hand_search_rules(QWidget* page, const void* owner,
                                   const SearchRulesHandover& handover);
    // The filter menu's groups, each root's project sets and the resolver, to the page.
    virtual void hand_filter_sets(QWidget* page, const FilterSetsHandover& handover);

  private:
    // The Search page made last: one neighbours object serves one window.
    QPointer<QWidget> search_page_;
};

}  // namespace qel_app
