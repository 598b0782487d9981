/*
 * Presents several folders as the roots of one Qt item model, with project headers and a separator
 * between them and the folder contents below. Changes to the projects or free folders end in
 * rebuild_roots(), which turns the wanted rows into removals, moves and insertions, so that
 * surviving nodes keep their loaded children. Below a root, fetchMore() reads a folder when a view
 * first asks, and refresh_folder() later merges a new reading into it. Changes raise announcing_
 * while views are being told, and fetchMore() puts its work off during that time.
 */
#include "app/workspace/MultiRootFileModel.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeData>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/workspace/ProjectPaths.h"
#include "app/workspace/WorkspacePaths.h"

namespace qel_app {

using Node = MultiRootFileModel::Node;
using NodePtr = MultiRootFileModel::NodePtr;

// Nodes from a folder reading are slots of one array and cannot be deleted singly; the array frees
// them together. Other nodes were made with new and are deleted here.
void MultiRootFileModel::NodeDelete::operator()(Node* node) const {
    if (!node->in_block) {
        delete node;
        return;
    }
    // Children go before the block because they may lie in it: their deleters write to the slots,
    // which must still exist.
    node->children.clear();
    node->block.reset();
    // The slot itself stays until the whole array goes, so its strings are released now and a
    // removed entry does not keep their memory.
    node->name = QString();
    node->path = QString();
    node->project_file = QString();
}

namespace {

bool path_missing(const QString& path) {
    std::error_code ec;
    // Follows links, so a link to a missing target counts as missing. This overload reports
    // through the error code instead of throwing, and the type none stands for a status that could
    // not be read.
    const auto st = std::filesystem::status(std::filesystem::path(path.toStdString()), ec);
    return st.type() == std::filesystem::file_type::not_found ||
           st.type() == std::filesystem::file_type::none;
}

}  // namespace

namespace {

struct FolderName {
    QString name;
    bool is_dir = false;
};

bool all_ascii(const char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (uchar(bytes[i]) >= 0x80) return false;
    return true;
}

// The folder's entries as readdir gives them, in no order: the entry type from readdir, a stat
// only for links and unknown types; names that are not UTF-8 are left out, as they could not be
// opened again through their path.
std::vector<FolderName> read_folder_names(const QString& path) {
    std::vector<FolderName> names;
    const QByteArray native = QFile::encodeName(path);
    DIR* dir = ::opendir(native.constData());
    // A folder that cannot be opened gives the same result as an empty one; for refresh_folder()
    // this means that all its rows go.
    if (dir == nullptr) return names;
    QByteArray full = native.endsWith('/') ? native : native + '/';
    // The length of the folder part with its slash. The buffer is cut back to it before a name is
    // appended, so one buffer serves all the stat calls.
    const qsizetype base = full.size();
    QStringDecoder decoder(QStringDecoder::Utf8);
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        // Skips just the entries "." and ".."; other names that begin with a dot are kept.
        if ((n[0] == '.' && n[1] == 0) || (n[0] == '.' && n[1] == '.' && n[2] == 0)) continue;
        const size_t size = std::strlen(n);
        QString name;
        if (all_ascii(n, size)) {
            name = QString::fromLatin1(n, static_cast<qsizetype>(size));
        } else {
            // A faulty name leaves its error in the decoder, and without the reset the good names
            // after it would be dropped too.
            decoder.resetState();
            name = decoder(QByteArrayView(n, static_cast<qsizetype>(size)));
            if (decoder.hasError()) continue;
        }
        bool is_dir = e->d_type == DT_DIR;
        // Some file systems do not report a type. stat() follows links, so a link to a folder
        // becomes a folder, and a broken link becomes a file.
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            full.truncate(base);
            full.append(n, static_cast<qsizetype>(size));
            struct stat st {};
            is_dir = ::stat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        names.push_back({std::move(name), is_dir});
    }
    ::closedir(dir);
    return names;
}

// Rows below the top level keep no path of their own (see path_of): a folder of 100,000 files
// would hold 100,000 copies of its own path.
void fill_entry(Node& node, FolderName&& entry) {
    node.name = std::move(entry.name);
    node.is_dir = entry.is_dir;
    // A file counts as listed from the start, while a folder stays unlisted until fetchMore()
    // reads it.
    node.listed = !entry.is_dir;
}

NodePtr entry_node(FolderName&& entry) {
    // Made singly and not as part of a block, so NodeDelete frees it by itself; refresh_folder()
    // adds new entries this way without touching the array of the first reading.
    NodePtr node(new Node);
    fill_entry(*node, std::move(entry));
    return node;
}

// The case-folded name written as bytes whose plain order is QString::compare's order of the
// folded names: every UTF-16 unit encoded the way UTF-8 encodes a code point, so ASCII stays one
// byte a letter. Names hold no NUL, so keys hold no zero byte.
void append_folded_key(std::string& keys, const QString& name) {
    const QString folded = name.toCaseFolded();
    for (const QChar ch : folded) {
        const char16_t u = ch.unicode();
        if (u < 0x80) {
            keys.push_back(char(u));
        } else if (u < 0x800) {
            // Two bytes for a unit below 0x800: U+00E9 becomes C3 A9.
            keys.push_back(char(0xC0 | (u >> 6)));
            keys.push_back(char(0x80 | (u & 0x3F)));
        } else {
            // Surrogate halves are written one by one, unlike in real UTF-8. The unit D83D gives
            // ED A0 BD and sorts before U+FF5E, which gives EF BD 9E, just as the UTF-16 units
            // compare; a four-byte form starting with F0 would sort after it.
            keys.push_back(char(0xE0 | (u >> 12)));
            keys.push_back(char(0x80 | ((u >> 6) & 0x3F)));
            keys.push_back(char(0x80 | (u & 0x3F)));
        }
    }
}

// One entry's place in the sort: kind, then the folded key (its first 8 bytes as a number, the
// rest in the shared key buffer), then the name itself for names equal but for case.
struct SortKey {
    quint64 head = 0;
    // An offset and not a pointer, because the key buffer may move while it grows. With 32 bits,
    // all keys of one folder together have to stay below 4 GiB.
    quint32 at = 0;
    quint32 size = 0;
    quint32 entry = 0;
    bool is_dir = false;
};

}  // namespace

// Reads a folder in display order: folders first, then by name without regard to case. The nodes
// lie in block, so the caller has to keep it for as long as the returned pointers exist; whatever
// it held before is released, and it is null when there are no entries.
std::vector<NodePtr> read_folder_entries(const QString& path, std::unique_ptr<Node[]>& block) {
    std::vector<FolderName> names = read_folder_names(path);
    // One buffer for every key and plain-number comparisons first: folders of 100,000 entries
    // sort without touching a string for most comparisons.
    std::string keys;
    keys.reserve(names.size() * 16);
    std::vector<SortKey> order(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SortKey& k = order[i];
        k.at = static_cast<quint32>(keys.size());
        const QString& name = names[i].name;
        const QChar* data = name.constData();
        const qsizetype size = name.size();
        bool ascii = true;
        // Stops at the first unit outside ASCII, which sends the whole name through the slower
        // folding.
        for (qsizetype j = 0; j < size && ascii; ++j) ascii = data[j].unicode() < 0x80;
        if (ascii) {
            for (qsizetype j = 0; j < size; ++j) {
                const char c = char(data[j].unicode());
                // Adding 32 to A to Z is what case folding does to ASCII, so keys from both
                // branches can be compared with each other.
                keys.push_back(c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c);
            }
        } else {
            append_folded_key(keys, name);
        }
        k.size = static_cast<quint32>(keys.size()) - k.at;
        // The first byte lands highest, so comparing the numbers compares the bytes in order.
        // Short keys are filled with zeros: "ab" gives 0x6162000000000000 and sorts before "abc",
        // which gives 0x6162630000000000.
        for (quint32 j = 0; j < 8; ++j)
            k.head = (k.head << 8) | (j < k.size ? uchar(keys[k.at + j]) : 0u);
        k.entry = static_cast<quint32>(i);
        k.is_dir = names[i].is_dir;
    }
    // Taken after the last append, as growth of the buffer would leave an earlier pointer
    // dangling.
    const char* key_bytes = keys.data();
    std::sort(order.begin(), order.end(), [&](const SortKey& a, const SortKey& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        if (a.head != b.head) return a.head < b.head;
        // Equal heads: both keys are equal or both run past 8 bytes (keys hold no zero byte).
        if (a.size > 8 || b.size > 8) {
            // Neither size is below 8 here: a shorter key would have a zero in its head where the
            // longer one has a letter, so the heads would differ. The subtraction thus cannot
            // wrap. For sizes 8 and 9 nothing is left to compare and the sizes decide.
            const size_t common = std::min(a.size, b.size) - 8;
            const int c = std::memcmp(key_bytes + a.at + 8, key_bytes + b.at + 8, common);
            if (c != 0) return c < 0;
            if (a.size != b.size) return a.size < b.size;
        }
        // Names equal but for case keep one order, the same a refresh inserts by.
        return names[a.entry].name < names[b.entry].name;
    });
    std::vector<NodePtr> entries;
    block.reset();
    if (order.empty()) return entries;
    block = std::make_unique<Node[]>(order.size());
    entries.reserve(order.size());
    Node* slot = block.get();
    for (const SortKey& k : order) {
        // Moves the name out of the list, which works because each entry occurs once in the order
        // and the sort no longer needs the names.
        fill_entry(*slot, std::move(names[k.entry]));
        // Set before the slot gets its owning pointer, so that the deleter can never take it for a
        // node of its own.
        slot->in_block = true;
        entries.emplace_back(slot++);
    }
    return entries;
}

MultiRootFileModel::MultiRootFileModel(QObject* parent)
    : QAbstractItemModel(parent), root_(new Node) {
    // The hidden root stands for the invalid index. It counts as listed, so a fetchMore() for the
    // top level returns without reading anything.
    root_->is_dir = true;
    root_->listed = true;
}

MultiRootFileModel::~MultiRootFileModel() = default;

QString MultiRootFileModel::path_of(const Node* node) const {
    // Top-level rows hold their full path themselves, so the walk below is for deeper rows.
    if (node->parent == nullptr || node->parent == root_.get()) return node->path;
    std::vector<const Node*> chain;
    // Collects the names from the node upwards and stops at the top-level row, whose path starts
    // the result. For c.txt in folder b under the root /a the chain is c.txt, b; read backwards it
    // gives /a/b and then /a/b/c.txt.
    for (; node->parent != nullptr && node->parent != root_.get(); node = node->parent)
        chain.push_back(node);
    QString path = node->path;
    for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
        // The root "/" already ends in a slash and would otherwise give "//name".
        if (!path.endsWith('/')) path += '/';
        path += (*it)->name;
    }
    return path;
}

Node* MultiRootFileModel::node_of(const QModelIndex& index) const {
    // An invalid index means the hidden root, which lets the other methods treat the top level
    // like a folder.
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

QModelIndex MultiRootFileModel::index_of_node(const Node* node) const {
    if (node == nullptr || node == root_.get() || node->parent == nullptr) return {};
    const auto& siblings = node->parent->children;
    // Nodes do not store their row, so insertions and removals have nothing to renumber; the price
    // is this scan of the siblings whenever an index is made from a node.
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == node)
            return createIndex(static_cast<int>(i), 0, const_cast<Node*>(node));
    }
    return {};
}

QModelIndex MultiRootFileModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* p = node_of(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size())) return {};
    return createIndex(row, 0, p->children[static_cast<size_t>(row)].get());
}

QModelIndex MultiRootFileModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return index_of_node(node_of(child)->parent);
}

int MultiRootFileModel::rowCount(const QModelIndex& parent) const {
    return static_cast<int>(node_of(parent)->children.size());
}

int MultiRootFileModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool MultiRootFileModel::hasChildren(const QModelIndex& parent) const {
    const Node* n = node_of(parent);
    if (n == root_.get()) return !n->children.empty();
    // Says yes for a folder that has not been read yet, so that a view offers to expand it and
    // then asks for its contents. An empty folder therefore counts as having children too.
    return n->is_dir && !n->network;
}

const Node* MultiRootFileModel::top_ancestor(const Node* node) const {
    while (node->parent != nullptr && node->parent != root_.get()) node = node->parent;
    return node;
}

QVariant MultiRootFileModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Node* n = node_of(index);
    switch (role) {
        case Qt::DisplayRole:
            return n->name;
        case Qt::ToolTipRole:
        case PathRole:
            return path_of(n);
        case IsRootRole:
            return n->is_root;
        case IsDirRole:
            return n->is_dir;
        case SuffixRole:
            return QFileInfo(n->name).suffix();
        case InActiveRootRole: {
            const Node* top = top_ancestor(n);
            // Compares the top-level row, so all rows below the active root answer true together
            // with it.
            return top->is_root && !top->network && top->path == active_root_;
        }
        case ShowPathRole: {
            if (!n->is_root) return false;
            if (n->network) return true;
            // The row counts itself, so two roots both named "src" give 2 and each of them asks
            // for its path to be shown.
            int same = 0;
            for (const auto& c : root_->children) same += c->is_root && c->name == n->name;
            return same >= 2;
        }
        case DepthRole: {
            int depth = 0;
            for (const Node* p = n->parent; p != nullptr && p != root_.get(); p = p->parent)
                ++depth;
            return depth;
        }
        case UnavailableRole:
            if (!n->is_root) return false;
            // Looks at the disk on each request for a local root; network rows are answered
            // without touching it.
            return n->network || path_missing(n->path);
        case IsSeparatorRole:
            return n->is_separator;
        case IsProjectRootRole:
            return n->is_root && n->in_project;
        case ProjectFileRole:
            // Rows below a root have no project file of their own and answer with that of their
            // top-level row.
            return top_ancestor(n)->project_file;
        case IsHeaderRole:
            return n->is_header;
        default:
            return {};
    }
}

QStringList MultiRootFileModel::mimeTypes() const {
    return {QString::fromLatin1(kFreeFolderMime)};
}

QMimeData* MultiRootFileModel::mimeData(const QModelIndexList& indexes) const {
    // Just the first index is looked at, and it has to be a root. A null result means there is
    // nothing to drag; otherwise the caller owns the returned object.
    if (indexes.isEmpty() || !indexes.first().isValid()) return nullptr;
    const Node* n = node_of(indexes.first());
    if (!n->is_root) return nullptr;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kFreeFolderMime), n->path.toUtf8());
    return mime;
}

void MultiRootFileModel::fetchMore(const QModelIndex& parent) {
    Node* n = node_of(parent);
    if (n->listed || !n->is_dir || n->network) return;
    // The queued call holds a persistent index, which follows the row if it moves. If the row is
    // removed meanwhile the index turns invalid, which means the hidden root, and the call ends at
    // the listed test above.
    if (announcing_ > 0) {
        // Asked from inside another change's notice: list once that change is over.
        QMetaObject::invokeMethod(
            this, [this, at = QPersistentModelIndex(parent)] { fetchMore(at); },
            Qt::QueuedConnection);
        return;
    }
    // Set before the reading, so a folder that is empty or cannot be opened is not read again at
    // each request; refresh_folder() picks up its later entries.
    n->listed = true;
    // Declared before the nodes so that it is destroyed after them: their deleters still write to
    // the slots if the function leaves early.
    std::unique_ptr<Node[]> block;
    auto fresh = read_folder_entries(path_of(n), block);
    if (fresh.empty()) return;
    for (auto& c : fresh) c->parent = n;
    beginInsertRows(parent, 0, static_cast<int>(fresh.size()) - 1);
    // Moving the owner leaves the array where it is, so the pointers to its slots stay valid.
    n->block = std::move(block);
    n->children = std::move(fresh);
    // Views react inside the end call and may ask for more rows there, which the raised counter
    // makes fetchMore() put off.
    ++announcing_;
    endInsertRows();
    --announcing_;
}

bool MultiRootFileModel::canFetchMore(const QModelIndex& parent) const {
    const Node* n = node_of(parent);
    return n->is_dir && !n->listed && !n->network;
}

Qt::ItemFlags MultiRootFileModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const Node* n = node_of(index);
    if (n->is_header || n->is_separator) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // A free folder can be dragged as long as at least one open project does not list it yet.
    if (n->is_root && !n->in_project && can_join_some_project(n->path)) f |= Qt::ItemIsDragEnabled;
    return f;
}

void MultiRootFileModel::set_projects(const QList<ProjectSection>& sections) {
    sections_.clear();
    for (const ProjectSection& s : sections) {
        if (s.project_file.isEmpty()) continue;
        // When the same project file is given twice, the first section stands and the later one is
        // dropped, so lookups by project file have one answer.
        const bool taken = std::any_of(sections_.cbegin(), sections_.cend(), [&](const auto& t) {
            return t.project_file == s.project_file;
        });
        if (taken) continue;
        ProjectSection out;
        out.project_file = s.project_file;
        out.name = s.name.isNull() ? QString(QLatin1String("")) : s.name;
        for (const SectionFolder& f : s.folders) {
            // Local folders are made canonical here so that later comparisons meet one spelling; a
            // network path is kept as given.
            const QString p = f.network ? f.path : canonical_path(f.path);
            if (p.isEmpty()) continue;
            // Looks for repeats within this section alone; a folder shared by two projects stays
            // in both and is sorted out by desired_specs().
            const bool dup = std::any_of(out.folders.cbegin(), out.folders.cend(),
                                         [&](const auto& t) { return same_path(t.path, p); });
            if (dup) continue;
            out.folders.append({p, f.network});
        }
        sections_.append(out);
    }
    rebuild_roots();
}

void MultiRootFileModel::add_free_root(const QString& path) {
    const QString c = canonical_path(path);
    if (c.isEmpty()) return;
    for (const QString& f : free_roots_)
        if (same_path(f, c)) return;
    free_roots_.append(c);
    rebuild_roots();
}

bool MultiRootFileModel::is_network_folder(const QString& path) const {
    for (const auto& s : sections_)
        for (const auto& f : s.folders)
            if (f.network && same_path(f.path, path)) return true;
    return false;
}

void MultiRootFileModel::remove_free_root(const QString& path) {
    auto find = [&](const QString& p) {
        for (int i = 0; i < free_roots_.size(); ++i)
            if (same_path(free_roots_[i], p)) return i;
        return -1;
    };
    // The spelling as given is tried first, then the canonical one. A path known as a network
    // folder is not resolved, it simply is no free root.
    int i = find(path);
    if (i < 0) {
        if (is_network_folder(path)) return;
        i = find(canonical_path(path));
        if (i < 0) return;
    }
    free_roots_.removeAt(i);
    rebuild_roots();
}

const Node* MultiRootFileModel::root_row_same_path(const QString& path) const {
    for (const auto& c : root_->children)
        if (c->is_root && !c->network && same_path(c->path, path)) return c.get();
    return nullptr;
}

void MultiRootFileModel::set_active_root(const QString& path) {
    const Node* row = root_row_same_path(path);
    if (row == nullptr) {
        if (is_network_folder(path)) return;
        row = root_row_same_path(canonical_path(path));
        if (row == nullptr) return;
    }
    if (row->path == active_root_) return;
    // Stores the spelling of the row and not the one passed in, so that data() and
    // active_project_file() can compare with plain equality.
    active_root_ = row->path;
    if (root_->children.empty()) return;
    ++announcing_;
    // Covers all top-level rows, since both the old and the new active root change their answer.
    emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {InActiveRootRole});
    --announcing_;
}

QList<QString> MultiRootFileModel::root_paths() const {
    QList<QString> out;
    for (const auto& c : root_->children)
        if (c->is_root && !c->network) out.append(c->path);
    return out;
}

QList<QString> MultiRootFileModel::project_root_paths() const {
    QList<QString> out;
    for (const auto& c : root_->children)
        if (c->is_root && !c->network && c->in_project) out.append(c->path);
    return out;
}

// Goes by the rows shown: a local folder that two projects list has one row, under the first of
// them, and is missing from the answer for the other. section_has_folder() asks the stored
// sections instead.
QList<QString> MultiRootFileModel::project_folders(const QString& project_file) const {
    QList<QString> out;
    for (const auto& c : root_->children)
        if (c->is_root && !c->network && c->project_file == project_file) out.append(c->path);
    return out;
}

QString MultiRootFileModel::active_project_file() const {
    if (active_root_.isEmpty()) return {};
    for (const auto& c : root_->children)
        if (c->is_root && c->in_project && !c->network && c->path == active_root_)
            return c->project_file;
    return {};
}

QList<QString> MultiRootFileModel::project_files() const {
    QList<QString> out;
    for (const auto& s : sections_) out.append(s.project_file);
    return out;
}

QString MultiRootFileModel::project_name(const QString& project_file) const {
    for (const auto& s : sections_)
        if (s.project_file == project_file) return s.name;
    return {};
}

bool MultiRootFileModel::section_has_folder(const QString& project_file,
                                            const QString& folder) const {
    for (const auto& s : sections_) {
        if (s.project_file != project_file) continue;
        for (const auto& f : s.folders)
            if (same_path(f.path, folder)) return true;
        return false;
    }
    return false;
}

// False without projects, and false when each of them already lists the folder.
bool MultiRootFileModel::can_join_some_project(const QString& folder) const {
    for (const auto& s : sections_)
        if (!section_has_folder(s.project_file, folder)) return true;
    return false;
}

bool MultiRootFileModel::has_empty_section() const {
    return std::any_of(sections_.cbegin(), sections_.cend(),
                       [](const auto& s) { return s.folders.isEmpty(); });
}

int MultiRootFileModel::separator_row() const {
    for (size_t i = 0; i < root_->children.size(); ++i)
        if (root_->children[i]->is_separator) return static_cast<int>(i);
    return -1;
}

int MultiRootFileModel::header_row(const QString& project_file) const {
    for (size_t i = 0; i < root_->children.size(); ++i) {
        const Node* c = root_->children[i].get();
        if (c->is_header && c->project_file == project_file) return static_cast<int>(i);
    }
    return -1;
}

QString MultiRootFileModel::top_root_path(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    const Node* top = top_ancestor(node_of(index));
    return top->is_root ? top->path : QString();
}

QString MultiRootFileModel::project_file_of(const QModelIndex& index) const {
    return data(index, ProjectFileRole).toString();
}

Node* MultiRootFileModel::find_node_exact(const QString& path) const {
    if (path.isEmpty()) return nullptr;
    Node* best = nullptr;
    for (const auto& c : root_->children) {
        if (!c->is_root || c->network) continue;
        const QString& p = c->path;
        bool holds = p == path;
        // The character after the root has to be a slash, or /a/bc would count as lying in /a/b. A
        // root that ends in a slash itself, such as "/", needs no further one.
        if (!holds && p.size() < path.size() && path.startsWith(p))
            holds = p.endsWith('/') || path.at(p.size()) == '/';
        // The longest matching root wins: with the roots /a and /a/b, the path /a/b/c is looked up
        // below /a/b.
        if (holds && (best == nullptr || p.size() > best->path.size())) best = c.get();
    }
    if (best == nullptr) return nullptr;
    if (best->path == path) return best;
    Node* cur = best;
    const QStringView rest = QStringView(path).mid(best->path.size());
    for (const QStringView part : rest.split('/', Qt::SkipEmptyParts)) {
        // A folder not read yet ends the search; looking up a path never loads anything, so null
        // can also mean "not loaded".
        if (!cur->listed) return nullptr;
        Node* next = nullptr;
        for (const auto& c : cur->children)
            if (c->name == part) {
                next = c.get();
                break;
            }
        if (next == nullptr) return nullptr;
        cur = next;
    }
    return cur;
}

Node* MultiRootFileModel::find_node(const QString& path) const {
    // Rows below a linked folder keep the unresolved spelling: try it as given first.
    if (Node* n = find_node_exact(path)) return n;
    const QString c = canonical_path(path);
    // Searches a second time just when the canonical spelling differs from the one already tried.
    return c == path ? nullptr : find_node_exact(c);
}

QModelIndex MultiRootFileModel::index_of_path(const QString& path) const {
    return index_of_node(find_node(path));
}

bool MultiRootFileModel::is_folder(const QString& path) const {
    const Node* n = find_node(path);
    return n != nullptr && n->is_dir;
}

void MultiRootFileModel::refresh_folder(const QString& path) {
    Node* n = find_node(path);
    // A folder not read yet needs no refresh, as fetchMore() will read its current state.
    if (n == nullptr || !n->is_dir || !n->listed || n->network) return;
    // Names only, and lookups by name: nodes are made for new entries alone, so a folder of
    // 100,000 entries costs one read and no scan per entry.
    std::vector<FolderName> fresh = read_folder_names(path_of(n));
    const QModelIndex parent = index_of_node(n);
    QHash<QString, size_t> fresh_index;
    fresh_index.reserve(static_cast<qsizetype>(fresh.size()));
    for (size_t i = 0; i < fresh.size(); ++i) fresh_index.insert(fresh[i].name, i);
    std::vector<bool> kept(fresh.size(), false);
    // Runs from the last row to the first, so a removal does not shift the rows still to be
    // checked.
    for (int i = static_cast<int>(n->children.size()) - 1; i >= 0; --i) {
        const Node* child = n->children[static_cast<size_t>(i)].get();
        const auto f = fresh_index.constFind(child->name);
        // A child whose kind changed is replaced, or a new folder could never be expanded.
        if (f != fresh_index.cend() && fresh[f.value()].is_dir == child->is_dir) {
            // The kept node is left as it is, so the loaded folders below it survive the refresh.
            kept[f.value()] = true;
            continue;
        }
        beginRemoveRows(parent, i, i);
        n->children.erase(n->children.begin() + i);
        ++announcing_;
        endRemoveRows();
        --announcing_;
    }
    for (size_t i = 0; i < fresh.size(); ++i) {
        if (kept[i]) continue;
        FolderName& f = fresh[i];
        // Children are in display order, so the rows the new one goes before form a suffix.
        const auto goes_after = [&](const NodePtr& c) {
            // Between a folder and a file the folder comes first, so the new entry goes after the
            // child exactly when the child is the folder.
            if (f.is_dir != c->is_dir) return c->is_dir;
            const int order = QString::compare(f.name, c->name, Qt::CaseInsensitive);
            return order != 0 ? order > 0 : f.name > c->name;
        };
        // A binary search for the first child the new entry goes before. For the file b.txt among
        // the folder src and the files a.txt and c.txt, the first two answer true, so the position
        // is 2.
        const size_t pos = static_cast<size_t>(
            std::partition_point(n->children.begin(), n->children.end(), goes_after) -
            n->children.begin());
        // Comes after the search because it moves the name away that the comparison reads.
        auto node = entry_node(std::move(f));
        node->parent = n;
        beginInsertRows(parent, static_cast<int>(pos), static_cast<int>(pos));
        n->children.insert(n->children.begin() + static_cast<std::ptrdiff_t>(pos), std::move(node));
        ++announcing_;
        endInsertRows();
        --announcing_;
    }
}

// The wanted top level in order: each project's header followed by its folders, then the
// separator, then the free folders. A local folder gets one row, under the first project that
// lists it.
QList<MultiRootFileModel::RowSpec> MultiRootFileModel::desired_specs() const {
    QList<RowSpec> specs;
    QList<QString> taken;
    auto is_taken = [&](const QString& p) {
        return std::any_of(taken.cbegin(), taken.cend(),
                           [&](const QString& t) { return same_path(t, p); });
    };
    for (const auto& s : sections_) {
        RowSpec h;
        h.label = s.name;
        h.project_file = s.project_file;
        h.is_header = true;
        specs.append(h);
        for (const auto& f : s.folders) {
            // Network folders skip the check for repeats, so two projects may each show their own
            // row for the same one.
            if (!f.network) {
                if (is_taken(f.path)) continue;
                taken.append(f.path);
            }
            RowSpec r;
            r.path = f.path;
            r.project_file = s.project_file;
            r.in_project = true;
            r.network = f.network;
            specs.append(r);
        }
    }
    if (!sections_.isEmpty()) {
        RowSpec sep;
        sep.is_separator = true;
        specs.append(sep);
    }
    for (const QString& f : free_roots_) {
        // A free folder that a project also lists is hidden, not forgotten: it stays in
        // free_roots_ and gets its row back once no project lists it.
        if (is_taken(f)) continue;
        RowSpec r;
        r.path = f;
        specs.append(r);
    }
    return specs;
}

namespace {

bool matches(const Node& n, const MultiRootFileModel::RowSpec& s) {
    if (n.is_separator != s.is_separator || n.is_header != s.is_header ||
        n.in_project != s.in_project || n.network != s.network || n.path != s.path)
        return false;
    // The owner of a local project folder is ignored, so a folder that passes from one project to
    // another keeps its node and its loaded children. The last pass of rebuild_roots() then writes
    // the new owner.
    const bool local_project_folder = s.in_project && !s.network;
    if (!local_project_folder && n.project_file != s.project_file) return false;
    // A renamed project does not match its old header, so the header is replaced by a new row.
    return !s.is_header || n.name == s.label;
}

}  // namespace

void MultiRootFileModel::rebuild_roots() {
    const QList<RowSpec> specs = desired_specs();
    auto& rows = root_->children;
    for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i) {
        const Node& n = *rows[static_cast<size_t>(i)];
        // Rows that are still wanted anywhere stay for now, even if out of place; the next pass
        // moves them.
        if (std::any_of(specs.cbegin(), specs.cend(), [&](const auto& s) { return matches(n, s); }))
            continue;
        beginRemoveRows({}, i, i);
        rows.erase(rows.begin() + i);
        ++announcing_;
        endRemoveRows();
        --announcing_;
    }
    // After step k the rows 0 to k match the specs 0 to k, so the search for a match begins behind
    // k. Rows A, B, C with the specs C, A, B need one move: C goes from 2 to 0, and A and B
    // already fit.
    for (int k = 0; k < specs.size(); ++k) {
        const RowSpec& s = specs[k];
        const auto uk = static_cast<size_t>(k);
        if (uk < rows.size() && matches(*rows[uk], s)) continue;
        size_t found = rows.size();
        for (size_t j = uk + 1; j < rows.size(); ++j)
            if (matches(*rows[j], s)) {
                found = j;
                break;
            }
        if (found < rows.size()) {
            // The source lies behind the target, so k is both the row Qt expects as destination
            // and the place to insert at once the node is taken out.
            beginMoveRows({}, static_cast<int>(found), static_cast<int>(found), {}, k);
            auto node = std::move(rows[found]);
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(found));
            rows.insert(rows.begin() + k, std::move(node));
            ++announcing_;
            endMoveRows();
            --announcing_;
            continue;
        }
        NodePtr node(new Node);
        node->path = s.path;
        node->project_file = s.project_file;
        node->in_project = s.in_project;
        node->is_separator = s.is_separator;
        node->is_header = s.is_header;
        node->network = s.network;
        if (s.is_header) {
            node->name = s.label;
        } else {
            node->name = QFileInfo(s.path).fileName();
            // The root "/" has no file name, so its whole path serves as the name.
            if (node->name.isEmpty()) node->name = s.path;
        }
        node->is_dir = node->is_root = !s.is_separator && !s.is_header;
        // Headers, separators and network folders count as listed, so there is never an attempt to
        // read them from disk.
        node->listed = !node->is_dir || s.network;
        node->parent = root_.get();
        beginInsertRows({}, k, k);
        rows.insert(rows.begin() + k, std::move(node));
        ++announcing_;
        endInsertRows();
        --announcing_;
    }
    // Rows and specs now stand at the same places, so owners that the matching left aside can be
    // compared by position and changed without replacing a row.
    for (int i = 0; i < specs.size() && static_cast<size_t>(i) < rows.size(); ++i) {
        Node& n = *rows[static_cast<size_t>(i)];
        if (n.project_file == specs[i].project_file) continue;
        n.project_file = specs[i].project_file;
        const QModelIndex at = index(i, 0);
        ++announcing_;
        emit dataChanged(at, at, {ProjectFileRole});
        --announcing_;
    }
    const QList<QString> roots = root_paths();
    for (const QString& r : roots)
        if (same_path(r, active_root_)) {
            // Takes over the spelling of the row, as the active root is compared with plain
            // equality elsewhere.
            active_root_ = r;
            return;
        }
    // The old active root is gone: the first local root takes its place and is announced, or the
    // path stays empty when there is none.
    active_root_.clear();
    if (!roots.isEmpty()) set_active_root(roots.first());
}

QString MultiRootFileModel::read_folder_mime(const QMimeData* mime) {
    const QString type = QString::fromLatin1(kFreeFolderMime);
    // Foreign data gives a null string, so a caller can test the result without asking for the
    // format first.
    if (mime == nullptr || !mime->hasFormat(type)) return {};
    return QString::fromUtf8(mime->data(type));
}

QString MultiRootFileModel::canonical(const QString& path) {
    return canonical_path(path);
}

}  // namespace qel_app
