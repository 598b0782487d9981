#pragma once

#include <QString>
#include <QStringList>

#include "app/frame/HelpTarget.h"

namespace qel_app {

namespace help {

extern const HelpTarget kProjects;
extern const HelpTarget kFindInFiles;
extern const HelpTarget kFindReplace;
extern const HelpTarget kExternalChanges;
extern const HelpTarget kChangedMeanwhile;
extern const HelpTarget kLargeFiles;
extern const HelpTarget kLargeFilesDisabledFeatures;
extern const HelpTarget kBooks;
extern const HelpTarget kCsv;
extern const HelpTarget kImages;
extern const HelpTarget kMarkdown;
extern const HelpTarget kPdf;
extern const HelpTarget kGitOverview;
extern const HelpTarget kSettings;
extern const HelpTarget kPluginsPanel;
extern const HelpTarget kCommands;
extern const HelpTarget kShortcuts;
extern const HelpTarget kTroubleshooting;

}  // namespace help

// Stroke icons for `make_svg_icon`: SVG path elements on a 24 by 24 grid.
extern const QString kBranchIcon;
extern const QString kHistoryIcon;
extern const QString kArrowDownTrayIcon;
extern const QString kArrowUpTrayIcon;
extern const QString kWasteBinIcon;
extern const QString kWarningIcon;
// The status bar's copy of the branch icon, kept as one literal.
extern const QString kStatusBranchIcon;

// Choice lists of the settings screen; each font list and the dark palette start with the default.
extern const QStringList kEditorFontFamilies;
extern const QStringList kUiFontFamilies;
extern const QStringList kEditorLineHeights;
extern const QStringList kDarkAccentColors;
extern const QStringList kLightAccentColors;

// A free folder dragged inside the folders tree.
extern const QString kFreeFolderMimeType;

}  // namespace qel_app
