#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "FontStyle.h"
#include "IGraphicContentInterpreterHandler.h"
#include "PageGeometry.h"
#include "PdfModel.h"
#include "TextInterpeter.h"

namespace pdfimport {

class PDFParser;
class PageStop;

// Collects what a page's interpreter reports: text runs, drawn rules and small boxes, image
// placements. One collector serves a whole document.
class RunCollector : public IGraphicContentInterpreterHandler, public ITextInterpreterHandler {
  public:
    static constexpr size_t kMaxDecorationsPerPage = 10000;
    static constexpr size_t kMaxImagesPerPage = 10000;
    static constexpr size_t kMaxImages = 100000;
    // Runs are capped too (ours): reaching a cap ends the page as truncated.
    static constexpr size_t kMaxRunsPerPage = 200000;
    static constexpr size_t kMaxRuns = 10000000;

    // `images` null: placements are not recorded.
    RunCollector(PDFParser& parser, std::vector<TextRun>& runs,
                 std::vector<PageDecoration>& decorations, std::vector<ImagePlacement>* images);
    RunCollector(const RunCollector&) = delete;
    RunCollector& operator=(const RunCollector&) = delete;
    virtual ~RunCollector() = default;

    // Resets the per-page state; `stop` (may be null) is told when a cap or the font bound ends
    // the page, and asked between fonts.
    void start_page(int32_t page_index, const PageBox& box, double width, double height,
                    PageStop* stop);
    void end_page();

    bool on_text_elements(std::vector<TextElement>& elements) override;
    bool on_path(PaintedPath& path) override;
    bool on_image(ImageDraw& image) override;
    bool on_resources_read(const ResourceFrame& frame, IInterpreterContext& context) override;
    bool on_text(const TextPlacement& placement) override;

    // Tests lower the run caps to reach them with small documents.
    void set_run_caps(size_t per_page, size_t per_document) {
        max_runs_per_page_ = per_page;
        max_runs_ = per_document;
    }

    const FontStyle& font_style_for(QPDFObjectHandle font) const;
    void cache_font_styles(const ResourceFrame& frame);
    bool not_extractable() const { return not_extractable_; }
    TextInterpeter& text_layer() { return text_; }

  private:
    struct Points {
        std::vector<PdfPoint> points;  // page coordinates
        bool curve = false;
        double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    };
    Points collect_path_points(const Subpath& subpath, const PdfMatrix& ctm) const;
    bool add_filled_rule(const Subpath& subpath, const PaintedPath& path, bool few);
    bool add_box_outline(const Subpath& subpath, const PaintedPath& path);
    void add_stroked_segments(const Subpath& subpath, const PaintedPath& path);
    bool add_decoration(PdfPoint start, PdfPoint end, double thickness, bool filled,
                        const GraphicsState& state);
    void end_page_truncated();

    TextInterpeter text_;
    PDFParser& parser_;
    std::vector<TextRun>& runs_;
    std::vector<PageDecoration>& decorations_;
    std::vector<ImagePlacement>* images_;
    std::map<int32_t, FontStyle> styles_by_number_;
    std::vector<std::pair<QPDFObjectHandle, FontStyle>> styles_by_dictionary_;
    bool not_extractable_ = false;
    int32_t page_index_ = 0;
    uint64_t decorations_at_page_start_ = 0;
    uint64_t images_at_page_start_ = 0;
    uint64_t runs_at_page_start_ = 0;
    size_t max_runs_per_page_ = kMaxRunsPerPage;
    size_t max_runs_ = kMaxRuns;
    PageBox box_;
    double page_width_ = 0;
    double page_height_ = 0;
    PageStop* stop_ = nullptr;
};

bool is_axis_aligned_rectangle(const std::vector<PdfPoint>& points, double min_x, double max_x,
                               double min_y, double max_y);
// An integer entry of a dictionary clamped to 32 bits and truncated toward zero; 0 otherwise.
int32_t dict_int_entry(QPDFObjectHandle dict, const std::string& key);

}  // namespace pdfimport
