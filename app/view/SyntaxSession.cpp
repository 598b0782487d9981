/*
 * Wraps the C function table of a highlighter plug-in as a session object. create checks that the
 * plug-in can highlight and obtains a handle, the other calls pass that handle along, and the
 * destructor gives it back. fold_ranges and selection_chains send no text, so the plug-in can
 * answer them only from state it keeps itself. The session does not own the loaded plug-in, which
 * must outlive it.
 */
#include "app/view/SyntaxSession.h"

#include "editor/SyntaxHost.h"

namespace qel_app {

namespace {

// Bridges the plug-in's C callback to a std::function: ctx points to the caller's CancelTest, and
// 1 means stop. A test that throws counts as a request to stop.
int32_t call_cancel_test(void* ctx) {
    try {
        return (*static_cast<const SyntaxSession::CancelTest*>(ctx))() ? 1 : 0;
    } catch (...) {
        return 1;  // nothing may cross into the plug-in
    }
}

}  // namespace

std::unique_ptr<SyntaxSession> SyntaxSession::create(
    const editor::PluginManager::LoadedPlugin* plugin, std::string_view language) {
    if (plugin == nullptr || plugin->info == nullptr) return nullptr;
    const EditorPluginInfo& p = *plugin->info;
    if ((p.capabilities & EDITOR_CAP_HIGHLIGHTER) == 0 || p.highlight == nullptr) return nullptr;
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<SyntaxSession> session(new SyntaxSession(plugin, language));
    // Creating a handle is optional for a plug-in; without this function the handle stays null and
    // is passed on as such. The session's own copy of the language supplies the terminating zero
    // that a string_view does not promise.
    if (p.highlight_create != nullptr)
        session->handle_ = p.highlight_create(session->language_.c_str());
    return session;
}

SyntaxSession::SyntaxSession(const editor::PluginManager::LoadedPlugin* plugin,
                             std::string_view language)
    : plugin_(plugin), language_(language) {}

SyntaxSession::~SyntaxSession() {
    const EditorPluginInfo* p = info();
    if (p != nullptr && p->highlight_destroy != nullptr) p->highlight_destroy(handle_);
}

const EditorPluginInfo* SyntaxSession::info() const {
    return plugin_ != nullptr ? plugin_->info : nullptr;
}

bool SyntaxSession::has_folds() const {
    const EditorPluginInfo* p = info();
    return p != nullptr && editor::provides_syntax_folds(*p);
}

bool SyntaxSession::has_chains() const {
    const EditorPluginInfo* p = info();
    return p != nullptr && editor::provides_selection_chains(*p);
}

std::vector<EditorToken> SyntaxSession::highlight(std::string_view text, std::uint64_t start,
                                                  const CancelTest& cancelled) const {
    std::vector<EditorToken> tokens;
    const EditorPluginInfo* p = info();
    if (p == nullptr || p->highlight == nullptr || text.empty()) return tokens;
    EditorToken* out = nullptr;
    uint64_t count = 0;
    // With an empty test the plug-in gets a null callback and has nothing to poll. Otherwise ctx
    // points at the caller's object, which is only guaranteed to live for the duration of this
    // call.
    const EditorIsCancelledFn fn = cancelled ? &call_cancel_test : nullptr;
    void* ctx = cancelled ? const_cast<CancelTest*>(&cancelled) : nullptr;
    const int32_t rc =
        p->highlight(handle_, text.data(), text.size(), start, fn, ctx, &out, &count);
    if (rc == EDITOR_OK && out != nullptr && count > 0) {
        const std::uint64_t size = text.size();
        for (std::uint64_t i = 0; i < count; ++i) {
            EditorToken t = out[i];
            // Plug-in output is outside input: keep only the part inside the text.
            if (t.offset >= size || t.length == 0) continue;
            // Comparing with the remaining size avoids the sum of offset and length, which could
            // overflow. In a text of 100 bytes, a token at 95 with length 20 is cut to 5.
            if (t.length > size - t.offset) t.length = size - t.offset;
            tokens.push_back(t);
        }
    }
    // Released whatever the return code was, since the tokens kept have been copied by now.
    if (out != nullptr && p->highlight_free != nullptr) p->highlight_free(out);
    return tokens;
}

std::optional<std::vector<SyntaxFold>> SyntaxSession::fold_ranges() const {
    const EditorPluginInfo* p = info();
    if (p == nullptr) return std::nullopt;
    return editor::syntax_folds(*p, handle_);
}

std::vector<std::vector<SyntaxSession::Range>> SyntaxSession::selection_chains(
    const std::vector<std::uint64_t>& points, std::uint64_t max_depth) const {
    std::vector<std::vector<Range>> chains;
    if (!has_chains() || points.empty() || max_depth == 0) return chains;
    const auto got = editor::syntax_selection_chains(*info(), handle_, points, max_depth);
    if (!got) return chains;
    // Chains keep the positions they have in the host's answer, so an empty one still holds its
    // place.
    chains.resize(got->size());
    for (std::size_t i = 0; i < got->size(); ++i)
        for (const editor::SyntaxRange& r : (*got)[i]) chains[i].emplace_back(r.start, r.end);
    return chains;
}

}  // namespace qel_app
