/*
 * Drives a MultiRootFileModel over real folders that test::Tree makes on disk and compares its
 * rows with expected text, with find's output or with a second model. Projects and free folders go
 * in through set_projects and add_free_root, expand loads one folder at a time, and dump turns the
 * loaded rows into indented lines. A QAbstractItemModelTester watches the fixture's model through
 * these steps, and its warnings fail the test in TearDown. Later tests change the disk behind the
 * model and call refresh_folder, so rows should change just where the disk did.
 */
#include "app/workspace/MultiRootFileModel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <memory>

#include "WorkspaceTestSupport.h"
#include "tests/app/frame/WarningCounter.h"

namespace qel_app {
namespace {

using M = MultiRootFileModel;

// One line per row, indented by depth; expanded folders are walked.
QString dump(const M& m, const QModelIndex& parent = {}, int depth = 0) {
    // Reads through rowCount alone and never calls fetchMore, so a folder that was not loaded adds
    // just its own line. Headers and root folders are both top-level rows: a root folder prints
    // without indent below its header, and its children get two spaces.
    QString out;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        // Header and separator are tested before the folder role, so such a row is never printed
        // as "d " or "f ". "separator" has no trailing space because the row's own text is
        // expected to be empty.
        QString kind = m.data(i, M::IsHeaderRole).toBool()      ? "header "
                       : m.data(i, M::IsSeparatorRole).toBool() ? "separator"
                       : m.data(i, M::IsDirRole).toBool()       ? "d "
                                                                : "f ";
        out += QString(depth * 2, ' ') + kind + m.data(i).toString() + '\n';
        out += dump(m, i, depth + 1);
    }
    return out;
}

// Member order matters here: members are destroyed in reverse, so the tester goes before the model
// it watches, and the warning counter outlives both.
class ModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model = std::make_unique<M>();
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    // The tester reports every broken model rule as a warning.
    void TearDown() override { EXPECT_EQ(0, warnings.count()) << warnings.last().toStdString(); }
    // The false marks an ordinary local folder; the network test builds its SectionFolder by hand
    // with true.
    SectionFolder folder(const QString& name) { return {tree.mkdir(name), false}; }
    // The rows are expected as soon as fetchMore returns, with no event loop between. Tests expand
    // a parent before its child, so that index_of_path can find the child's row.
    void expand(const QString& path) { model->fetchMore(model->index_of_path(path)); }

    test::WarningCounter warnings;
    test::Tree tree;
    std::unique_ptr<M> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ModelTest, EmptyModelHasNoRowsAndNoActiveRoot) {
    EXPECT_EQ(0, model->rowCount());
    EXPECT_FALSE(model->hasChildren());
    EXPECT_TRUE(model->active_root().isEmpty());
    // An empty path is ignored and must not create a row.
    model->add_free_root("");
    EXPECT_EQ(0, model->rowCount());
}

TEST_F(ModelTest, ProjectsAndFreeFoldersShareOneTree) {
    // The four folders cover the combinations: X is free and in A, Y is in both A and B, Z is in B
    // alone, and W is free alone.
    const auto x = folder("X"), y = folder("Y"), z = folder("Z"), w = folder("W");
    tree.write("Y/sub/inner.txt", "1");
    model->add_free_root(x.path);
    model->add_free_root(w.path);
    model->set_projects({{"/p/A.qelproject", "A", {x, y}}, {"/p/B.qelproject", "B", {y, z}}});
    expand(y.path);
    expand(y.path + "/sub");
    // Each folder gets one row. Y is listed by A and B but shows under A, the first of them, and X
    // shows under A and not again below the separator, where only W is left.
    EXPECT_EQ("header A\nd X\nd Y\n  d sub\n    f inner.txt\nheader B\nd Z\nseparator\nd W\n",
              dump(*model));
    // X stays in the list of free roots while A shows it, which is what lets it return to the free
    // section once A is closed.
    EXPECT_EQ(QList<QString>({x.path, w.path}), model->free_roots());
    // X was added first and became active. Moving under A does not change that, and the active
    // project file follows from it.
    EXPECT_EQ(x.path, model->active_root());
    EXPECT_EQ("/p/A.qelproject", model->active_project_file());
    // Y is already in both open projects, so none is left for it to join, while W is in neither.
    EXPECT_FALSE(model->can_join_some_project(y.path));
    EXPECT_TRUE(model->can_join_some_project(w.path));

    // Closing A keeps Y's subtree, with its project announced as one data change.
    const QPersistentModelIndex y_row = model->index_of_path(y.path);
    // Created after the first set_projects, so it records just the signals of the second call.
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    model->set_projects({{"/p/B.qelproject", "B", {y, z}}});
    // X comes back ahead of W, in the order of free_roots, and sub is still expanded without
    // another fetch.
    EXPECT_EQ("header B\nd Y\n  d sub\n    f inner.txt\nd Z\nseparator\nd X\nd W\n", dump(*model));
    EXPECT_TRUE(y_row.isValid());
    int project_changes = 0;
    for (const auto& args : changed) {
        // The third signal argument is the list of roles. Only a list holding exactly
        // ProjectFileRole is counted, so data changes for other roles do not disturb the count.
        const auto roles = args.at(2).value<QList<int>>();
        if (roles == QList<int>{M::ProjectFileRole}) {
            ++project_changes;
            EXPECT_EQ(y_row, args.at(0).toModelIndex());
        }
    }
    EXPECT_EQ(1, project_changes);
    EXPECT_EQ("/p/B.qelproject", model->project_file_of(y_row));
    // X is a free folder again, so it stays the active root.
    EXPECT_EQ(x.path, model->active_root());
}

TEST_F(ModelTest, ActiveRootFollowsRowSpellingAndFallsBack) {
    const auto a = folder("a"), b = folder("b");
    model->add_free_root(a.path);
    model->add_free_root(b.path);
    // The trailing slash is not kept: the active root is reported in the spelling of its row.
    model->set_active_root(b.path + "/");
    EXPECT_EQ(b.path, model->active_root());
    // A path that is no root is ignored, and b stays active instead of being cleared.
    model->set_active_root("/not/a/root");
    EXPECT_EQ(b.path, model->active_root());
    // Removing the active root falls back to a root that is left, and removing the last one leaves
    // the active root empty.
    model->remove_free_root(b.path);
    EXPECT_EQ(a.path, model->active_root());
    model->remove_free_root(a.path);
    EXPECT_TRUE(model->active_root().isEmpty());
}

TEST_F(ModelTest, NetworkFolderIsShownButNeverListedOrActive) {
    // The flag alone marks the folder as a network one, so the path need not exist and the test
    // needs no server.
    const SectionFolder net{"//server/share/x", true};
    model->set_projects({{"/p/A.qelproject", "A", {net}}});
    // Row 0 is the header of A, so the folder is row 1.
    const QModelIndex i = model->index(1, 0);
    EXPECT_FALSE(model->hasChildren(i));
    EXPECT_FALSE(model->canFetchMore(i));
    EXPECT_TRUE(model->data(i, M::UnavailableRole).toBool());
    EXPECT_TRUE(model->data(i, M::ShowPathRole).toBool());
    // The row is visible, yet the folder is left out of the path lists that other code would read
    // from disk.
    EXPECT_TRUE(model->root_paths().isEmpty());
    EXPECT_TRUE(model->project_folders("/p/A.qelproject").isEmpty());
    model->set_active_root(net.path);
    EXPECT_TRUE(model->active_root().isEmpty());
}

TEST_F(ModelTest, RolesFlagsAndDragData) {
    // The two src folders end in the same name and need their path shown to be told apart, while
    // lone is unique and does not.
    const auto one = folder("one/src"), two = folder("two/src"), lone = folder("lone");
    model->set_projects({{"/p/A.qelproject", "A", {one}}});
    model->add_free_root(two.path);
    model->add_free_root(lone.path);
    const QModelIndex header = model->index(0, 0), src = model->index(1, 0);
    const QModelIndex free_src = model->index_of_path(two.path);
    const QModelIndex free_lone = model->index_of_path(lone.path);
    EXPECT_EQ(Qt::NoItemFlags, model->flags(header));
    EXPECT_TRUE(model->data(src, M::ShowPathRole).toBool());
    EXPECT_FALSE(model->data(free_lone, M::ShowPathRole).toBool());
    // A free folder can be dragged, but one that belongs to a project cannot, and the header takes
    // no flags at all.
    EXPECT_TRUE(model->flags(free_lone) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(model->flags(src) & Qt::ItemIsDragEnabled);
    EXPECT_EQ(nullptr, model->mimeData({header}));
    // The caller owns what mimeData returns, hence the unique_ptr. A selection with nothing to
    // drag, such as a header, gives null, and read_folder_mime answers null with an empty path.
    std::unique_ptr<QMimeData> mime(model->mimeData({free_src}));
    EXPECT_EQ(two.path, M::read_folder_mime(mime.get()));
    EXPECT_TRUE(M::read_folder_mime(nullptr).isEmpty());
    // No refresh follows the removal: the row stays and its index remains usable, while the role
    // already reports the folder as gone.
    QDir(lone.path).removeRecursively();
    EXPECT_TRUE(model->data(free_lone, M::UnavailableRole).toBool());
    EXPECT_FALSE(model->data(free_src, M::UnavailableRole).toBool());
}

QString find_listing(const QString& dir) {
    // -L follows links, so a link to a folder is printed with 'd' and sorts among the folders. The
    // depth limits leave out the folder itself and anything deeper than its direct entries.
    const auto run = test::run_tool(
        "find", {"-L", dir, "-mindepth", "1", "-maxdepth", "1", "-printf", "%y %f\n"});
    QStringList lines = QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
    // Whatever is not 'd' counts as a file, and mid(2) skips the type letter and the space. Names
    // that differ only in case compare equal and stay in find's order, so a listing compared as
    // text should not hold such pairs.
    std::stable_sort(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
        const bool da = a.startsWith("d "), db = b.startsWith("d ");
        if (da != db) return da;
        return QString::compare(a.mid(2), b.mid(2), Qt::CaseInsensitive) < 0;
    });
    // The last line gets its newline too, so newlines equal entries for a folder that has at least
    // one.
    return lines.join('\n') + '\n';
}

// Writes the direct rows in the same format as find_listing, so that the two strings can be
// compared.
QString model_listing(const M& m, const QModelIndex& parent) {
    QString out;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        out += (m.data(i, M::IsDirRole).toBool() ? "d " : "f ") + m.data(i).toString() + '\n';
    }
    return out;
}

TEST_F(ModelTest, ListingMatchesFindWithFoldersFirst) {
    tree.write("d/b.txt", "");
    tree.write("d/A.txt", "");
    tree.write("d/.hidden", "");
    tree.mkdir("d/lib");
    tree.mkdir("d/.git");
    tree.mkdir("target");
    tree.link(tree.path("target"), "d/Linked");
    tree.link(tree.path("gone"), "d/broken");
    tree.fifo("d/pipe");
    model->add_free_root(tree.path("d"));
    expand(tree.path("d"));
    // With one free root and no project there is neither header nor separator, so row 0 is the
    // folder itself.
    const QString listed = model_listing(*model, model->index(0, 0));
    // find reports the broken link as 'l' and the FIFO as 'p'; both are files here.
    QString expected = find_listing(tree.path("d"));
    // Changing the letters after sorting is fine, because the sort had already placed 'l' and 'p'
    // among the files.
    expected.replace("l broken", "f broken").replace("p pipe", "f pipe");
    EXPECT_EQ(expected, listed);
    // The literal pins the order apart from find_listing's own sort: hidden names come first in
    // their group, and "lib" precedes "Linked" because case is ignored.
    EXPECT_EQ("d .git\nd lib\nd Linked\nf .hidden\nf A.txt\nf b.txt\nf broken\nf pipe\n", listed);
}

TEST_F(ModelTest, LargeSystemFoldersListWithoutError) {
    for (const QString dir : {"/usr/share/doc", "/usr/lib/x86_64-linux-gnu"}) {
        // These folders differ between systems, so one that is absent is skipped.
        if (!QFileInfo(dir).isDir()) continue;
        M m;
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::Warning);
        // Listing these folders logs nothing.
        m.add_free_root(dir);
        m.fetchMore(m.index(0, 0));
        QString expected = find_listing(dir);
        // Links whose target is gone are files here.
        expected.replace(QRegularExpression("^l ", QRegularExpression::MultilineOption), "f ");
        expected.replace(QRegularExpression("^[psc] ", QRegularExpression::MultilineOption), "f ");
        // Compares just the number of entries, so the order of names that differ only in case
        // plays no part.
        EXPECT_EQ(expected.count('\n'), m.rowCount(m.index(0, 0))) << dir.toStdString();
    }
}

TEST_F(ModelTest, UnreadableFolderStaysListedEmpty) {
    tree.write("locked/inside.txt", "");
    // Mode 0 denies listing even to the owner. The mode is set back at the end, so that the folder
    // can be entered again.
    ASSERT_EQ(0, ::chmod(QFile::encodeName(tree.path("locked")).constData(), 0));
    model->add_free_root(tree.root());
    expand(tree.root());
    const QModelIndex locked = model->index_of_path(tree.path("locked"));
    model->fetchMore(locked);
    const bool root_user = ::geteuid() == 0;
    // The root user is not held back by permission bits and may see inside.txt, so the row count
    // is checked only for others.
    if (!root_user) {
        EXPECT_EQ(0, model->rowCount(locked));
    }
    // A failed listing still counts as fetched; otherwise a view could ask for the same folder
    // again and again.
    EXPECT_FALSE(model->canFetchMore(locked));
    ::chmod(QFile::encodeName(tree.path("locked")).constData(), 0700);
}

TEST_F(ModelTest, RefreshAppliesDifferencesAndKeepsExpandedSiblings) {
    tree.write("r/old.txt", "");
    tree.write("r/keep/deep.txt", "");
    tree.write("r/kind", "a file first");
    model->add_free_root(tree.path("r"));
    expand(tree.path("r"));
    expand(tree.path("r/keep"));
    EXPECT_FALSE(model->index_of_path(tree.path("r/kind")).isValid() &&
                 model->is_folder(tree.path("r/kind")));
    // One refresh has to handle four cases at once: an entry removed, a file replaced by a folder
    // of the same name, an entry added, and an expanded folder left alone.
    QFile::remove(tree.path("r/old.txt"));
    QFile::remove(tree.path("r/kind"));
    tree.write("r/kind/now.txt", "");
    tree.write("r/New.txt", "");
    model->refresh_folder(tree.path("r"));
    const QString after = dump(*model);
    // Only the start and the end are compared, because the tester may already have expanded the
    // new folder kind, which puts now.txt between them.
    EXPECT_TRUE(after.startsWith("d r\n  d keep\n    f deep.txt\n  d kind\n"))
        << after.toStdString();
    EXPECT_TRUE(after.endsWith("\n  f New.txt\n")) << after.toStdString();
    EXPECT_FALSE(after.contains("old.txt"));
    // The file that became a folder can now be expanded and listed.
    const QModelIndex kind = model->index_of_path(tree.path("r/kind"));
    EXPECT_TRUE(model->is_folder(tree.path("r/kind")));
    EXPECT_TRUE(model->hasChildren(kind));
    model->fetchMore(kind);
    EXPECT_EQ(1, model->rowCount(kind));
}

// New entries arriving in readdir's order land where a fresh listing puts them.
TEST_F(ModelTest, RefreshOfManyNewEntriesMatchesAFreshListing) {
    for (const char* name : {"m.txt", "B.txt", "sub/x"}) tree.write(QString("r/") + name, "");
    model->add_free_root(tree.path("r"));
    expand(tree.path("r"));
    // Long names share their first bytes, so their order is not settled there.
    for (const char* name : {"a.txt", "Z.txt", "\xc3\x84rger.txt", "c.TXT", "C.txt2", "zz/x",
                             "Aa/x", "_u.txt", "b.txt", "readme_longer.txt", "readme_long.txt",
                             "README_long.txt", "readme_l\xc3\xb6nger.txt"})
        tree.write(QString("r/") + QString::fromUtf8(name), "");
    model->refresh_folder(tree.path("r"));
    // This model lists the folder once, after the files exist, so its order is the reference for
    // the refreshed one.
    M fresh;
    fresh.add_free_root(tree.path("r"));
    fresh.fetchMore(fresh.index_of_path(tree.path("r")));
    // The tester expands new folders of the watched model, so only the rows of r compare.
    const auto rows = [&](const M& m) {
        QStringList names;
        const QModelIndex r = m.index_of_path(tree.path("r"));
        for (int i = 0; i < m.rowCount(r); ++i) names.append(m.data(m.index(i, 0, r)).toString());
        return names.join(' ').toStdString();
    };
    EXPECT_EQ(rows(fresh), rows(*model));
    // Pins the order itself, since both models could agree on a wrong one. Case decides only
    // between names that are otherwise equal, capitals first, as in "B.txt b.txt". "_u.txt" comes
    // before "a.txt", which fits comparing in lower case, where '_' is below 'a'.
    EXPECT_EQ("Aa sub zz _u.txt a.txt B.txt b.txt c.TXT C.txt2 m.txt README_long.txt "
              "readme_long.txt readme_longer.txt readme_l\xc3\xb6nger.txt Z.txt \xc3\x84rger.txt",
              rows(*model));
}

TEST_F(ModelTest, RefreshBelowLinkedFolderUsesThePathAsGiven) {
    tree.write("real/a.txt", "");
    tree.mkdir("w");
    tree.link(tree.path("real"), "w/link");
    model->add_free_root(tree.path("w"));
    expand(tree.path("w"));
    expand(tree.path("w/link"));
    EXPECT_FALSE(model->index_of_path(tree.path("w/link/b.txt")).isValid());
    // The file is created through the real folder but refreshed through the link. The row must be
    // found as w/link, because a path resolved to real matches no row in this model.
    tree.write("real/b.txt", "");
    model->refresh_folder(tree.path("w/link"));
    EXPECT_TRUE(model->index_of_path(tree.path("w/link/b.txt")).isValid());
    EXPECT_FALSE(model->index_of_path(tree.path("w/never/x")).isValid());
}

}  // namespace
}  // namespace qel_app
