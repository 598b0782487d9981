/*
 * Asks a version-control plugin for the status and branch of a repository and turns its C
 * structures into Qt values. A call to refresh runs both queries where the plugin offers them and
 * answers with a single refreshed signal. Memory the plugin hands out is copied first and then
 * given back through the plugin's own functions, also after a failed call.
 */
#include "app/viewers/SourceControlWorker.h"

#include <cstring>
#include <utility>

#include "editor/PluginCall.h"

namespace qel_app {

namespace {

const char kLockSuffix[] = ".editor.lock";

QList<ChangeItem> read_status(const EditorPluginInfo& p, const QByteArray& ctx, const QString& repo_root) {
    EditorVcsStatusList* list = nullptr;
    const int32_t rc = editor::call_plugin([&] { return p.vcs_status(ctx.constData(), &list); });
    QList<ChangeItem> items;
    // The conversion allocates and may throw; catching here makes sure the list is still released
    // below.
    try {
        if (rc == 0 && list != nullptr) items = to_change_items(list, repo_root);
    } catch (...) {
        items.clear();
    }
    if (list != nullptr && p.vcs_free_status != nullptr)
        editor::call_plugin_void([&] { p.vcs_free_status(list); });
    return items;
}

QString read_branch(const EditorPluginInfo& p, const QByteArray& ctx) {
    EditorBuffer buffer;
    // Zeroed so that data and release read as null if the plugin returns without filling them.
    std::memset(&buffer, 0, sizeof buffer);
    const int32_t rc = editor::call_plugin([&] { return p.vcs_branch(ctx.constData(), &buffer); });
    QString branch;
    try {
        if (rc == 0 && buffer.data != nullptr) branch = QString::fromUtf8(reinterpret_cast<const char*>(buffer.data));
    } catch (...) {
        branch.clear();
    }
    // The buffer is the provider's whatever it answered.
    if (buffer.release != nullptr) editor::call_plugin_void([&] { buffer.release(&buffer); });
    return branch;
}

}  // namespace

QList<ChangeItem> to_change_items(const EditorVcsStatusList* list, const QString& repo_root) {
    QList<ChangeItem> items;
    if (list == nullptr || list->entries == nullptr) return items;
    items.reserve(qsizetype(list->count));
    const QString root_slash = repo_root + QLatin1Char('/');
    for (uint64_t i = 0; i < list->count; ++i) {
        const EditorVcsStatusEntry& entry = list->entries[i];
        const QString rel = entry.path == nullptr ? QString() : QString::fromUtf8(entry.path);
        // Lock files are left out, so "notes.txt.editor.lock" never becomes a row.
        if (rel.endsWith(QLatin1String(kLockSuffix))) continue;
        ChangeItem item;
        item.abs_path = root_slash + rel;
        item.rel_path = rel;
        // "src/app/main.cpp" splits into the name "main.cpp" and the folder "src/app"; "README"
        // has no slash and is all name.
        const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) {
            item.name = rel;
        } else {
            item.name = rel.mid(slash + 1);
            item.folder = rel.left(slash);
        }
        item.index_status = entry.index_code;
        item.worktree_status = entry.worktree_code;
        items.append(std::move(item));
    }
    return items;
}

// A signal queued to another thread needs its argument types registered beforehand.
SourceControlWorker::SourceControlWorker() { register_change_item_types(); }

// info_ptr is the address of an EditorPluginInfo that must outlive the call. The signal is emitted
// even when it is 0 or a query fails, with empty values, and epoch comes back unchanged so that
// the receiver can match answer to request.
void SourceControlWorker::refresh(quintptr info_ptr, QString ctx_path, QString repo_root, qulonglong epoch) {
    QList<ChangeItem> items;
    QString branch;
    if (info_ptr != 0) {
        const auto& p = *reinterpret_cast<const EditorPluginInfo*>(info_ptr);
        const QByteArray ctx = ctx_path.toUtf8();
        if (p.vcs_status != nullptr) items = read_status(p, ctx, repo_root);
        if (p.vcs_branch != nullptr) branch = read_branch(p, ctx);
    }
    emit refreshed(items, branch, epoch);
}

}  // namespace qel_app
