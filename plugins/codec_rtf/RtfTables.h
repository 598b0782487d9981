#pragma once

// The tables an RTF header declares (fonts, colours, styles, lists), their readers and the
// questions the converter asks of them.

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace qel_app {

struct RtfFont {
    QString name;
    bool monospace = false;
    int32_t code_page = 0;
};

struct RtfColor {
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;
    bool defined = false;
};

struct RtfStyle {
    QString name;
    int32_t based_on = -1;
    int32_t space_before = -1;
    int32_t space_after = -1;
    int32_t line_spacing = 0;
    bool line_multiple = false;
    int32_t left_indent = -1;
    int32_t outline_level = -1;
    int32_t font_size = 0;
    int32_t font = -1;
    int32_t color = -1;
    int32_t bold = -1;
    int32_t italic = -1;
};

struct RtfListLevel {
    int32_t kind = 0;
    int32_t start = 0;
    QString text;
};

using RtfListLevels = std::vector<RtfListLevel>;
using RtfListTable = std::map<int32_t, RtfListLevels>;

struct RtfDocumentTables {
    std::map<int32_t, RtfFont> fonts;
    std::vector<RtfColor> colors;
    std::map<int32_t, RtfStyle> styles;
    std::map<int32_t, RtfListLevels> list_overrides;
    int32_t default_font = 0;
    bool has_stylesheet = false;
};

// The properties of the paragraph being built; a closing brace does not restore them.
struct RtfParagraphState {
    int32_t space_before = -1;
    int32_t space_after = -1;
    int32_t line_spacing = 0;
    bool line_multiple = false;
    int32_t left_indent = -1;
    int32_t outline_level = -1;
    int32_t style = 0;
    int32_t list_override = 0;
    int32_t list_level = 0;
    QString alignment;
};

struct RtfCharFormat {
    int32_t font_size = 0;
    int32_t font = -1;
    int32_t color = -1;
    int32_t bold = -1;
    int32_t italic = -1;
};

// Position just after the brace closing the group opened at `start`, or the end of the bytes.
qsizetype find_group_end(QByteArrayView bytes, qsizetype start);

void read_font_table(QByteArrayView group, RtfDocumentTables& tables);
void read_color_table(QByteArrayView group, RtfDocumentTables& tables);
void read_stylesheet(QByteArrayView group, RtfDocumentTables& tables);
RtfListTable read_list_table(QByteArrayView group);
void read_list_override_table(QByteArrayView group, const RtfListTable& lists,
                              RtfDocumentTables& tables);

RtfStyle resolve_style(const std::map<int32_t, RtfStyle>& raw, int32_t number, int depth);
const RtfStyle* current_style(const RtfParagraphState& paragraph, const RtfDocumentTables& tables);
int heading_level(const RtfParagraphState& paragraph, const RtfDocumentTables& tables);
bool is_quotation_style(const RtfParagraphState& paragraph, const RtfDocumentTables& tables);
RtfCharFormat normal_style_char_format(const RtfDocumentTables& tables);
int32_t base_font(const RtfDocumentTables& tables);

}  // namespace qel_app
