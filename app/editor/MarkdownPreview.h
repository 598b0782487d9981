#pragma once

// The Markdown page of a text tab when no Markdown preview plug-in is loaded: read-only, drawn by
// Qt's own Markdown support.

#include <QFont>
#include <QString>
#include <QStringView>
#include <QTextBrowser>

#include <optional>

class QTextDocument;

class MarkdownPreview : public QTextBrowser {
    Q_OBJECT

  public:
    // Qt's GitHub dialect: autolinks (URL, e-mail, www), tables, strikethrough, task lists,
    // underline.
    static constexpr int kMarkdownFeatures = 0x4F0C;
    // Qt reads Markdown at about 0.4 s per MiB on the GUI thread. A longer text shows its first
    // blocks at once (about kFirstPart characters) and the whole page once a worker has read it.
    static constexpr qsizetype kWholeAtOnce = 64 * 1024;
    static constexpr qsizetype kFirstPart = 16 * 1024;

    explicit MarkdownPreview(QWidget* parent = nullptr);

    void show_markdown(const QString& text);

    // The page shows only the first part of the last text given.
    bool building() const { return partial_; }

  signals:
    // The whole of the last text given is on the page.
    void pageComplete();

  private:
    struct Job {
        QString text;
        QFont font;
        quint64 generation = 0;
    };

    void put_document(QTextDocument* document);
    void start_build();
    void take_built(QTextDocument* document, quint64 generation);

    quint64 generation_ = 0;
    bool partial_ = false;
    bool worker_busy_ = false;
    std::optional<Job> waiting_;
};

namespace qel_app {

// Where a long Markdown text may be cut so that its first part shows its top as the whole text
// does: the start of the first line at or after `at_least` that opens a top-level paragraph or
// heading after a blank line, outside fenced code and multi-line HTML; failing that, the first
// line that starts at or after `limit`. The text's size when neither comes before its end.
qsizetype markdown_first_part_end(QStringView text, qsizetype at_least, qsizetype limit);

}  // namespace qel_app
