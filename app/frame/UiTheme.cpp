/*
 * Maps colour slot numbers and JSON keys to the members of UiTheme and supplies the built-in
 * colour values. The key tables give a slot for each name, color_slot turns the slot into a
 * member, and a reader stores the parsed colour there. Afterwards fill_derived_colors completes
 * what is still invalid, so it must run once the required colours are in place. builtin_ui_theme
 * follows the same path with the compiled-in table instead of a document.
 */
#include "app/frame/UiTheme.h"

#include "app/frame/ColorValue.h"

namespace qel_app {

namespace {

using Member = QColor UiTheme::*;

// Single colours in slot order; the rainbow (19-25) and the file dots (45-54) are arrays.
constexpr std::array<Member, 19> kHead = {
    &UiTheme::bg,         &UiTheme::chrome,    &UiTheme::chrome2,    &UiTheme::panel,
    &UiTheme::elevated,   &UiTheme::overlay,   &UiTheme::border,     &UiTheme::borderStrong,
    &UiTheme::text,       &UiTheme::textDim,   &UiTheme::textFaint,  &UiTheme::accent,
    &UiTheme::accentText, &UiTheme::accentDim, &UiTheme::gutter,     &UiTheme::activeLine,
    &UiTheme::sel,        &UiTheme::match,     &UiTheme::matchActive};
// Slots 26 to 44, in the declaration order of the struct. The first six, add to scroll, are
// required colours and the other 13 are optional; required_color_keys and optional_color_keys both
// rely on that split.
constexpr std::array<Member, 19> kTail = {&UiTheme::add,
                                          &UiTheme::addBg,
                                          &UiTheme::del,
                                          &UiTheme::delBg,
                                          &UiTheme::warn,
                                          &UiTheme::scroll,
                                          &UiTheme::hover,
                                          &UiTheme::scrim,
                                          &UiTheme::diffPillUnstaged,
                                          &UiTheme::diffFiller,
                                          &UiTheme::placeholderStripe,
                                          &UiTheme::placeholderStripeAlt,
                                          &UiTheme::shadowDialog,
                                          &UiTheme::danger,
                                          &UiTheme::projectMark,
                                          &UiTheme::sheet,
                                          &UiTheme::sheetInk,
                                          &UiTheme::sheetInkDim,
                                          &UiTheme::sheetCanvas};
// The slot ranges follow from the array sizes: rainbow from 19, tail from 19 + 7 = 26, file dots
// from 26 + 19 = 45.
constexpr int kRainbowFirst = 19;
constexpr int kTailFirst = kRainbowFirst + UiTheme::kRainbowSize;
constexpr int kFileDotsFirst = kTailFirst + static_cast<int>(kTail.size());
// 45 + 10 must equal 55. Adding a colour to kTail without raising kColorSlots stops the build here
// instead of shifting the file dots past the last slot.
static_assert(kFileDotsFirst + UiTheme::kFileDots == UiTheme::kColorSlots);

// One row per required colour. The row order has to be that of kHead followed by the first six of
// kTail, because slots are assigned by row number.
struct SlateColors {
    const char* key;
    const char* dark;
    const char* light;
};

// The Slate document's 25 required colours; a test compares them with the resource.
constexpr std::array<SlateColors, UiTheme::kRequiredColors> kSlate = {{
    {"bg", "#1b1e24", "#ffffff"},
    {"chrome", "#16181d", "#edeff2"},
    {"chrome2", "#1f232a", "#f5f6f8"},
    {"panel", "#191c22", "#f5f6f8"},
    {"elevated", "#242831", "#ffffff"},
    {"overlay", "#23272f", "#ffffff"},
    {"border", "rgba(255,255,255,0.07)", "rgba(20,24,32,0.10)"},
    {"borderStrong", "rgba(255,255,255,0.13)", "rgba(20,24,32,0.18)"},
    {"text", "#cbd1da", "#2b303a"},
    {"textDim", "#888f9b", "#6b7280"},
    {"textFaint", "#596067", "#9aa1ab"},
    {"accent", "#4c8dff", "#2f6fe0"},
    {"accentText", "#ffffff", "#ffffff"},
    {"accentDim", "rgba(76,141,255,0.16)", "rgba(47,111,224,0.11)"},
    {"gutter", "#4d5462", "#a9b0bb"},
    {"activeLine", "rgba(255,255,255,0.035)", "rgba(20,24,32,0.04)"},
    {"sel", "rgba(76,141,255,0.24)", "rgba(47,111,224,0.16)"},
    {"match", "rgba(231,178,84,0.28)", "rgba(217,154,40,0.30)"},
    {"matchActive", "rgba(231,178,84,0.55)", "rgba(217,154,40,0.6)"},
    {"add", "#3fb950", "#1a7f37"},
    {"addBg", "rgba(63,185,80,0.14)", "rgba(26,127,55,0.10)"},
    {"del", "#f0626a", "#cf222e"},
    {"delBg", "rgba(240,98,106,0.13)", "rgba(207,34,46,0.08)"},
    {"warn", "#e3a83c", "#9a6700"},
    {"scroll", "rgba(255,255,255,0.13)", "rgba(20,24,32,0.18)"},
}};

constexpr std::array<const char*, UiTheme::kRainbowSize> kRainbowLight = {
    "#9a6b1f", "#1f6fb0", "#a23ba0", "#2f8a3f", "#b03a3a", "#3f4fb0", "#0f8a80"};
constexpr std::array<const char*, UiTheme::kRainbowSize> kRainbowDark = {
    "#d9a55b", "#6fb3e0", "#cf8bd0", "#82c489", "#e58a8a", "#9aa7e8", "#5fc9c0"};

// An invalid QColor means "not set", so a colour given by the document is kept. A valid but fully
// transparent colour counts as set too.
void fill(QColor& slot, const QColor& value) {
    if (!slot.isValid()) slot = value;
}

}  // namespace

// Reuses the const overload so that the slot arithmetic exists once. The cast only takes off the
// const added in this line, as the object itself is not const here.
QColor* UiTheme::color_slot(int index) {
    return const_cast<QColor*>(static_cast<const UiTheme*>(this)->color_slot(index));
}

// Each range subtracts its own first slot: 20 gives rainbow[1], 27 gives kTail[1], which is addBg,
// and 45 gives fileDots[0]. The bounds check comes first because the last return takes whatever
// the earlier ranges left over.
const QColor* UiTheme::color_slot(int index) const {
    if (index < 0 || index >= kColorSlots) return nullptr;
    if (index < kRainbowFirst) return &(this->*kHead[static_cast<size_t>(index)]);
    if (index < kTailFirst) return &rainbow[static_cast<size_t>(index - kRainbowFirst)];
    if (index < kFileDotsFirst) return &(this->*kTail[static_cast<size_t>(index - kTailFirst)]);
    return &fileDots[static_cast<size_t>(index - kFileDotsFirst)];
}

// Built once on the first call and shared afterwards. The keys come from kSlate and serve both
// kinds, light and dark.
const std::array<ColorKey, UiTheme::kRequiredColors>& required_color_keys() {
    static const std::array<ColorKey, UiTheme::kRequiredColors> keys = [] {
        std::array<ColorKey, UiTheme::kRequiredColors> k{};
        for (size_t i = 0; i < k.size(); ++i) {
            // Required colours are not contiguous, since the rainbow lies between them: row 18 is
            // slot 18, row 19 ("add") jumps to slot 26 and row 24 ("scroll") ends at slot 31.
            const int slot = i < kHead.size() ? static_cast<int>(i)
                                              : kTailFirst + static_cast<int>(i - kHead.size());
            k[i] = {kSlate[i].key, slot};
        }
        return k;
    }();
    return keys;
}

const std::array<ColorKey, 13>& optional_color_keys() {
    // Offsets start at 6 because the six required tail colours come first, so "hover" is slot 32
    // and "sheetCanvas" is slot 44. Reordering kTail means changing these numbers as well.
    static const std::array<ColorKey, 13> keys = {{
        {"hover", kTailFirst + 6},
        {"scrim", kTailFirst + 7},
        {"diffPillUnstaged", kTailFirst + 8},
        {"diffFiller", kTailFirst + 9},
        {"placeholderStripe", kTailFirst + 10},
        {"placeholderStripeAlt", kTailFirst + 11},
        {"shadowDialog", kTailFirst + 12},
        {"danger", kTailFirst + 13},
        {"projectMark", kTailFirst + 14},
        {"sheet", kTailFirst + 15},
        {"sheetInk", kTailFirst + 16},
        {"sheetInkDim", kTailFirst + 17},
        {"sheetCanvas", kTailFirst + 18},
    }};
    return keys;
}

const std::array<const char*, UiTheme::kFileDots>& file_dot_keys() {
    static const std::array<const char*, UiTheme::kFileDots> keys = {
        "csv", "cpp", "h", "md", "log", "txt", "fb2", "epub", "pdf", "rtf"};
    return keys;
}

// Some defaults are copies of other members: accent in both kinds, and elevated, textDim and bg in
// the dark one. Those must already hold their final values, or an invalid colour is copied.
// Calling it again changes nothing that is already valid.
void UiTheme::fill_derived_colors(bool is_light) {
    if (is_light) {
        // The fourth number is alpha out of 255, so 11 is a black veil of about 4 percent over
        // whatever lies beneath.
        fill(hover, QColor(0, 0, 0, 11));
        fill(scrim, QColor(20, 24, 32, 36));
        fill(diffPillUnstaged, QColor(0, 0, 0, 10));
        fill(diffFiller, QColor(0, 0, 0, 5));
        fill(placeholderStripe, QColor(0, 0, 0, 11));
        fill(placeholderStripeAlt, QColor(0, 0, 0, 5));
        fill(shadowDialog, QColor(0, 0, 0, 56));
        fill(danger, QColor(179, 66, 58));
        fill(projectMark, accent);
        fill(sheet, QColor::fromString(QLatin1String("#fffdfa")));
        fill(sheetInk, QColor::fromString(QLatin1String("#2a2620")));
        fill(sheetInkDim, QColor::fromString(QLatin1String("#6b6358")));
        fill(sheetCanvas, QColor::fromString(QLatin1String("#e7e6ea")));
    } else {
        fill(hover, QColor(255, 255, 255, 14));
        fill(scrim, QColor(0, 0, 0, 71));
        fill(diffPillUnstaged, QColor(255, 255, 255, 13));
        fill(diffFiller, QColor(255, 255, 255, 4));
        fill(placeholderStripe, QColor(255, 255, 255, 13));
        fill(placeholderStripeAlt, QColor(255, 255, 255, 5));
        fill(shadowDialog, QColor(0, 0, 0, 150));
        fill(danger, QColor(224, 119, 119));
        fill(projectMark, accent);
        fill(sheet, elevated);
        fill(sheetInk, QColor::fromString(QLatin1String("#cdd2da")));
        fill(sheetInkDim, textDim);
        fill(sheetCanvas, bg);
    }
    // The rainbow is one set: a document gives all seven or none.
    if (!rainbow[0].isValid()) {
        // Slot 0 stands for the whole set: when it is unset all seven are overwritten, and when it
        // is valid none is touched.
        const auto& names = is_light ? kRainbowLight : kRainbowDark;
        for (size_t i = 0; i < rainbow.size(); ++i)
            rainbow[i] = QColor::fromString(QLatin1String(names[i]));
    }
}

// Copies from this object into target, and the list is written by hand. A metric added to UiTheme
// has to be added here too, or the target silently keeps its old value.
void UiTheme::copy_metrics(UiTheme& target) const {
    target.rowH = rowH;
    target.fontSize = fontSize;
    target.uiFont = uiFont;
    target.tabH = tabH;
    target.radius = radius;
    target.railW = railW;
    target.railIcon = railIcon;
    target.statusH = statusH;
    target.density = density;
    target.mono = mono;
    target.chromeKind = chromeKind;
}

UiTheme builtin_ui_theme(bool is_light) {
    UiTheme ui;
    // Rows of kSlate and entries of keys pair up by index, and each slot number lies within range,
    // so color_slot never returns null in the loop.
    const auto& keys = required_color_keys();
    for (size_t i = 0; i < kSlate.size(); ++i) {
        *ui.color_slot(keys[i].slot) =
            parse_color_value(QString::fromLatin1(is_light ? kSlate[i].light : kSlate[i].dark));
    }
    // The numeric metrics have member defaults in UiTheme, but these strings do not, so they are
    // set here. syn stays empty.
    ui.density = QStringLiteral("comfortable");
    ui.mono = QStringLiteral("JetBrains Mono, ui-monospace, monospace");
    ui.chromeKind = QStringLiteral("mac");
    // Has to follow the loop, because projectMark and the dark sheet colours are taken from the
    // colours just stored.
    ui.fill_derived_colors(is_light);
    return ui;
}

}  // namespace qel_app
