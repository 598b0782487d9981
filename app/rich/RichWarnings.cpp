/*
 * Turns the result codes and warning codes of an extraction into translated sentences for the
 * user. A warning code is either a bare word or a prefix ending in a colon with a tail, such as a
 * page number. rich_warning_text tries the known forms one after another and shows a code it can't
 * match as it stands. images_only_count instead searches a whole list of warnings for one number.
 * The translations share the context "RichWarnings".
 */
#include "app/rich/RichWarnings.h"

#include <QCoreApplication>

#include <charconv>

namespace qel_app {

namespace {

// The translation tools can't collect a text passed in a variable, so texts sent through here must
// be marked with QT_TRANSLATE_NOOP under the same context.
QString translated(const char* text) {
    return QCoreApplication::translate("RichWarnings", text);
}

// Refuses an empty tail, so a prefix without its number is not taken as a match. Length is not
// limited: a pass here does not mean the number fits an int.
bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The tail after `prefix`, when `code` starts with it.
std::optional<std::string_view> tail_of(std::string_view code, std::string_view prefix) {
    // substr shortens itself when the code is shorter than the prefix, so short codes simply
    // compare unequal. The returned view points into the caller's text and must not outlive it.
    if (code.substr(0, prefix.size()) != prefix) return std::nullopt;
    return code.substr(prefix.size());
}

// The whole text must be one number above zero that fits an int: "12" gives 12, while "0", "12a"
// and "99999999999" give nothing.
std::optional<int> positive_int(std::string_view digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value <= 0)
        return std::nullopt;
    return value;
}

QString as_text(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

QString pdf_extract_error_text(int code) {
    switch (code) {
        case -11:
            return QCoreApplication::translate(
                "RichWarnings",
                "The PDF is protected by a password. Password-protected PDFs cannot be "
                "extracted yet.");
        case -6:
            return QCoreApplication::translate("RichWarnings",
                                               "There is not enough memory to extract this PDF.");
        case -3:
            return QCoreApplication::translate("RichWarnings",
                                               "The PDF has no text layer (possibly a scan).");
        case -2:
            return QCoreApplication::translate(
                "RichWarnings",
                "PDF extraction is unavailable: the PDF Text plugin is not loaded.");
        // Only this text shows the number, so a code without a sentence of its own can still be
        // told apart.
        default:
            return QCoreApplication::translate(
                       "RichWarnings",
                       "The PDF could not be extracted because of an internal error (code %1).")
                .arg(code);
    }
}

// A numbered tail goes into the sentence as text: "page_failed:12" becomes "Page 12 could not be
// read and was skipped." With a tail that is not all digits, as in "page_failed:x", the code
// matches no form and reaches the general sentence at the end.
QString rich_warning_text(std::string_view code) {
    struct Numbered {
        std::string_view prefix;
        const char* text;
    };
    // Each prefix keeps its colon, so that a longer word with the same beginning doesn't match. A
    // new warning fits in this table when its sentence needs only the number as %1.
    static const Numbered kNumbered[] = {
        {"page_failed:",
         QT_TRANSLATE_NOOP("RichWarnings", "Page %1 could not be read and was skipped.")},
        {"page_timeout:",
         QT_TRANSLATE_NOOP("RichWarnings",
                           "Page %1 took too long; the rest of the page was not read.")},
        {"stream_too_large:",
         QT_TRANSLATE_NOOP("RichWarnings",
                           "Page %1 holds too much data; the rest of the page was not read.")},
    };
    for (const Numbered& entry : kNumbered) {
        const auto tail = tail_of(code, entry.prefix);
        if (tail && all_digits(*tail)) return translated(entry.text).arg(as_text(*tail));
    }
    // The tail is a name here and not a number, so it only has to be non-empty.
    if (const auto name = tail_of(code, "image_unsupported_filter:"); name && !name->empty())
        return QCoreApplication::translate(
                   "RichWarnings",
                   "An image in an unsupported format (%1) was replaced by a placeholder.")
            .arg(as_text(*name));
    if (code == "image_too_large")
        return QCoreApplication::translate(
            "RichWarnings", "An image was too large and was replaced by a placeholder.");
    if (code == "image_unreadable")
        return QCoreApplication::translate(
            "RichWarnings", "An image could not be read and was replaced by a placeholder.");
    if (const auto tail = tail_of(code, "inline_images_skipped:"); tail && all_digits(*tail)) {
        // The count picks the plural form; a count past an int is not a count this reader makes.
        int count = 0;
        // The plural form needs a real int, unlike the page numbers, which stay text. Digits too
        // large for an int set the error, and the code then falls through to the general sentence.
        const auto [end, error] = std::from_chars(tail->data(), tail->data() + tail->size(), count);
        if (error == std::errc() && end == tail->data() + tail->size())
            return QCoreApplication::translate("RichWarnings", "%n inline image(s) were skipped.",
                                               nullptr, count);
    }
    if (const auto tail = tail_of(code, "text_not_extractable:"); tail && all_digits(*tail))
        return QCoreApplication::translate(
                   "RichWarnings",
                   "Text on page %1 uses a font without a character map and could not be "
                   "extracted.")
            .arg(as_text(*tail));
    if (code == "struct_tree_rejected")
        return QCoreApplication::translate(
            "RichWarnings",
            "The document's tags were unreliable; structure was recovered from the layout.");
    if (const auto tail = tail_of(code, "page_partial:"); tail && all_digits(*tail))
        return QCoreApplication::translate(
                   "RichWarnings",
                   "Part of page %1 could not be read; the rest of the page was kept.")
            .arg(as_text(*tail));
    if (code == "image_timeout")
        return QCoreApplication::translate(
            "RichWarnings",
            "The document took too long; the remaining images were replaced by "
            "placeholders.");
    if (code == "inline_budget_exhausted")
        return QCoreApplication::translate(
            "RichWarnings",
            "The document is too complex for full formatting; some underlines, "
            "strikethroughs and links were not kept.");
    if (code == "limit_pages")
        return QCoreApplication::translate(
            "RichWarnings", "The document has more pages than the limit; the rest was skipped.");
    // Keeps a code that has no sentence here visible instead of dropping the warning.
    return QCoreApplication::translate("RichWarnings", "Extraction warning: %1").arg(as_text(code));
}

// The first entry with an all-digit tail decides, even when its number is refused: "images_only:x"
// is passed over, but "images_only:0" ends the search with nothing, whatever follows it in the
// list.
std::optional<int> images_only_count(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        const auto tail = tail_of(warning, "images_only:");
        if (!tail || !all_digits(*tail)) continue;
        return positive_int(*tail);
    }
    return std::nullopt;
}

}  // namespace qel_app
