#pragma once

// Deterministic stand-ins for the view's font metrics and grapheme rules.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/layout/DisplayColumns.h"
#include "editor/layout/IGraphemeSegmenter.h"
#include "editor/layout/ILineSource.h"
#include "editor/layout/IWidthMeasurer.h"

namespace editor::layout::test {

// Strict UTF-8: returns the length of a valid form at pos, 0 when the byte starts none
// (overlong forms, surrogates and values past U+10FFFF included).
inline std::size_t strict_utf8(std::string_view s, std::size_t pos, std::uint32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t n = b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3 : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 0;
    if (n == 0 || pos + n > s.size()) return 0;
    cp = b0 & (n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u);
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0u) != 0x80u) return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return n;
}

// Clusters: a code point with its following zero-width code points (marks, ZWJ and what it joins,
// variation selectors), skin-tone modifiers and regional-indicator pairs. Breaks may follow a
// run of spaces, a tab, a hyphen and any two-column cluster.
class TestSegmenter : public IGraphemeSegmenter {
public:
    void segment(std::string_view text, std::vector<GraphemeCluster>& out) const override {
        std::size_t pos = 0;
        const std::size_t first = out.size();
        while (pos < text.size()) {
            const std::size_t start = pos;
            std::uint32_t cp = 0;
            std::size_t n = strict_utf8(text, pos, cp);
            if (n == 0) {
                out.push_back({start, 1, false});
                ++pos;
                continue;
            }
            pos += n;
            const std::uint32_t base = cp;
            bool joined = false;
            bool ri_pair = base >= 0x1F1E6 && base <= 0x1F1FF;
            while (pos < text.size()) {
                std::uint32_t next = 0;
                const std::size_t m = strict_utf8(text, pos, next);
                if (m == 0 || next == '\t') break;
                const bool extend = char_columns(next) == 0 || (next >= 0x1F3FB && next <= 0x1F3FF) || joined ||
                                    (ri_pair && next >= 0x1F1E6 && next <= 0x1F1FF);
                if (!extend) break;
                if (ri_pair && next >= 0x1F1E6 && next <= 0x1F1FF) ri_pair = false;
                joined = next == 0x200D;
                pos += m;
            }
            const std::string_view cluster = text.substr(start, pos - start);
            const bool space_run = base == ' ' && pos < text.size() && text[pos] == ' ';
            const bool brk =
                (base == ' ' && !space_run) || base == '\t' || base == '-' || cluster_columns(cluster) == 2;
            out.push_back({start, pos - start, brk});
        }
        if (out.size() > first) out.back().break_after = false;
    }
};

// Advances in pixels: by columns in monospace mode; else 'i', 'l' and '.' are narrow and 'm', 'w'
// wide, to reach paths where advances are not whole columns.
class TestMeasurer : public IWidthMeasurer {
public:
    explicit TestMeasurer(float space = 10, bool proportional = false, std::uint64_t key = 1)
        : space_(space), proportional_(proportional), key_(key) {}
    float space_advance() const override { return space_; }
    float measure(std::string_view cluster) const override {
        if (proportional_ && cluster.size() == 1) {
            const char c = cluster[0];
            if (c == 'i' || c == 'l' || c == '.') return space_ * 0.5f;
            if (c == 'm' || c == 'w') return space_ * 1.5f;
        }
        return static_cast<float>(cluster_columns(cluster)) * space_;
    }
    std::uint64_t metrics_key() const override { return key_; }

private:
    float space_;
    bool proportional_;
    std::uint64_t key_;
};

// A text with "\n" line ends, visited in small chunks so that scans cross chunk edges.
class StringLineSource : public ILineSource {
public:
    explicit StringLineSource(std::string text, std::size_t chunk = 3) : text_(std::move(text)), chunk_(chunk) {
        starts_.push_back(0);
        for (std::size_t i = 0; i < text_.size(); ++i) {
            if (text_[i] == '\n') starts_.push_back(i + 1);
        }
    }
    std::uint32_t line_count() const override { return static_cast<std::uint32_t>(starts_.size()); }
    std::uint64_t line_start(std::uint32_t line) const override {
        return line < starts_.size() ? starts_[line] : text_.size();
    }
    std::uint64_t size() const override { return text_.size(); }
    void for_each_chunk(std::uint64_t pos, std::uint64_t len,
                        const std::function<bool(std::string_view)>& fn) const override {
        const std::uint64_t end = std::min<std::uint64_t>(text_.size(), pos + len);
        for (std::uint64_t p = pos; p < end; p += chunk_) {
            if (!fn(std::string_view(text_).substr(p, std::min<std::uint64_t>(chunk_, end - p)))) return;
        }
    }

private:
    std::string text_;
    std::size_t chunk_;
    std::vector<std::uint64_t> starts_;
};

}  // namespace editor::layout::test
