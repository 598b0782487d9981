// The source-control worker over a scripted provider that counts what it hands out and gets back:
// items from status entries, the branch, the epoch echoed once per request, and every list and
// buffer returned, on failure too; then across a thread as the window drives it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/viewers/SourceControlWorker.h"

namespace qel_app {
namespace {

// What the scripted provider answers, and what came back to it.
struct SourceControlWorkerScript {
    int32_t status_rc = 0;
    bool give_list = true;
    int32_t branch_rc = 0;
    const char* branch = "feature/x";
    bool give_release = true;
    std::atomic<int> lists_out{0};
    std::atomic<int> lists_freed{0};
    std::atomic<int> buffers_out{0};
    std::atomic<int> buffers_released{0};
    std::string last_ctx;
    // A buffer handed out without a release stays the provider's, freed when it goes.
    std::mutex kept_lock;
    std::vector<uint8_t*> kept;
    ~SourceControlWorkerScript() {
        for (uint8_t* bytes : kept) std::free(bytes);
    }
};
SourceControlWorkerScript* script = nullptr;

EditorVcsStatusEntry kEntries[] = {
    {"sub/a.txt", 1, 0},
    {"sub/.a.txt.editor.lock", 0, 4},
    {"top.txt", 0, 1},
    {"deep/er/Файл.md", 2, 1},
    {nullptr, 0, 3},
};

int32_t fake_status(const char* root, EditorVcsStatusList** out) {
    script->last_ctx = root;
    if (script->give_list) {
        auto* list = static_cast<EditorVcsStatusList*>(std::calloc(1, sizeof(EditorVcsStatusList)));
        list->entries = kEntries;
        list->count = std::size(kEntries);
        *out = list;
        ++script->lists_out;
    }
    return script->status_rc;
}

void fake_free_status(EditorVcsStatusList* list) {
    ++script->lists_freed;
    std::free(list);
}

void fake_release(EditorBuffer* buffer) {
    ++script->buffers_released;
    std::free(buffer->data);
    buffer->data = nullptr;
}

int32_t fake_branch(const char*, EditorBuffer* out) {
    const size_t n = std::strlen(script->branch);
    out->data = static_cast<uint8_t*>(std::malloc(n + 1));
    std::memcpy(out->data, script->branch, n + 1);
    out->size = n;
    out->release = script->give_release ? fake_release : nullptr;
    if (!script->give_release) {
        const std::lock_guard<std::mutex> hold(script->kept_lock);
        script->kept.push_back(out->data);
    }
    ++script->buffers_out;
    return script->branch_rc;
}

EditorPluginInfo scripted_info() {
    EditorPluginInfo info{};
    info.capabilities = EDITOR_CAP_VCS;
    info.vcs_status = fake_status;
    info.vcs_free_status = fake_free_status;
    info.vcs_branch = fake_branch;
    return info;
}

class SourceControlWorkerTest : public ::testing::Test {
  protected:
    void SetUp() override { script = &s; }
    void TearDown() override { script = nullptr; }
    SourceControlWorkerScript s;
    EditorPluginInfo info = scripted_info();
    quintptr info_ptr() const { return reinterpret_cast<quintptr>(&info); }
};

TEST(ChangeItems, NamesFoldersAndPathsFromTheRepositoryRoot) {
    EditorVcsStatusList list{kEntries, std::size(kEntries)};
    const QList<ChangeItem> items = to_change_items(&list, QStringLiteral("/repo"));
    ASSERT_EQ(items.size(), 4);  // the lock file is not listed
    EXPECT_EQ(items[0], (ChangeItem{"/repo/sub/a.txt", "sub/a.txt", "a.txt", "sub", 1, 0}));
    EXPECT_EQ(items[1], (ChangeItem{"/repo/top.txt", "top.txt", "top.txt", "", 0, 1}));
    EXPECT_EQ(items[2], (ChangeItem{"/repo/deep/er/Файл.md", "deep/er/Файл.md", "Файл.md", "deep/er", 2, 1}));
    EXPECT_EQ(items[3], (ChangeItem{"/repo/", "", "", "", 0, 3}));
    EXPECT_TRUE(to_change_items(nullptr, QStringLiteral("/repo")).isEmpty());
    // Only the suffix counts, in its own case.
    EditorVcsStatusEntry odd[] = {{"x.EDITOR.LOCK", 0, 4}, {"x.editor.lock.txt", 0, 4}};
    EditorVcsStatusList odd_list{odd, 2};
    EXPECT_EQ(to_change_items(&odd_list, QStringLiteral("/r")).size(), 2);
}

TEST_F(SourceControlWorkerTest, OneAnswerPerRequestWithItsEpochAndEveryRecordReturned) {
    SourceControlWorker worker;
    QSignalSpy spy(&worker, &SourceControlWorker::refreshed);
    struct Case {
        const char* name;
        int32_t status_rc;
        bool give_list;
        int32_t branch_rc;
        bool give_release;
        qsizetype items;
        const char* branch;
    };
    const Case cases[] = {
        {"both succeed", 0, true, 0, true, 4, "feature/x"},
        {"status fails with a list", -3, true, 0, true, 0, "feature/x"},
        {"status succeeds without a list", 0, false, 0, true, 0, "feature/x"},
        {"branch fails with a buffer", 0, true, -3, true, 4, ""},
        {"buffer without release", 0, true, 0, false, 4, "feature/x"},
    };
    qulonglong epoch = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.status_rc = c.status_rc;
        s.give_list = c.give_list;
        s.branch_rc = c.branch_rc;
        s.give_release = c.give_release;
        const int lists = s.lists_out, freed = s.lists_freed, buffers = s.buffers_released;
        spy.clear();
        worker.refresh(info_ptr(), QStringLiteral("/ws/Корень"), QStringLiteral("/ws"), ++epoch);
        ASSERT_EQ(spy.size(), 1);
        const QList<ChangeItem> items = spy[0][0].value<QList<ChangeItem>>();
        EXPECT_EQ(items.size(), c.items);
        EXPECT_EQ(spy[0][1].toString(), c.branch);
        EXPECT_EQ(spy[0][2].toULongLong(), epoch);
        EXPECT_EQ(s.lists_freed - freed, s.lists_out - lists);
        EXPECT_EQ(s.buffers_released - buffers, c.give_release ? 1 : 0);
        EXPECT_EQ(s.last_ctx, "/ws/Корень");
    }
    // Without a provider, or with one that has neither entry: an empty answer all the same.
    spy.clear();
    worker.refresh(0, QStringLiteral("/ws"), QStringLiteral("/ws"), 7);
    EditorPluginInfo bare{};
    worker.refresh(reinterpret_cast<quintptr>(&bare), QStringLiteral("/ws"), QStringLiteral("/ws"), 8);
    ASSERT_EQ(spy.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(spy[i][0].value<QList<ChangeItem>>().isEmpty());
        EXPECT_TRUE(spy[i][1].toString().isEmpty());
        EXPECT_EQ(spy[i][2].toULongLong(), 7u + i);
    }
}

// The window's side: the worker on its own thread, asked twice in a row; both answers arrive in
// order and only the one of the current epoch would be shown.
class Requester : public QObject {
    Q_OBJECT
  signals:
    void requestSourceControlRefresh(quintptr info_ptr, QString ctx, QString repo_root, qulonglong epoch);
};

TEST_F(SourceControlWorkerTest, AcrossAThreadAnswersComeInOrderAndTheStaleOneIsKnown) {
    QThread thread;
    auto* worker = new SourceControlWorker;
    // The worker registers the list type its queued signal carries.
    EXPECT_NE(QMetaType::fromName("QVector<qel_app::ChangeItem>").id(), 0);
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    Requester window;
    QObject::connect(&window, &Requester::requestSourceControlRefresh, worker, &SourceControlWorker::refresh);
    QList<qulonglong> epochs;
    QList<qsizetype> sizes;
    QObject::connect(worker, &SourceControlWorker::refreshed, &window,
                     [&](const QList<ChangeItem>& items, const QString&, qulonglong epoch) {
                         EXPECT_EQ(QThread::currentThread(), window.thread());
                         epochs << epoch;
                         sizes << items.size();
                     });
    thread.start();
    qulonglong current = 0;
    emit window.requestSourceControlRefresh(info_ptr(), "/ws", "/ws", ++current);
    emit window.requestSourceControlRefresh(info_ptr(), "/ws", "/ws", ++current);
    for (int i = 0; i < 200 && epochs.size() < 2; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    thread.quit();
    thread.wait();
    ASSERT_EQ(epochs, (QList<qulonglong>{1, 2}));
    EXPECT_EQ(sizes, (QList<qsizetype>{4, 4}));
    EXPECT_NE(epochs.first(), current);  // the first answer is stale when it arrives
    EXPECT_EQ(s.lists_freed.load(), s.lists_out.load());
    EXPECT_EQ(s.buffers_released.load(), 2);
}

}  // namespace
}  // namespace qel_app

#include "SourceControlWorkerTest.moc"
