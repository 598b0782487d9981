/*
 * Defines the help targets, icon path data, choice lists and drag type that the rest of the
 * program reads as shared constants. Most icons are plain path strings which path_elements wraps
 * and joins into one SVG fragment. These objects are built during static initialisation in the
 * order written, so a part such as kTray has to stand above the icons that use it. For the same
 * reason a static initialiser in another source file must not read them, as it may run first.
 */
#include "app/frame/AppConstants.h"

namespace qel_app {

namespace {

QString path_elements(const QStringList& paths) {
    QString out;
    // The path data goes inside single quotes without escaping, so an entry must not hold a quote
    // or markup. Two entries "A" and "B" give "<path d='A'/><path d='B'/>".
    for (const QString& d : paths) out += QStringLiteral("<path d='%1'/>").arg(d);
    return out;
}

// An open tray drawn from (4,15) down the left side, along the bottom at y 20 and back up to
// (20,15), with corners of radius 1. Both arrow icons share it, so a change here alters both.
const QString kTray = QStringLiteral("M4 15v4a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1v-4");

}  // namespace

namespace help {

const HelpTarget kProjects{QStringLiteral("00-getting-started/projects"), {}};
const HelpTarget kFindInFiles{QStringLiteral("20-search/find-in-files"), {}};
const HelpTarget kFindReplace{QStringLiteral("20-search/find-replace"), {}};
// This target and the next one have the same first string and differ only in the second, so a
// renamed page has to be changed in both.
const HelpTarget kExternalChanges{QStringLiteral("30-files/unsaved-changes-external-changes"),
                                  QStringLiteral("external-changes")};
const HelpTarget kChangedMeanwhile{QStringLiteral("30-files/unsaved-changes-external-changes"),
                                   QStringLiteral("changed-meanwhile")};
const HelpTarget kLargeFiles{QStringLiteral("40-large-files/large-files"), {}};
// Shares its first string with kLargeFiles; the two have to be renamed together.
const HelpTarget kLargeFilesDisabledFeatures{QStringLiteral("40-large-files/large-files"),
                                             QStringLiteral("disabled-features")};
const HelpTarget kBooks{QStringLiteral("60-formats/books"), {}};
const HelpTarget kCsv{QStringLiteral("60-formats/csv"), {}};
const HelpTarget kImages{QStringLiteral("60-formats/images"), {}};
const HelpTarget kMarkdown{QStringLiteral("60-formats/markdown"), {}};
const HelpTarget kPdf{QStringLiteral("60-formats/pdf"), {}};
const HelpTarget kGitOverview{QStringLiteral("70-git/overview"), {}};
const HelpTarget kSettings{QStringLiteral("80-personalize/settings"), {}};
const HelpTarget kPluginsPanel{QStringLiteral("90-plugins/plugins-panel"), {}};
const HelpTarget kCommands{QStringLiteral("99-reference/commands"), {}};
const HelpTarget kShortcuts{QStringLiteral("99-reference/shortcuts"), {}};
const HelpTarget kTroubleshooting{QStringLiteral("99-reference/troubleshooting"), {}};

}  // namespace help

// Stem, the circles at its ends and to the right, and the curve from the right one to the stem.
const QString kBranchIcon = path_elements({
    QStringLiteral("M6 6v12"),
    QStringLiteral("M8 4a2 2 0 1 1-4 0a2 2 0 1 1 4 0"),
    QStringLiteral("M8 20a2 2 0 1 1-4 0a2 2 0 1 1 4 0"),
    QStringLiteral("M20 6a2 2 0 1 1-4 0a2 2 0 1 1 4 0"),
    QStringLiteral("M18 8c0 6-12 4-12 10"),
});
// Hand, a circle open at the upper left, and the arrow head at its open end.
const QString kHistoryIcon = path_elements({
    QStringLiteral("M12 8v4l3 2"),
    QStringLiteral("M6 6A8.5 8.5 0 1 1 3.5 12"),
    QStringLiteral("M6 2.5V6h3.5"),
});
// The shaft ends at (12,15), which is also the tip of the head, level with the top of the tray's
// sides.
const QString kArrowDownTrayIcon = path_elements({
    QStringLiteral("M12 3v12"),
    QStringLiteral("M7 10l5 5 5-5"),
    kTray,
});
// The shaft is the same as in the down arrow but drawn upwards, with the head's tip at (12,3).
const QString kArrowUpTrayIcon = path_elements({
    QStringLiteral("M12 15V3"),
    QStringLiteral("M7 8l5-5 5 5"),
    kTray,
});
// Lid, handle, tapered bin and two slots.
const QString kWasteBinIcon = path_elements({
    QStringLiteral("M4 7h16"),
    QStringLiteral("M9 7V4h6v3"),
    QStringLiteral("M6 7l1 13h10l1-13"),
    QStringLiteral("M10 11v6"),
    QStringLiteral("M14 11v6"),
});
// The last path is a line only 0.01 long: with round line caps it shows as the dot of the
// exclamation mark. A length of zero may not be drawn by every renderer.
const QString kWarningIcon = path_elements({
    QStringLiteral("M12 3L2 20h20z"),
    QStringLiteral("M12 9v5"),
    QStringLiteral("M12 17.5v.01"),
});
// Spells out the same five elements that path_elements yields for kBranchIcon, so a change to the
// shape has to be made in both places.
const QString kStatusBranchIcon = QStringLiteral(
    "<path d='M6 6v12'/><path d='M8 4a2 2 0 1 1-4 0a2 2 0 1 1 4 0'/>"
    "<path d='M8 20a2 2 0 1 1-4 0a2 2 0 1 1 4 0'/><path d='M20 6a2 2 0 1 1-4 0a2 2 0 1 1 4 0'/>"
    "<path d='M18 8c0 6-12 4-12 10'/>");

// The first entry is one choice that holds a whole fallback list. FontManager::resolve_family
// splits it at the commas into the families Menlo and Consolas and the generic hint monospace.
const QStringList kEditorFontFamilies = {QStringLiteral("Menlo, Consolas, monospace"),
                                         QStringLiteral("JetBrains Mono"),
                                         QStringLiteral("Fira Code"),
                                         QStringLiteral("Cascadia Code"),
                                         QStringLiteral("SF Mono"),
                                         QStringLiteral("Source Code Pro")};
// The generic name system-ui gives resolve_family a sans-serif hint but no family, so a font built
// from it keeps the application's default family.
const QStringList kUiFontFamilies = {QStringLiteral("system-ui"), QStringLiteral("Inter"),
                                     QStringLiteral("Segoe UI"), QStringLiteral("Roboto"),
                                     QStringLiteral("Helvetica Neue")};
const QStringList kEditorLineHeights = {QStringLiteral("1.0"), QStringLiteral("1.2"),
                                        QStringLiteral("1.5"), QStringLiteral("1.8"),
                                        QStringLiteral("2.0")};
// Runs through blue, teal, violet, green, amber and red; the light list below keeps the same order
// with darker shades.
const QStringList kDarkAccentColors = {QStringLiteral("#4c8dff"), QStringLiteral("#22d3c0"),
                                       QStringLiteral("#a07cff"), QStringLiteral("#3fb950"),
                                       QStringLiteral("#e3a83c"), QStringLiteral("#f0626a")};
const QStringList kLightAccentColors = {QStringLiteral("#2f6fe0"), QStringLiteral("#09776a"),
                                        QStringLiteral("#7c4ddb"), QStringLiteral("#1a7f37"),
                                        QStringLiteral("#b8860b"), QStringLiteral("#cf222e")};

// Whoever starts the drag and whoever accepts the drop have to use this same string, since the
// type is how the drop side recognises the data.
const QString kFreeFolderMimeType = QStringLiteral("application/x-qel-free-folder");

}  // namespace qel_app
