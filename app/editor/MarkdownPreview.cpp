#include "editor/MarkdownPreview.h"

#include <QDesktopServices>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include "frame/HelpContext.h"

MarkdownPreview::MarkdownPreview(QWidget* parent) : QTextBrowser(parent) {
    qel_app::set_help_context(this, {QStringLiteral("60-formats/markdown"), QString()});
    setReadOnly(true);
    // A link may come from any file the user opens: only web and mail addresses leave the
    // program, and nothing is loaded into the page itself.
    setOpenExternalLinks(false);
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
            scheme == QLatin1String("mailto")) {
            QDesktopServices::openUrl(url);
        }
    });
}

void MarkdownPreview::show_markdown(const QString& text) {
    // Built apart and swapped in: filling the shown document lays it out block by block, about
    // twenty times slower on long texts.
    auto* fresh = new QTextDocument(this);
    fresh->setDefaultFont(font());
    fresh->setMarkdown(text, QTextDocument::MarkdownFeatures(kMarkdownFeatures));
    // The previous one, a child of this page too, is deleted by the swap.
    setDocument(fresh);
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::Start);
    setTextCursor(cursor);
    verticalScrollBar()->setValue(0);
}
