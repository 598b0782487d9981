#pragma once

// Turns a rich reader's result into the content of a QTextDocument: the images as document
// resources, the format's data as document properties, and the body whole or one chapter at a
// time, so that a long book shows before all of it is laid out.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTextCursor>

#include <cstdint>
#include <string>
#include <vector>

#include "editor/RichPluginCalls.h"

class QTextDocument;

namespace qel_app {

// Bodies and resources are addressed by Qt's 32-bit sizes.
inline constexpr uint64_t kMaxRichPartBytes = 0x7FFFFFFFu;

class RichDocumentBuilder {
  public:
    // Takes the result over; the plug-in's record was already released by the core's copy.
    // `input` is the file read, the package of a result whose package_is_input is set.
    RichDocumentBuilder(editor::RichContent content, QTextDocument* document,
                        const QByteArray& input = QByteArray());
    RichDocumentBuilder(const RichDocumentBuilder&) = delete;
    RichDocumentBuilder& operator=(const RichDocumentBuilder&) = delete;

    // False for a result the document cannot hold (a body of 2^31 bytes or more).
    static bool can_build(const editor::RichContent& content);

    // Clears the document and its format properties, installs images and properties, and sets
    // the body whole when there are no chapters. Pictures left in the package are installed
    // when the document first asks for them.
    void prepare();
    // Appends up to `count` further chapters; true while chapters remain.
    bool append_chunks(int count);
    // Marks the document unmodified.
    void finish();

    int chunk_count() const { return int(offsets_.size()); }
    int chunks_done() const { return chunks_done_; }
    // Images decoded elsewhere, one per resource in order; used only when the counts agree.
    void set_decoded_images(const std::vector<QImage>* images) { decoded_ = images; }

  private:
    struct Resource {
        QString name;
        std::string data;  // moved from the result, not copied again
        QString mime;
        bool oversized = false;  // 2^31 bytes or more: skipped unread
        bool in_package = false;  // the bytes are the package's entry of that name
    };

    QTextDocument* document_;
    QTextCursor cursor_;
    std::string body_;
    int32_t kind_ = EDITOR_RICH_PLAIN;
    QString scheme_;
    std::vector<int> offsets_;
    std::vector<QByteArray> names_;
    std::vector<Resource> resources_;
    const std::vector<QImage>* decoded_ = nullptr;
    QByteArray metadata_;
    QByteArray package_;
    QByteArray package_path_;
    int chunks_done_ = 0;
};

// The whole document at once, left unmodified; false (the document untouched) when the result
// cannot be built.
bool build_rich_document(editor::RichContent content, QTextDocument* document,
                         const QByteArray& input = QByteArray());

// Removes the clipboard's "<!--StartFragment-->" and "<!--EndFragment-->" markers.
QString strip_fragment_markers(QString html);

}  // namespace qel_app
