#pragma once

// Structure trees and tagged runs for the tagged-path tests.

#include <cstdint>
#include <string>
#include <vector>

#include "extract/PdfModel.h"
#include "structure/LayoutLine.h"

namespace structuretest {

using namespace pdfimport;

class TaggedModel {
  public:
    explicit TaggedModel(int32_t pages = 3) {
        for (int32_t i = 0; i < pages; ++i) model.pages.push_back({612, 792, 0, 0});
        model.struct_elements.push_back({"StructTreeRoot", "", {}});
    }

    // A child element of parent, appended after every element so far (pre-order).
    int32_t add(int32_t parent, std::string role, std::string numbering = "") {
        model.struct_elements.push_back({std::move(role), std::move(numbering), {}});
        const auto index = static_cast<int32_t>(model.struct_elements.size() - 1);
        model.struct_elements[static_cast<size_t>(parent)].kids.push_back({index, -1, -1});
        return index;
    }

    // A chain of roles under parent; returns the innermost.
    int32_t chain(int32_t parent, const std::vector<std::string>& roles) {
        for (const std::string& role : roles) parent = add(parent, role);
        return parent;
    }

    // A run of its own line on the page, 12 points below the page's previous one, carrying a
    // new MCID that the element references (no element: untagged).
    int32_t text(int32_t element, const std::string& words, int32_t page = 0, float left = 72) {
        TextRun run;
        run.text = words;
        run.page = page;
        run.size = 10;
        run.font_name = "Serif";
        run.left = left;
        run.top = next_top(page);
        run.right = left + static_cast<float>(words.size()) * 5;
        run.bottom = run.top + 10;
        run.space_width = 2.5f;
        if (element >= 0) {
            run.mcid = next_mcid_++;
            reference(element, page, run.mcid);
        }
        model.runs.push_back(run);
        return static_cast<int32_t>(model.runs.size() - 1);
    }

    // A run on the line of the previous run, gap points to its right.
    int32_t append(int32_t element, const std::string& words, float gap = 5) {
        TextRun run = model.runs.back();
        run.text = words;
        run.left = run.right + gap;
        run.right = run.left + static_cast<float>(words.size()) * 5;
        run.mcid = -1;
        if (element >= 0) {
            run.mcid = next_mcid_++;
            reference(element, run.page, run.mcid);
        }
        model.runs.push_back(run);
        return static_cast<int32_t>(model.runs.size() - 1);
    }

    void reference(int32_t element, int32_t page, int32_t mcid) {
        model.struct_elements[static_cast<size_t>(element)].kids.push_back({-1, page, mcid});
    }

    int32_t image(int32_t element, int32_t page, float top, float height = 50) {
        ImagePlacement p;
        p.page = page;
        p.left = 72;
        p.right = 172;
        p.top = top;
        p.bottom = top + height;
        if (element >= 0) {
            p.mcid = next_mcid_++;
            reference(element, page, p.mcid);
        }
        model.images.push_back(p);
        return static_cast<int32_t>(model.images.size() - 1);
    }

    // Leaves room on the page, as if other text stood there.
    void skip(int32_t page, float points) { next_top(page, points); }

    // One line per non-artifact run, in model order.
    std::vector<LayoutLine> lines_per_run() const {
        std::vector<LayoutLine> lines;
        for (size_t r = 0; r < model.runs.size(); ++r) {
            const TextRun& run = model.runs[r];
            if (run.artifact) continue;
            LayoutLine line;
            line.runs = {static_cast<int32_t>(r)};
            line.left = run.left;
            line.top = run.top;
            line.right = run.right;
            line.bottom = run.bottom;
            line.page = run.page;
            line.size = run.size;
            lines.push_back(line);
        }
        return lines;
    }

    PdfModel model;

  private:
    float next_top(int32_t page, float advance = 12) {
        if (tops_.size() <= static_cast<size_t>(page)) tops_.resize(static_cast<size_t>(page) + 1, 72);
        const float top = tops_[static_cast<size_t>(page)];
        tops_[static_cast<size_t>(page)] += advance;
        return top;
    }

    std::vector<float> tops_;
    int32_t next_mcid_ = 0;
};

}  // namespace structuretest
