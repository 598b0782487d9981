/*
 * Turns a model into a flat byte string and back, in such a way that any byte string at all can be
 * read as a model. ModelWriter puts the option byte first and encode() appends the page count and
 * the records; ModelReader takes the options from the first byte and decode() reads the rest in
 * sequence. The two classes share no table, so the order and width of the fields must be changed
 * in both together. The form loses detail: page sizes are not stored, and long strings and large
 * ids do not survive.
 */
#pragma once

// A compact binary form of an extraction model, for the structure fuzz target and its seeds.
// Header: option byte, page count byte; then records: 'R' run, 'D' decoration, 'I' image,
// 'L' link, each with raw little-endian floats so that any bit pattern can reach the passes;
// 'M' gives the run before it, 'N' the image before it a marked-content id, and 'S' is one
// structure element (role, list numbering, kids as element, page and MCID bytes, 255 for -1).

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "extract/PdfModel.h"
#include "structure/StructureOptions.h"

namespace structuretest {

class ModelWriter {
  public:
    // Written here so that it lands at index 0, where the reader's options() looks for it.
    explicit ModelWriter(uint8_t option_bits = 0) {
        out_.push_back(static_cast<char>(option_bits));
    }

    // Meant for one call per writer: out_ is kept, and a second model would be appended behind the
    // first.
    std::string encode(const pdfimport::PdfModel& model) {
        // The reader takes this byte modulo 64, so a model of up to 63 pages gets its page count
        // back.
        out_.push_back(static_cast<char>(model.pages.size()));
        for (const auto& r : model.runs) {
            out_.push_back('R');
            // Page -1 becomes 255, which the reader turns into -1 again.
            byte(static_cast<uint8_t>(r.page));
            text(r.text);
            text(r.font_name);
            for (float f : {r.left, r.top, r.right, r.bottom, r.size, r.space_width}) real(f);
            // One bit a flag: a bold artifact is 1 + 4 = 5. The reader tests the same bits.
            byte(static_cast<uint8_t>(r.bold | (r.italic << 1) | (r.artifact << 2)));
            // Has to follow its run directly, as the reader gives the id to the last run it has
            // read.
            if (r.mcid >= 0) {
                out_.push_back('M');
                small(r.mcid);
            }
        }
        for (const auto& d : model.decorations) {
            out_.push_back('D');
            byte(static_cast<uint8_t>(d.page));
            for (float f : {d.x0, d.y0, d.x1, d.y1, d.thickness}) real(f);
            byte(static_cast<uint8_t>(d.filled | (d.small_box << 1)));
        }
        for (const auto& i : model.images) {
            out_.push_back('I');
            byte(static_cast<uint8_t>(i.page));
            for (float f : {i.left, i.top, i.right, i.bottom}) real(f);
            if (i.mcid >= 0) {
                out_.push_back('N');
                small(i.mcid);
            }
        }
        for (const auto& e : model.struct_elements) {
            out_.push_back('S');
            text(e.type);
            text(e.list_numbering);
            // The count is one byte, so kids beyond the 255th are dropped; writing a larger count
            // would make the reader take kid bytes for records.
            const size_t n = e.kids.size() < 255 ? e.kids.size() : 255;
            byte(static_cast<uint8_t>(n));
            for (size_t k = 0; k < n; ++k) {
                small(e.kids[k].element);
                small(e.kids[k].page);
                small(e.kids[k].mcid);
            }
        }
        for (const auto& l : model.links) {
            out_.push_back('L');
            byte(static_cast<uint8_t>(l.page));
            text(l.target);
            for (float f : {l.left, l.top, l.right, l.bottom}) real(f);
        }
        return out_;
    }

  private:
    void byte(uint8_t b) { out_.push_back(static_cast<char>(b)); }
    // 255 is kept for "none": 254 is the largest id that survives, and 300 comes back as -1 just
    // as a negative one does.
    void small(int32_t v) { byte(v < 0 || v > 254 ? 255 : static_cast<uint8_t>(v)); }
    void text(const std::string& s) {
        // A text of 300 bytes is cut to 255, possibly inside a UTF-8 character.
        const size_t n = s.size() < 255 ? s.size() : 255;
        byte(static_cast<uint8_t>(n));
        out_.append(s, 0, n);
    }
    void real(float f) {
        char b[4];
        // Copies the bit pattern, so infinities and NaNs are carried like any other value.
        std::memcpy(b, &f, 4);
        out_.append(b, 4);
    }
    std::string out_;
};

class ModelReader {
  public:
    // Keeps only a view, so the bytes must outlive the reader.
    explicit ModelReader(std::string_view in) : in_(in) {}

    // Option bits: 1 tiny inline budget, 2 no column-row minimum, 4 one column cut, 8 no
    // minimum word-gap samples.
    pdfimport::StructureOptions options() const {
        pdfimport::StructureOptions o;
        // Reads the first byte without moving pos_, so options() may be called before or after
        // decode(). Empty input leaves the defaults.
        const uint8_t bits = in_.empty() ? 0 : static_cast<uint8_t>(in_[0]);
        if (bits & 1) o.inline_budget = 3;
        if (bits & 2) o.column_min_rows = 0;
        if (bits & 4) o.max_column_cuts = 1;
        if (bits & 8) o.word_gap_min_samples = 0;
        return o;
    }

    pdfimport::PdfModel decode() {
        pdfimport::PdfModel model;
        // Skips the option byte and also lets decode() start afresh on a second call. On empty
        // input this lies past the end, but byte() checks for that and the loop below is not
        // entered.
        pos_ = 1;
        const uint8_t pages = byte();
        // At most 63 pages, all of one size; a count byte of 70 gives 6.
        for (uint8_t i = 0; i < pages % 64; ++i) model.pages.push_back({612, 792, 0, 0});
        // The cap is checked between records and bounds the work that one input can cause.
        while (pos_ < in_.size() && model.runs.size() < 200000) {
            // A byte that names no record is skipped and the next one tried, so reading resumes at
            // the next known letter.
            const char kind = in_[pos_++];
            if (kind == 'R') {
                pdfimport::TextRun r;
                r.page = page(pages);
                r.text = text();
                r.font_name = text();
                // Same order as in encode(); fields missing at the end of the input become 0.
                for (float* f : {&r.left, &r.top, &r.right, &r.bottom, &r.size, &r.space_width})
                    *f = real();
                const uint8_t bits = byte();
                r.bold = bits & 1;
                r.italic = bits & 2;
                r.artifact = bits & 4;
                model.runs.push_back(std::move(r));
            } else if (kind == 'D') {
                pdfimport::PageDecoration d;
                d.page = page(pages);
                for (float* f : {&d.x0, &d.y0, &d.x1, &d.y1, &d.thickness}) *f = real();
                const uint8_t bits = byte();
                d.filled = bits & 1;
                d.small_box = bits & 2;
                model.decorations.push_back(d);
            } else if (kind == 'I') {
                pdfimport::ImagePlacement p;
                p.page = page(pages);
                for (float* f : {&p.left, &p.top, &p.right, &p.bottom}) *f = real();
                model.images.push_back(p);
            } else if (kind == 'M') {
                // Read before the check so that the id byte is consumed even when there is no run
                // yet; otherwise it would be taken for a record letter. The image case below does
                // the same.
                const int32_t mcid = small();
                if (!model.runs.empty()) model.runs.back().mcid = mcid;
            } else if (kind == 'N') {
                const int32_t mcid = small();
                if (!model.images.empty()) model.images.back().mcid = mcid;
            } else if (kind == 'S') {
                pdfimport::StructElement e;
                e.type = text();
                e.list_numbering = text();
                const uint8_t kids = byte();
                // With 255 kids the counter stops at 255 and does not wrap round.
                for (uint8_t k = 0; k < kids; ++k) {
                    pdfimport::StructKid kid;
                    // Element indexes are not checked against the elements read, so they may point
                    // forward, to the element itself or to none.
                    kid.element = small();
                    kid.page = small();
                    kid.mcid = small();
                    e.kids.push_back(kid);
                }
                model.struct_elements.push_back(std::move(e));
            } else if (kind == 'L') {
                pdfimport::LinkArea l;
                l.page = page(pages);
                l.target = text();
                for (float* f : {&l.left, &l.top, &l.right, &l.bottom}) *f = real();
                model.links.push_back(std::move(l));
            }
        }
        return model;
    }

  private:
    // Past the end each byte reads as 0, so a record cut short is completed with zeros and empty
    // texts.
    uint8_t byte() { return pos_ < in_.size() ? static_cast<uint8_t>(in_[pos_++]) : 0; }
    int32_t small() {
        const uint8_t v = byte();
        return v == 255 ? -1 : v;
    }
    // Page 255 stands for an index outside the model.
    int32_t page(uint8_t) {
        // The page count passed in is not applied: byte 9 gives page 9 even in a model of one
        // page.
        const uint8_t p = byte();
        return p == 255 ? -1 : p;
    }
    std::string text() {
        const uint8_t n = byte();
        // Takes what is left when the length byte promises more. The subtraction cannot wrap,
        // because inside decode()'s loop pos_ never exceeds the input size.
        const size_t take = n < in_.size() - pos_ ? n : in_.size() - pos_;
        std::string s(in_.substr(pos_, take));
        pos_ += take;
        return s;
    }
    float real() {
        char b[4] = {0, 0, 0, 0};
        // Goes through byte(), so a float cut off by the end of the input gets zeros for its
        // missing bytes.
        for (char& c : b) c = static_cast<char>(byte());
        float f;
        std::memcpy(&f, b, 4);
        return f;
    }
    std::string_view in_;
    size_t pos_ = 0;
};

}  // namespace structuretest
