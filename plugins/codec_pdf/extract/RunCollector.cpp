/*
 * Turns the drawing events of a page into model entries in page coordinates: text runs, thin
 * rules, small boxes and image placements. start_page() sets the crop box and the marks against
 * which per-page caps are counted, and must come before the page's events; end_page() lets go of
 * the PageStop. Resources have to be read before the text that uses them, because on_text() looks
 * up styles that cache_font_styles() stored. Paths are tried as a filled rule, then as a box
 * outline, then as separate strokes. Results are appended to vectors the caller owns, which must
 * outlive the collector.
 */
#include "RunCollector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "PDFParser.h"
#include "PageStop.h"

namespace pdfimport {

namespace {

// In page units; absorbs rounding from the matrix and the conversion to page coordinates.
constexpr double kTolerance = 0.01;

bool finite(float v) {
    return std::isfinite(v);
}

// Points of a subpath in page coordinates, curves with their control points.
PdfPoint page_point(double x, double y, const PdfMatrix& m, const PageBox& box) {
    // A box of zero size goes through to_page_rect, so path points land in the same coordinates as
    // text and image boxes.
    const PdfPoint p = transform_point({x, y}, m);
    const PageRect r = to_page_rect(PdfBox{p.x, p.y, p.x, p.y}, box);
    return PdfPoint{r.left, r.top};
}

}  // namespace

int32_t dict_int_entry(QPDFObjectHandle dict, const std::string& key) {
    if (!dict.isDictionary()) return 0;
    QPDFObjectHandle value = dict.getKey(key);
    if (value.isInteger()) {
        const long long v = value.getIntValue();
        return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    }
    if (value.isReal()) {
        const double v = value.getNumericValue();
        // NaN passes through clamp unchanged, and casting it or an out-of-range double to an
        // integer is undefined, hence both steps before the cast.
        if (std::isnan(v)) return 0;
        return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
    }
    return 0;
}

// True when the points walk the edges of the given bounds: each lies at a corner, each step, the
// closing one included, keeps x or y, and all four corners are met. Repeated points are fine, so a
// path that returns to its start passes. (0,0), (10,0), (10,2), (0,2) is accepted; (0,0), (10,2),
// (10,0), (0,2) fails on its first diagonal.
bool is_axis_aligned_rectangle(const std::vector<PdfPoint>& points, double min_x, double max_x,
                               double min_y, double max_y) {
    if (points.empty()) return false;
    auto near = [](double a, double b) { return std::fabs(a - b) <= kTolerance; };
    bool corners[4] = {false, false, false, false};
    for (size_t i = 0; i < points.size(); ++i) {
        const PdfPoint& p = points[i];
        const bool left = near(p.x, min_x), right = near(p.x, max_x);
        const bool low = near(p.y, min_y), high = near(p.y, max_y);
        if (!(left || right) || !(low || high)) return false;
        const PdfPoint& previous = points[i == 0 ? points.size() - 1 : i - 1];
        if (!near(p.x, previous.x) && !near(p.y, previous.y)) return false;
        if (left && low) corners[0] = true;
        if (right && low) corners[1] = true;
        if (left && high) corners[2] = true;
        if (right && high) corners[3] = true;
    }
    return corners[0] && corners[1] && corners[2] && corners[3];
}

RunCollector::RunCollector(PDFParser& parser, std::vector<TextRun>& runs,
                           std::vector<PageDecoration>& decorations,
                           std::vector<ImagePlacement>* images)
    : text_(this), parser_(parser), runs_(runs), decorations_(decorations), images_(images) {}

void RunCollector::start_page(int32_t page_index, const PageBox& box, double width,
                              double height, PageStop* stop) {
    page_index_ = page_index;
    box_ = box;
    page_width_ = width;
    page_height_ = height;
    not_extractable_ = false;
    // The vectors grow over the whole document, so per-page counts are differences from these
    // sizes.
    decorations_at_page_start_ = decorations_.size();
    images_at_page_start_ = images_ ? images_->size() : 0;
    runs_at_page_start_ = runs_.size();
    text_.forget_direct_fonts();
    text_.clear_font_bound_flag();
    // Styles of direct fonts are matched by object identity and last for one page; those keyed by
    // object number are kept across pages.
    styles_by_dictionary_.clear();
    stop_ = stop;
    if (stop) {
        // The callback holds the bare pointer, so `stop` must live until end_page() clears it. The
        // deadline is checked before the state is read, so the answer reflects that check.
        text_.set_poll([stop] {
            stop->check_page_deadline();
            return stop->state() != PageStop::running;
        });
    } else {
        text_.set_poll(nullptr);
    }
}

void RunCollector::end_page() {
    stop_ = nullptr;
    text_.set_poll(nullptr);
}

void RunCollector::end_page_truncated() {
    if (stop_) stop_->mark_truncated();
}

bool RunCollector::on_text_elements(std::vector<TextElement>& elements) {
    return text_.on_text_elements(elements);
}

bool RunCollector::on_resources_read(const ResourceFrame& frame, IInterpreterContext& context) {
    // Fonts are loaded first because cache_font_styles() asks text_ for them. Going over the font
    // bound marks the page truncated, yet the styles are still cached and the loader's own result
    // is returned.
    const bool result = text_.load_fonts(frame, context);
    if (text_.over_font_bound()) end_page_truncated();
    cache_font_styles(frame);
    return result;
}

void RunCollector::cache_font_styles(const ResourceFrame& frame) {
    for (const auto& [name, stored] : frame.fonts) {
        QPDFObjectHandle object = stored;
        if (!object.isInitialized()) continue;
        if (object.isIndirect()) {
            const int32_t number = object.getObjectID();
            if (styles_by_number_.count(number)) continue;
            const PdfFont* font = text_.font_for(object);
            // A font that text_ cannot supply is not cached, so it gets the default style and is
            // tried again with the next resource frame.
            if (font) styles_by_number_.emplace(number, font_weight_from_name(*font));
        } else {
            bool known = false;
            for (const auto& entry : styles_by_dictionary_) {
                if (entry.first.isSameObjectAs(object)) {
                    known = true;
                    break;
                }
            }
            if (known) continue;
            const PdfFont* font = text_.font_for(object);
            if (font) styles_by_dictionary_.emplace_back(object, font_weight_from_name(*font));
        }
    }
}

// For a direct font the reference points into a vector: it holds until cache_font_styles() adds an
// entry or start_page() clears the list, so don't keep it beyond the current event.
const FontStyle& RunCollector::font_style_for(QPDFObjectHandle font) const {
    if (!font.isInitialized()) return default_font_style();
    if (font.isIndirect()) {
        auto it = styles_by_number_.find(font.getObjectID());
        return it == styles_by_number_.end() ? default_font_style() : it->second;
    }
    for (const auto& entry : styles_by_dictionary_) {
        if (entry.first.isSameObjectAs(font)) return entry.second;
    }
    return default_font_style();
}

bool RunCollector::on_text(const TextPlacement& placement) {
    // Checked before the crop test, so once a cap is reached even text outside the page ends it.
    // With a cap of 3 the fourth call marks the page truncated and returns false.
    if (runs_.size() - runs_at_page_start_ >= max_runs_per_page_ || runs_.size() >= max_runs_) {
        end_page_truncated();
        return false;
    }
    if (!meets_crop_box(placement.box, box_)) return true;
    const FontStyle& style = font_style_for(placement.text_state.font);
    if (!style.unicode_mappable) {
        // Set after the crop test, so text outside the crop box does not mark the page as not
        // extractable.
        not_extractable_ = true;
        return true;
    }
    TextRun run;
    run.text = repair_utf8(placement.text);
    const PageRect rect = to_page_rect(placement.box, box_);
    run.left = rect.left;
    run.top = rect.top;
    run.right = rect.right;
    run.bottom = rect.bottom;
    const PdfMatrix& m = placement.matrix;
    const double along = std::hypot(m.a, m.b);
    // The glyph height at right angles to the baseline: area scale divided by the scale along the
    // baseline, which leaves slant out. For a = 2, b = 0, c = 1, d = 3 that is 6 / 2 = 3, so font
    // size 12 becomes 36. A matrix with no extent along the baseline falls back to the length of
    // (c, d) instead of dividing by zero.
    const double s = along != 0 ? std::fabs(m.a * m.d - m.b * m.c) / along : std::hypot(m.c, m.d);
    run.size = to_model_float(std::fabs(placement.text_state.font_size) * s);
    run.font_name = style.name;
    run.space_width = placement.space_width_known
                          ? to_model_float(std::hypot(placement.space_extent[0],
                                                      placement.space_extent[1]))
                          : 0.0f;
    run.render_mode = placement.text_state.render_mode;
    // Mode 2 fills and strokes the glyphs, which thickens them, so it counts as bold whatever the
    // font says.
    run.bold = style.bold || run.render_mode == 2;
    run.italic = style.italic;
    run.color = fill_color_argb(placement.state);
    run.mcid = placement.state.marked_content_id;
    run.artifact = placement.state.artifact;
    run.page = page_index_;
    // A run with a value that is not finite is dropped, and the page carries on.
    if (!finite(run.left) || !finite(run.top) || !finite(run.right) || !finite(run.bottom) ||
        !finite(run.size) || !finite(run.space_width)) {
        return true;
    }
    runs_.push_back(std::move(run));
    return true;
}

bool RunCollector::on_image(ImageDraw& draw) {
    if (!images_) return true;
    // Unlike the run caps, a full image list does not end the page; further images are just not
    // recorded.
    if (images_->size() - images_at_page_start_ >= kMaxImagesPerPage ||
        images_->size() >= kMaxImages) {
        return true;
    }
    const PdfBox unit{0, 0, 1, 1};
    // PDF draws an image into the unit square, so the matrix alone gives its place and size.
    const PdfBox box = transform_box(unit, draw.state.matrix);
    if (!meets_crop_box(box, box_)) return true;
    const PageRect rect = to_page_rect(box, box_);
    if (!finite(rect.left) || !finite(rect.top) || !finite(rect.right) || !finite(rect.bottom)) {
        return true;
    }
    ImagePlacement placement;
    placement.left = rect.left;
    placement.top = rect.top;
    placement.right = rect.right;
    placement.bottom = rect.bottom;
    placement.object_number = draw.object_number;
    if (draw.stream.isStream()) {
        QPDFObjectHandle dict = draw.stream.getDict();
        QPDFObjectHandle filter = dict.getKey("/Filter");
        // Filters are listed in decoding order, so the last one names the image's own format:
        // [/ASCII85Decode /DCTDecode] gives DCTDecode.
        if (filter.isArray() && filter.getArrayNItems() > 0) {
            filter = filter.getArrayItem(filter.getArrayNItems() - 1);
        }
        if (filter.isName()) placement.filter = filter.getName().substr(1);
        placement.width = dict_int_entry(dict, "/Width");
        placement.height = dict_int_entry(dict, "/Height");
    }
    // Stencil masks have no colours of their own and are painted with the current fill colour.
    placement.color = fill_color_argb(draw.state);
    placement.mcid = draw.state.marked_content_id;
    placement.artifact = draw.state.artifact;
    placement.page = page_index_;
    images_->push_back(std::move(placement));
    return true;
}

RunCollector::Points RunCollector::collect_path_points(const Subpath& subpath,
                                                       const PdfMatrix& ctm) const {
    Points out;
    out.points.reserve(subpath.points.size());
    for (const PathPoint& point : subpath.points) {
        // A Bézier curve stays within the hull of its end and control points, so bounds that
        // include them enclose the curve, though they may be larger than it.
        if (point.kind == 1) {
            out.curve = true;
            out.points.push_back(page_point(point.x1, point.y1, ctm, box_));
            out.points.push_back(page_point(point.x2, point.y2, ctm, box_));
        }
        out.points.push_back(page_point(point.x, point.y, ctm, box_));
    }
    if (!out.points.empty()) {
        out.min_x = out.max_x = out.points[0].x;
        out.min_y = out.max_y = out.points[0].y;
        for (const PdfPoint& p : out.points) {
            out.min_x = std::min(out.min_x, p.x);
            out.max_x = std::max(out.max_x, p.x);
            out.min_y = std::min(out.min_y, p.y);
            out.max_y = std::max(out.max_y, p.y);
        }
    }
    return out;
}

bool RunCollector::on_path(PaintedPath& path) {
    const bool few = path.subpaths.size() <= 2;
    for (const Subpath& subpath : path.subpaths) {
        // A subpath taken as a filled rule is not looked at again for its stroke, so a shape both
        // filled and stroked gives one decoration.
        if (path.fill && add_filled_rule(subpath, path, few)) continue;
        if (path.stroke) {
            if (few && add_box_outline(subpath, path)) continue;
            add_stroked_segments(subpath, path);
        }
    }
    return true;
}

bool RunCollector::add_filled_rule(const Subpath& subpath, const PaintedPath& path, bool few) {
    const Points p = collect_path_points(subpath, path.state.matrix);
    if (p.points.empty()) return false;
    const double w = p.max_x - p.min_x, h = p.max_y - p.min_y;
    // Written as a negated whole so that NaN in any bound is rejected too. Shapes that merely
    // touch the page pass.
    if (!(w > 0 && h > 0 && p.max_x >= 0 && p.min_x <= page_width_ && p.max_y >= 0 &&
          p.min_y <= page_height_)) {
        return false;
    }
    // Two ways in: any shape up to 8 by 8, curved or not, in a path of at most two subpaths, or a
    // straight rectangle up to 3 high and of any width.
    const bool small = few && w <= 8 && h <= 8;
    const bool bar = !p.curve && h <= 3 && p.points.size() >= 4 &&
                     is_axis_aligned_rectangle(p.points, p.min_x, p.max_x, p.min_y, p.max_y);
    if (!small && !bar) return false;
    // A rule is stored as its centre line plus a thickness: a bar from y = 100 to 102 becomes a
    // line at 101, 2 thick.
    const double mid = (p.min_y + p.max_y) / 2;
    add_decoration({p.min_x, mid}, {p.max_x, mid}, h, true, path.state);
    return true;
}

bool RunCollector::add_box_outline(const Subpath& subpath, const PaintedPath& path) {
    const Points p = collect_path_points(subpath, path.state.matrix);
    if (p.points.empty()) return false;
    if (!subpath.closed) {
        const PdfPoint& first = p.points.front();
        const PdfPoint& last = p.points.back();
        // An open subpath still counts as an outline when its last point comes back to its first.
        if (std::fabs(first.x - last.x) > kTolerance || std::fabs(first.y - last.y) > kTolerance) {
            return false;
        }
    }
    const double w = p.max_x - p.min_x, h = p.max_y - p.min_y;
    // Sides run from 1 to 8 and neither may exceed four times the other: 8 by 2 passes, 8 by 1.5
    // does not.
    if (!(w >= 1 && w <= 8 && h >= 1 && h <= 8 && w >= 0.25 * h && h >= 0.25 * w &&
          p.max_x >= 0 && p.min_x <= page_width_ && p.max_y >= 0 && p.min_y <= page_height_)) {
        return false;
    }
    const double mid = (p.min_y + p.max_y) / 2;
    // back() is the new entry only if add_decoration() stored one. The outline counts as handled
    // either way, so it is not split into strokes afterwards.
    if (add_decoration({p.min_x, mid}, {p.max_x, mid}, h, false, path.state)) {
        decorations_.back().small_box = true;
    }
    return true;
}

void RunCollector::add_stroked_segments(const Subpath& subpath, const PaintedPath& path) {
    const PdfMatrix& m = path.state.matrix;
    for (size_t i = 1; i < subpath.points.size(); ++i) {
        const PathPoint& q = subpath.points[i];
        // Kind 0 is a straight segment ending at this point; its start is the end of the point
        // before, whatever that one's kind.
        if (q.kind != 0) continue;
        const PathPoint& p = subpath.points[i - 1];
        const double dx = q.x - p.x, dy = q.y - p.y;
        const double length = std::hypot(m.a * dx + m.c * dy, m.b * dx + m.d * dy);
        PdfPoint start = page_point(p.x, p.y, m, box_);
        PdfPoint end = page_point(q.x, q.y, m, box_);
        // Ordered left to right as displayed. Segments with no horizontal extent are then skipped,
        // which drops vertical strokes and keeps zero-length ones out of the division by `length`.
        if (end.x < start.x) std::swap(start, end);
        if (!(end.x - start.x > 0)) continue;
        // Line width scaled across the stroke: the matrix's area scale over its scale along the
        // segment. With a = 2, d = 3 and a horizontal segment of 10, `length` is 20, so width 1
        // gives 10 * 6 * 1 / 20 = 3.
        const double thickness =
            std::hypot(dx, dy) * std::fabs(m.a * m.d - m.b * m.c) * path.state.line_width / length;
        // Keeps near-level strokes: at most 1 of rise over the whole segment, up to 3 thick, no
        // wider than the page and touching it.
        if (end.x - start.x <= page_width_ && std::fabs(end.y - start.y) <= 1 && thickness <= 3 &&
            end.x >= 0 && start.x <= page_width_ && std::max(start.y, end.y) >= 0 &&
            std::min(start.y, end.y) <= page_height_) {
            add_decoration(start, end, thickness, false, path.state);
        }
    }
}

bool RunCollector::add_decoration(PdfPoint start, PdfPoint end, double thickness, bool filled,
                                  const GraphicsState& state) {
    // A full page refuses further decorations without being marked truncated, so text is still
    // collected.
    if (decorations_.size() - decorations_at_page_start_ >= kMaxDecorationsPerPage) return false;
    PageDecoration d;
    d.x0 = to_model_float(start.x);
    d.y0 = to_model_float(start.y);
    d.x1 = to_model_float(end.x);
    d.y1 = to_model_float(end.y);
    d.thickness = to_model_float(thickness);
    // Tested after the conversion, since the stored floats are what must be finite.
    if (!finite(d.x0) || !finite(d.y0) || !finite(d.x1) || !finite(d.y1) || !finite(d.thickness)) {
        return false;
    }
    d.filled = filled;
    d.mcid = state.marked_content_id;
    d.artifact = state.artifact;
    d.page = page_index_;
    decorations_.push_back(d);
    return true;
}

}  // namespace pdfimport
