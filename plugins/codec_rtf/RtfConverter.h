#pragma once

// The RTF to HTML converter: one forward pass over the bytes with a stack of character states,
// depth markers for the groups that need care, and buffers for the paragraph being built.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <optional>
#include <vector>

#include "RtfTables.h"

namespace qel_app {

struct RtfPicture {
    QString name;
    QByteArray bytes;
    QByteArray mime;
};

struct RtfGroupState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int32_t unicode_skip = 1;
    int32_t font = -1;
    int32_t font_size = 0;
    int32_t color = -1;
};

// Deeper nesting ends the read, so hostile input never builds a huge state stack.
constexpr int kRtfMaxGroupDepth = 4096;

// The HTML of `input`; nothing when the input nests groups deeper than kRtfMaxGroupDepth.
// Pictures go to `resources` when it is given, else picture groups are skipped.
std::optional<QString> rtf_to_html(QByteArrayView input, std::vector<RtfPicture>* resources);

bool is_rtf(QByteArrayView input);

class RtfConverter {
  public:
    RtfConverter(QByteArrayView input, std::vector<RtfPicture>* resources);

    std::optional<QString> run();

  private:
    struct Run {
        QString text;
        RtfGroupState state;
        bool in_link = false;
        int heading_level = 0;
        QString css;
        int size_class = 0;
    };
    struct ListEntry {
        int kind = 1;
        int level = 0;
        int32_t list_id = 0;
    };

    RtfGroupState& top() { return states_.back(); }
    bool skipping() const { return skip_depth_ >= 0; }
    bool at_end() const { return pos_ >= input_.size(); }
    unsigned char byte_at(qsizetype i) const { return static_cast<unsigned char>(input_[i]); }

    bool open_group();
    void close_group();
    void after_close();
    void escape();
    void control_word();
    bool word_while_skipping(const QByteArray& word);
    void text_bytes();
    void picture_bytes();
    void take_binary(int64_t count);
    void hex_byte(unsigned char byte);
    void skip_unicode_fallback();
    void set_skip();
    bool read_destination(const QByteArray& word, qsizetype backslash);
    void apply_style_chars();

    void emit_text(const QString& text);
    void flush_run();
    void append_special(const QString& html);
    QString emit_inline_format(const Run& run) const;
    QString font_css(const RtfGroupState& state) const;
    int size_class(const RtfGroupState& state, int heading) const;
    void flush_paragraph();
    QString paragraph_css() const;
    void open_list_item(int kind, int level, int32_t list_id, const QString& tag);
    void close_list();
    void close_all_lists();
    void end_picture();
    QStringDecoder& decoder_for_current_font();

    QByteArrayView input_;
    std::vector<RtfPicture>* resources_;
    qsizetype pos_ = 0;

    std::vector<RtfGroupState> states_;
    RtfParagraphState paragraph_;
    RtfDocumentTables tables_;
    RtfListTable lists_;
    int depth_ = 0;
    int skip_depth_ = -1;
    int drop_depth_ = -1;  // a picture's fallback group: nothing inside counts
    int field_depth_ = -1;
    bool collecting_field_ = false;
    int bookmark_depth_ = -1;
    int hyperlink_depth_ = -1;
    int list_text_depth_ = -1;
    int picture_depth_ = -1;
    bool picture_open_ = false;
    qsizetype last_group_start_ = 0;

    int32_t ansi_code_page_ = 1252;
    int32_t decoder_code_page_ = 0;
    QStringDecoder decoder_;

    QString paragraph_html_;
    Run run_;
    QString list_text_;
    qsizetype list_text_start_ = 0;
    qsizetype list_text_length_ = 0;
    QString bookmark_name_;
    QString field_instruction_;
    QString hyperlink_target_;
    QByteArray picture_hex_;
    QByteArray picture_data_;
    QByteArray picture_mime_;
    int picture_counter_ = 0;

    std::vector<ListEntry> lists_open_;
    QString output_;
};

QString escape_html_text(const QString& text);
double relative_luminance(int red, int green, int blue);
int32_t parse_list_number(const QString& text, int32_t kind);
QString parse_hyperlink_field(const QString& instruction);
QString list_style_type(const RtfListLevel& level);

}  // namespace qel_app
