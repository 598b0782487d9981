#pragma once

// The Markdown page of a text tab when no Markdown preview plug-in is loaded: read-only, drawn by
// Qt's own Markdown support.

#include <QString>
#include <QTextBrowser>

class MarkdownPreview : public QTextBrowser {
    Q_OBJECT

  public:
    // Qt's GitHub dialect: autolinks (URL, e-mail, www), tables, strikethrough, task lists,
    // underline.
    static constexpr int kMarkdownFeatures = 0x4F0C;

    explicit MarkdownPreview(QWidget* parent = nullptr);

    void show_markdown(const QString& text);
};
