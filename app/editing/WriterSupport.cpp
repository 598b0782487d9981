/*
 * Collects a text document into one string and passes a plug-in's rich output to a sink. For the
 * latter, the plug-in fills a buffer inside its gate, the gate is left, the sink reads the buffer,
 * and the buffer is released last.
 */
#include "app/editing/WriterSupport.h"

#include "editor/Document.h"
#include "editor/PluginCall.h"
#include "editor/PluginGate.h"

namespace qel_app {

std::string gather_text(const SaveSource& source) {
    const editor::PieceTable& table = source.document->table();
    std::string text;
    text.reserve(size_t(table.size()));
    table.for_each_chunk(table.root(), 0, table.size(), [&](std::string_view span) {
        text.append(span);
        return true;
    });
    if (source.keep_bytes || source.keep_breaks) return text;
    return editor::apply_eol(text, static_cast<editor::EolKind>(source.eol));
}

namespace {

void release(EditorBuffer& buffer) {
    if (buffer.release != nullptr) editor::call_plugin_void([&] { buffer.release(&buffer); });
}

// Leaves the gate exactly once: an explicit leave clears the ticket, and the destructor covers an
// exception before that.
class GateTicket {
  public:
    explicit GateTicket(editor::PluginGate::Ticket ticket) : ticket_(ticket) {}
    ~GateTicket() { leave(); }
    GateTicket(const GateTicket&) = delete;
    GateTicket& operator=(const GateTicket&) = delete;
    void leave() {
        if (ticket_ != nullptr) editor::PluginGate::leave(ticket_);
        ticket_ = nullptr;
    }

  private:
    editor::PluginGate::Ticket ticket_;
};

}  // namespace

bool write_rich_through_plugin(const editor::PluginManager::LoadedPlugin& plugin,
                               const EditorRichSource& rich, const ByteSink& sink) {
    if (plugin.info == nullptr || plugin.info->rich_write == nullptr) return false;
    EditorBuffer buffer{};
    GateTicket gate(editor::PluginGate::enter(plugin, editor::PluginGate::Kind::top));
    const int32_t status =
        editor::call_plugin([&] { return plugin.info->rich_write(&rich, &buffer); });
    // Left before the sink runs, so that slow writing does not hold the gate.
    gate.leave();
    bool ok = false;
    if (status == EDITOR_OK && buffer.data != nullptr) {
        try {
            // The view points into the plug-in's buffer and is valid only during this call. A sink
            // that throws must still lead to the release.
            ok = sink(
                std::string_view(reinterpret_cast<const char*>(buffer.data), size_t(buffer.size)));
        } catch (...) {
            release(buffer);
            throw;
        }
    }
    release(buffer);
    return ok;
}

}  // namespace qel_app
