/*
 * Offers the rich-reader plug-ins to the search core as a pair of functions, can_extract and
 * extract. An extraction finds the reader by extension, waits at the plug-in's gate, calls the
 * plug-in in a loop that starts over when it had to give way, copies the body, releases the result
 * and reduces HTML to plain text. A failure, a cancellation or blank text comes back as no value.
 * The same plug-in list also yields the file patterns of rich documents.
 */
#include "app/search/RichTextExtractor.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "editor/PluginCall.h"
#include "editor/PluginGate.h"
#include "editor/RichPluginCalls.h"

namespace qel_app {

namespace {

using editor::PluginGate;
using editor::PluginManager;

const PluginManager::LoadedPlugin* reader_for(const PluginManager& plugins,
                                              const std::filesystem::path& path) {
    // The lookup key is UTF-8 in lower case without the dot, so "Book.EPUB" asks for "epub".
    const QByteArray ext = lower_extension(path).toUtf8();
    return plugins.rich_reader_for(std::string_view(ext.constData(), size_t(ext.size())));
}

void release(EditorRichResult& result) {
    if (result.release != nullptr) {
        EditorRichResult* self = &result;
        editor::call_plugin_void([self] { self->release(self); });
    }
}

// A cancel callback that throws counts as a request to stop; an absent one does not stop anything.
bool asks_to_stop(const std::function<bool()>& cancel) {
    if (!cancel) return false;
    try {
        return cancel();
    } catch (...) {
        return true;
    }
}

std::optional<std::string> extract_text(const PluginManager& plugins,
                                        const std::filesystem::path& path, std::string_view bytes,
                                        const std::function<bool()>& cancel) {
    const PluginManager::LoadedPlugin* plugin = reader_for(plugins, path);
    if (plugin == nullptr || plugin->info == nullptr) return std::nullopt;

    // Set from the plug-in's cancel poll, on whatever thread the plug-in uses.
    std::atomic<bool> yielded{false};
    editor::RichReadRequest request;
    // Keeps the two reasons to stop apart: the caller's cancel leaves yielded false, while a
    // waiting priority call sets it. The loop below reads again only in the second case.
    request.cancel = [&]() -> bool {
        if (cancel && cancel()) return true;
        if (PluginGate::priority_waiting(*plugin)) {
            yielded.store(true);
            return true;
        }
        return false;
    };

    PluginGate::Ticket ticket = nullptr;
    try {
        // A throw or a null ticket means there is nothing to give back, so both return without
        // leaving the gate.
        ticket = PluginGate::enter_background(*plugin, cancel);
    } catch (...) {
        return std::nullopt;
    }
    if (ticket == nullptr) return std::nullopt;

    const editor::Bytes data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::string text;
    int32_t kind = EDITOR_RICH_PLAIN;
    for (;;) {
        // From here a ticket is held, and each way out of the loop must give it back exactly once.
        if (asks_to_stop(cancel)) {
            PluginGate::leave(ticket);
            return std::nullopt;
        }
        // Cleared for each round: a value left from the last one would make a real cancellation
        // look like another step aside.
        yielded.store(false);
        EditorRichResult result{};
        const int32_t status = editor::call_plugin(
            [&] { return editor::call_rich_read(*plugin, data, request, &result); });
        if (status != EDITOR_OK) {
            // Failed reads are released too, as the plug-in may have filled the record before it
            // stopped.
            release(result);
            // Reads again only if the plug-in reports cancellation, the gate caused it and the
            // caller still wants the text. The ticket is given up before a new one is requested;
            // otherwise the waiting call could not get in.
            if (status == EDITOR_ERR_CANCELLED && yielded.load() && !asks_to_stop(cancel)) {
                // Only stepped aside for an interactive call: wait behind it and read again.
                PluginGate::leave(ticket);
                try {
                    ticket = PluginGate::enter_background(*plugin, cancel);
                } catch (...) {
                    return std::nullopt;
                }
                if (ticket == nullptr) return std::nullopt;
                continue;
            }
            PluginGate::leave(ticket);
            return std::nullopt;
        }
        // The body belongs to the plug-in's result, so text and kind are copied before the
        // release.
        if (result.body != nullptr)
            text.assign(reinterpret_cast<const char*>(result.body), result.body_size);
        kind = result.kind;
        release(result);
        PluginGate::leave(ticket);
        break;
    }

    QString out = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (kind == EDITOR_RICH_HTML) out = html_to_search_text(out);
    // Text that is blank once the markup is gone counts as no text at all.
    if (out.trimmed().isEmpty()) return std::nullopt;
    const QByteArray utf8 = out.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

}  // namespace

editor::TextExtractor make_rich_text_extractor(const editor::PluginManager& plugins) {
    const PluginManager* host = &plugins;
    editor::TextExtractor extractor;
    extractor.can_extract = [host](const std::filesystem::path& path) {
        return reader_for(*host, path) != nullptr;
    };
    extractor.extract = [host](const std::filesystem::path& path, std::string_view bytes,
                               const std::function<bool()>& cancel) {
        return extract_text(*host, path, bytes, cancel);
    };
    return extractor;
}

QString lower_extension(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    QString out = QString::fromUtf8(ext.data(), qsizetype(ext.size()));
    if (out.startsWith(u'.')) out.remove(0, 1);
    return out.toLower();
}

void decode_numeric_entities(QString& text, const QRegularExpression& pattern, int base) {
    QString out;
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    // Without a match the text is left untouched and nothing is allocated.
    if (!it.hasNext()) return;
    out.reserve(text.size());
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        bool ok = false;
        const qulonglong value = m.capturedView(1).toULongLong(&ok, base);
        // Zero, surrogate halves (0xD800 to 0xDFFF), numbers above 0x10FFFF and numbers that
        // overflow add nothing, yet their source text is still skipped below.
        if (ok && value >= 1 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
            const char32_t cp = char32_t(value);
            out += QString::fromUcs4(&cp, 1);
        }
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    // The pieces above are views into text, so it may be replaced only once the last one is
    // copied.
    text = std::move(out);
}

namespace {

// One pass over the numeric and the six named entities, so text that a decoded entity produces
// ("&#38;lt;" gives "&lt;") is never decoded again.
QString decode_entities(const QString& text) {
    // One capture is filled per match: decimal digits, hex digits or a name. "&#65;" fills the
    // first and "&#x41;" the second, and both become "A".
    static const QRegularExpression entity(
        QStringLiteral("&(?:#(\\d+)|#x([0-9A-Fa-f]+)|(nbsp|apos|lt|gt|quot|amp));"));
    auto it = entity.globalMatch(text);
    if (!it.hasNext()) return text;
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        // Advanced before the branches, so the entity's own text is dropped whichever one is
        // taken.
        last = m.capturedEnd();
        const QStringView name = m.capturedView(3);
        if (!name.isEmpty()) {
            static const std::pair<const char16_t*, char16_t> named[] = {
                {u"nbsp", u' '}, {u"apos", u'\''}, {u"lt", u'<'},
                {u"gt", u'>'},   {u"quot", u'"'},  {u"amp", u'&'}};
            for (const auto& [key, ch] : named)
                if (name == QStringView(key)) out += QChar(ch);
            continue;
        }
        const bool decimal = m.capturedLength(1) > 0;
        bool ok = false;
        const qulonglong value =
            (decimal ? m.capturedView(1) : m.capturedView(2)).toULongLong(&ok, decimal ? 10 : 16);
        if (ok && value >= 1 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
            const char32_t cp = char32_t(value);
            out += QString::fromUcs4(&cp, 1);
        }
    }
    out += QStringView(text).mid(last);
    return out;
}

}  // namespace

QString html_to_search_text(const QString& html) {
    static const QRegularExpression line_ends(
        QStringLiteral("</(?:p|div|h[1-6]|li|tr|blockquote)\\s*>|<br\\s*/?>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blank_runs(QStringLiteral("\n{3,}"));

    QString text = html;
    // The order matters. Line-ending tags become newlines before the remaining tags are removed,
    // and entities are decoded after that, so "&lt;b&gt;" survives as the text "<b>" instead of
    // being stripped as a tag. "<p>a &lt; b</p>" gives "a < b" and a newline.
    text.replace(line_ends, QStringLiteral("\n"));
    text.remove(tags);
    text = decode_entities(text);
    // Three or more newlines shrink to two, which leaves one blank line between blocks.
    text.replace(blank_runs, QStringLiteral("\n\n"));
    return text;
}

QStringList rich_document_patterns(const editor::PluginManager& plugins) {
    QStringList out;
    // The lists end with a null entry; a null list adds nothing.
    auto add_list = [&out](const char* const* list) {
        for (; list != nullptr && *list != nullptr; ++list)
            out.append(QStringLiteral("*.") + QString::fromUtf8(*list).toLower());
    };
    for (const PluginManager::LoadedPlugin& plugin : plugins.plugins()) {
        const EditorPluginInfo* info = plugin.info;
        if (info == nullptr || (info->capabilities & EDITOR_CAP_RICH_READER) == 0) continue;
        // A plug-in without an id cannot be asked about, so it counts as enabled.
        if (info->id != nullptr && !plugins.is_enabled(info->id)) continue;
        add_list(info->rich_extensions);
        add_list(info->supported_extensions);
    }
    out.removeDuplicates();
    return out;
}

}  // namespace qel_app
