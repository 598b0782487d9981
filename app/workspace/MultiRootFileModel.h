#pragma once

// One tree of the open projects' folders and the free folders, listed lazily from the disk
// one level at a time. Changes are announced row by row so expansion survives edits.

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

class QMimeData;

namespace qel_app {

struct SectionFolder {
    QString path;
    bool network = false;  // shown in its written form, never listed
};

struct ProjectSection {
    QString project_file;
    QString name;
    QList<SectionFolder> folders;
};

class MultiRootFileModel : public QAbstractItemModel {
    Q_OBJECT

  public:
    enum Roles {
        IsRootRole = Qt::UserRole + 1,
        IsDirRole,
        PathRole,
        SuffixRole,
        InActiveRootRole,
        ShowPathRole,
        DepthRole,
        UnavailableRole,
        IsSeparatorRole,
        IsProjectRootRole,
        ProjectFileRole,
        IsHeaderRole,
    };

    struct Node;
    // A node made in its parent's block (one listing) is only emptied here; the block frees it.
    struct NodeDelete {
        void operator()(Node* node) const;
    };
    using NodePtr = std::unique_ptr<Node, NodeDelete>;

    struct Node {
        QString path;  // top-level rows only; path_of makes it for the rows below
        QString name;
        bool is_dir = true;
        bool is_root = false;
        bool is_separator = false;
        bool is_header = false;
        bool in_project = false;
        QString project_file;
        bool network = false;
        bool listed = false;
        bool in_block = false;
        Node* parent = nullptr;
        // Nodes of the listing, made at once: one allocation for a folder of 100,000 entries.
        // Before `children`, so that the children are let go before their storage.
        std::unique_ptr<Node[]> block;
        std::vector<NodePtr> children;
    };

    struct RowSpec {
        QString path;
        QString project_file;
        QString label;
        bool in_project = false;
        bool is_separator = false;
        bool is_header = false;
        bool network = false;
    };

    explicit MultiRootFileModel(QObject* parent = nullptr);
    ~MultiRootFileModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    void fetchMore(const QModelIndex& parent) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void set_projects(const QList<ProjectSection>& sections);
    void add_free_root(const QString& path);
    void remove_free_root(const QString& path);
    void set_active_root(const QString& path);
    QString active_root() const { return active_root_; }
    QList<QString> free_roots() const { return free_roots_; }
    QList<QString> root_paths() const;
    QList<QString> project_root_paths() const;
    QList<QString> project_folders(const QString& project_file) const;
    QString active_project_file() const;
    QList<QString> project_files() const;
    QString project_name(const QString& project_file) const;
    bool section_has_folder(const QString& project_file, const QString& folder) const;
    bool can_join_some_project(const QString& folder) const;
    bool has_empty_section() const;
    int separator_row() const;
    int header_row(const QString& project_file) const;
    QString top_root_path(const QModelIndex& index) const;
    QString project_file_of(const QModelIndex& index) const;
    QModelIndex index_of_path(const QString& path) const;
    bool is_folder(const QString& path) const;
    void refresh_folder(const QString& path);

    static QString read_folder_mime(const QMimeData* mime);
    static QString canonical(const QString& path);
    static constexpr const char* kFreeFolderMime = "application/x-qel-free-folder";

  private:
    Node* node_of(const QModelIndex& index) const;
    QString path_of(const Node* node) const;
    QModelIndex index_of_node(const Node* node) const;
    Node* find_node(const QString& path) const;
    Node* find_node_exact(const QString& path) const;
    const Node* top_ancestor(const Node* node) const;
    QList<RowSpec> desired_specs() const;
    void rebuild_roots();
    bool is_network_folder(const QString& path) const;
    const Node* root_row_same_path(const QString& path) const;

    NodePtr root_;
    QString active_root_;
    QList<ProjectSection> sections_;
    QList<QString> free_roots_;
    int announcing_ = 0;  // inside a change notice
};

// Folders first, then files, each sorted by name without case, made in `block`. Unreadable
// folders read as empty.
std::vector<MultiRootFileModel::NodePtr> read_folder_entries(
    const QString& path, std::unique_ptr<MultiRootFileModel::Node[]>& block);

}  // namespace qel_app
