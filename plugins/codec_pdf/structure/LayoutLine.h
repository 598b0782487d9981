#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "StructureOptions.h"
#include "extract/PdfModel.h"

namespace pdfimport {

// The run indices of one line. The line builder gives all lines of a page region one shared
// block (one allocation for them all, instead of one per line), each line a view of its part;
// a list built or changed on its own keeps a vector of its own (copied from the block on the
// first change).
class RunList {
  public:
    RunList() = default;
    RunList(std::initializer_list<int32_t> runs) : own_(runs) {}
    RunList(std::vector<int32_t> runs) : own_(std::move(runs)) {}
    // A view of `size` indices of `block` from `first`.
    RunList(const std::shared_ptr<const int32_t[]>& block, size_t first, size_t size)
        : shared_(block, block.get() + first), shared_size_(size) {}

    RunList& operator=(std::initializer_list<int32_t> runs) {
        release();
        own_ = runs;
        return *this;
    }
    RunList& operator=(std::vector<int32_t> runs) {
        release();
        own_ = std::move(runs);
        return *this;
    }

    const int32_t* data() const { return shared_ ? shared_.get() : own_.data(); }
    size_t size() const { return shared_ ? shared_size_ : own_.size(); }
    bool empty() const { return size() == 0; }
    const int32_t* begin() const { return data(); }
    const int32_t* end() const { return data() + size(); }
    std::reverse_iterator<const int32_t*> rbegin() const { return std::reverse_iterator(end()); }
    std::reverse_iterator<const int32_t*> rend() const { return std::reverse_iterator(begin()); }
    const int32_t& operator[](size_t k) const { return data()[k]; }
    const int32_t& front() const { return data()[0]; }
    const int32_t& back() const { return data()[size() - 1]; }
    operator std::span<const int32_t>() const { return {data(), size()}; }

    std::vector<int32_t>& own() {
        if (shared_) {
            own_.assign(begin(), end());
            release();
        }
        return own_;
    }
    void push_back(int32_t run) { own().push_back(run); }
    template <class It>
    void assign(It first, It last) {
        release();
        own_.assign(first, last);
    }
    void clear() {
        release();
        own_.clear();
    }
    void reserve(size_t n) { own().reserve(n); }

    friend bool operator==(const RunList& a, const RunList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const RunList& a, const std::vector<int32_t>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    void release() {
        shared_.reset();
        shared_size_ = 0;
    }

    std::vector<int32_t> own_;
    std::shared_ptr<const int32_t> shared_;
    size_t shared_size_ = 0;
};

// One line of one page; `runs` index the model's text runs, left to right.
struct LayoutLine {
    RunList runs;
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    int32_t page = 0;
    float size = 0;
    int32_t region = 0;
};

struct LineBox {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

// A strict weak order on floats with NaN after every number, so that sorting coordinates from a
// hostile file stays well defined.
inline bool sort_less(float a, float b) {
    return a < b || (b != b && a == a);
}

template <class A, class B>
float vertical_overlap_ratio(const A& a, const B& b) {
    const float overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    const float h = std::min(a.bottom - a.top, b.bottom - b.top);
    if (!(h > 0)) return overlap >= 0 ? 1.0f : 0.0f;
    return std::max(overlap, 0.0f) / h;
}

template <class A, class B>
LineBox box_union(const A& a, const B& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// The width of a space after the run: its own when plausible, else the document's word gap.
template <class Run>
float effective_space_width(const Run& run, float word_gap_ratio, const StructureOptions& options) {
    const float s = run.space_width;
    if (s > 0 && run.size * options.space_width_min_ratio <= s &&
        s <= run.size * options.space_width_max_ratio)
        return s;
    return (word_gap_ratio > 0 ? word_gap_ratio : options.default_word_gap_ratio) * run.size;
}

}  // namespace pdfimport
