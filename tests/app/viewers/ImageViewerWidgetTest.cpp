// The image tab: what it accepts from a decoder at and past every limit, then the real image
// plug-in on PNG files: copy against python's imaging library, fit never enlarging, the wheel's
// clamps and the checkerboard under a transparent picture at three zooms, light and dark.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/viewers/ImageViewerWidget.h"
#include "app/window/TabKinds.h"
#include "app/window/ViewerKinds.h"
#include "app/window/WindowNeighbours.h"
#include "editor/PluginManager.h"
#include "tests/app/editor/SaveTestSupport.h"
#include "tests/app/editor/WidgetTestSupport.h"

using namespace qel_app;
namespace fs = std::filesystem;

namespace {

// What the fixture decoder hands back; the rows are exactly `size` bytes of the heap.
struct Plan {
    // The defaults describe a consistent 2 × 2 picture with a stride of 8 and 16 bytes. The tests
    // fill this struct by position, so {EDITOR_OK, 16, 16, -4} sets stride_delta; reordering the
    // fields would silently change what the cases mean.
    int32_t status = EDITOR_OK;
    uint32_t width = 2;
    uint32_t height = 2;
    int64_t stride_delta = 0;  // to 4 × width
    int64_t size_delta = 0;    // to height × stride
    bool null_pixels = false;
};

// The decoder callback takes no user pointer, so the plan goes in and the observations come out
// through these globals. The last two are not reset between loads and mean something only when
// g_calls shows that the decoder ran.
Plan g_plan;
int g_calls = 0;
int g_releases = 0;
uint64_t g_max_pixels = 0;
uint64_t g_input_size = 0;

// Pairs std::free with the calloc in plan_decode; the null-pixels plan also ends here, as freeing
// null does nothing. The count lets a test see a missing or a repeated release.
void plan_release(EditorImage* image) {
    ++g_releases;
    std::free(image->pixels);
    std::memset(image, 0, sizeof *image);
}

// Builds the record that g_plan describes. A plan with an error status returns with the record
// zeroed and no release function, so no release is expected for it.
int32_t plan_decode(const uint8_t*, uint64_t size, const uint64_t* max_pixels, EditorImage* out) {
    ++g_calls;
    g_input_size = size;
    g_max_pixels = max_pixels != nullptr ? *max_pixels : 0;
    std::memset(out, 0, sizeof *out);
    if (g_plan.status != EDITOR_OK) return g_plan.status;
    // The sum is done in signed 64-bit so that a negative delta works: width 16 with a delta of -4
    // gives 64 - 4 = 60. The size below follows the same way: 16 rows of 64 bytes with a delta of
    // -1 give 1023.
    const uint64_t stride = uint64_t(int64_t(4) * g_plan.width + g_plan.stride_delta);
    const uint64_t bytes = uint64_t(int64_t(g_plan.height * stride) + g_plan.size_delta);
    out->width = g_plan.width;
    out->height = g_plan.height;
    out->stride = uint32_t(stride);
    out->size = bytes;
    if (!g_plan.null_pixels) {
        // calloc leaves every pixel but the first fully transparent black. The copy below writes
        // four bytes, so a plan with pixels must come to at least that many.
        out->pixels = static_cast<uint8_t*>(std::calloc(bytes, 1));
        const uint8_t first[4] = {10, 20, 30, 40};
        std::memcpy(out->pixels, first, 4);
    }
    // Twice the decoded size, so a test can tell the source size from the size shown: 5 × 4
    // decoded reports 10 × 8.
    out->source_width = int32_t(g_plan.width * 2);
    out->source_height = int32_t(g_plan.height * 2);
    out->release = plan_release;
    return EDITOR_OK;
}

EditorPluginInfo plan_info() {
    EditorPluginInfo info{};
    info.api_version = EDITOR_PLUGIN_API_VERSION;
    info.id = "test.image.plan";
    info.capabilities = EDITOR_CAP_IMAGE_DECODER;
    info.image_decode = plan_decode;
    return info;
}

// The decoder record below points at this object, so it has to be defined first and live as long.
// Both sit at namespace scope for that reason.
const EditorPluginInfo kPlanInfo = plan_info();
const editor::PluginManager::LoadedPlugin kPlanDecoder{nullptr, &kPlanInfo, {}};

class ImageViewerLimits : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The globals outlive each fixture object, so without this a plan left by one test would
        // leak into the next.
        g_plan = Plan{};
        g_calls = g_releases = 0;
    }
    // The stream is a temporary, closed at the end of its statement, so the three bytes are on
    // file before the resize. Opening truncates, so a name can be used again with another size.
    // The fixture decoder never looks at the content.
    fs::path sized_file(const char* name, uint64_t bytes) const {
        const fs::path p = fs::path(dir.path().toStdString()) / name;
        std::ofstream(p, std::ios::binary) << "img";
        fs::resize_file(p, bytes);  // sparse: the size is what counts
        return p;
    }
    QTemporaryDir dir;
};

// Runs each limit as a pair or as a single malformed answer. 8000 × 4000 is 32,000,000 pixels and
// passes; one more column makes 32,004,000 and is refused.
TEST_F(ImageViewerLimits, AcceptsAtEachLimitAndRefusesOnePast) {
    struct Case {
        const char* name;
        uint64_t file_bytes;  // 0: a FIFO named x.png
        Plan plan;
        bool accepted;
        // Separates refusals made before the decoder is called, for file size or file type, from
        // those made on what it returned.
        bool decoded;
    };
    const Case cases[] = {
        {"file of 128,000,000 bytes", 128'000'000, {}, true, true},
        {"file one byte more", 128'000'001, {}, false, false},
        {"8000 x 4000", 16, {EDITOR_OK, 8000, 4000}, true, true},
        {"8001 x 4000", 16, {EDITOR_OK, 8001, 4000}, false, true},
        {"stride 4w - 4", 16, {EDITOR_OK, 16, 16, -4}, false, true},
        {"null pixels", 16, {EDITOR_OK, 16, 16, 0, 0, true}, false, true},
        {"short buffer", 16, {EDITOR_OK, 16, 16, 0, -1}, false, true},
        {"decoder error", 16, {EDITOR_ERR_INVALID}, false, true},
        {"FIFO named x.png", 0, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_plan = c.plan;
        // SetUp runs once for the whole table, so the counters have to start again for each case.
        g_calls = g_releases = 0;
        fs::path p;
        if (c.file_bytes == 0) {
            p = fs::path(dir.path().toStdString()) / "x.png";
            fs::remove(p);
            // Opening a FIFO for reading normally blocks until a writer appears, and there is none
            // here. A load that opened it that way would hang the test instead of failing it.
            ASSERT_EQ(0, ::mkfifo(p.c_str(), 0600));
        } else {
            p = sized_file("case.png", c.file_bytes);
        }
        // A fresh tab for each case, so that a refused one can be expected to stay untitled and
        // without an image.
        ImageViewerWidget tab;
        QSignalSpy path_changed(&tab, &DocumentTab::pathChanged);
        EXPECT_EQ(c.accepted, tab.load_file(&kPlanDecoder, p.wstring()));
        EXPECT_EQ(c.decoded ? 1 : 0, g_calls);
        // Every record the decoder filled is released, accepted or not.
        EXPECT_EQ(c.decoded && c.plan.status == EDITOR_OK ? 1 : 0, g_releases);
        if (c.decoded) {
            // The decoder is told the pixel limit, but this one ignores it. The 8001 × 4000 case
            // therefore proves that the widget checks the answer itself.
            EXPECT_EQ(ImageViewerWidget::kMaxPixels, g_max_pixels);
            EXPECT_EQ(c.file_bytes, g_input_size);
        }
        EXPECT_EQ(c.accepted ? 1 : 0, path_changed.count());
        EXPECT_EQ(!c.accepted, tab.is_untitled());
        if (c.accepted) {
            EXPECT_EQ(QSize(int(c.plan.width), int(c.plan.height)), tab.image().size());
            EXPECT_EQ(QSize(int(c.plan.width) * 2, int(c.plan.height) * 2), tab.source_size());
            EXPECT_EQ(QImage::Format_RGBA8888, tab.image().format());
            // The colour comes back unchanged at alpha 40, which shows that the bytes are read in
            // RGBA order and not as premultiplied values.
            EXPECT_EQ(QColor(10, 20, 30, 40), tab.image().pixelColor(0, 0));
            EXPECT_EQ(p.wstring(), tab.path());
        } else {
            EXPECT_TRUE(tab.image().isNull());
        }
    }
}

// A failed load leaves the picture shown before, and the tab answers as a read-only viewer.
TEST_F(ImageViewerLimits, FailedLoadKeepsThePictureAndViewerAnswers) {
    ImageViewerWidget tab;
    const fs::path good = sized_file("good.png", 16);
    g_plan = Plan{EDITOR_OK, 3, 2};
    ASSERT_TRUE(tab.load_file(&kPlanDecoder, good.wstring()));
    g_plan = Plan{EDITOR_ERR_INVALID};
    EXPECT_FALSE(tab.load_file(&kPlanDecoder, sized_file("bad.png", 16).wstring()));
    // A null decoder is an ordinary failure too: it returns false and leaves the picture alone.
    EXPECT_FALSE(tab.load_file(nullptr, good.wstring()));
    EXPECT_EQ(QSize(3, 2), tab.image().size());
    EXPECT_EQ(good.wstring(), tab.path());
    // One item means that the failed loads neither removed the old picture nor added a second one.
    EXPECT_EQ(1, tab.view()->scene()->items().size());

    EXPECT_TRUE(tab.is_read_only());
    EXPECT_FALSE(tab.is_dirty());
    EXPECT_FALSE(tab.supports_recovery());
    EXPECT_FALSE(tab.save());
    EXPECT_FALSE(tab.save_as(L"/tmp/elsewhere.png"));
    EXPECT_FALSE(tab.save_cancelled());
}

// The window's image kind: null on a failed load, so the window goes on to text; the status
// bar's facts are the source size and the size shown.
TEST_F(ImageViewerLimits, WindowKindAndStatusFacts) {
    // The kinds are shared by the whole process, so they are copied here and put back once both
    // tabs have been requested.
    const TabKinds saved = tab_kinds();
    install_viewer_kinds();
    ASSERT_TRUE(tab_kinds().image);
    g_plan = Plan{EDITOR_ERR_INVALID};
    const QString path = QString::fromStdString(sized_file("kind.png", 16).string());
    EXPECT_EQ(nullptr, tab_kinds().image(kPlanDecoder, path, nullptr));
    g_plan = Plan{EDITOR_OK, 5, 4};
    std::unique_ptr<DocumentTab> tab = tab_kinds().image(kPlanDecoder, path, nullptr);
    // Restored before the next assertion, because a failing ASSERT leaves the test at once.
    tab_kinds() = saved;
    ASSERT_NE(nullptr, tab);
    WindowNeighbours neighbours;
    const std::optional<ViewerFacts> facts = neighbours.viewer_facts(tab.get());
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(ViewerFacts::Kind::Image, facts->kind);
    EXPECT_EQ(QSize(10, 8), facts->image_source);
    EXPECT_EQ(QSize(5, 4), facts->image_shown);
}

// The real image plug-in on files of the fetched packages.
class ImageViewerReal : public ::testing::Test {
  protected:
    void SetUp() override {
        // The record belongs to the plug-in manager, a member of the fixture. Tabs are locals of
        // the test bodies, so they are destroyed before it.
        decoder = plugins.load(fs::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_image.so");
        ASSERT_NE(nullptr, decoder);
    }
    // The checkerboard test switches the theme, which would otherwise carry over into later tests.
    void TearDown() override { test::restore_default_theme(); }
    // Shown at the given size, the picture loaded.
    void show(ImageViewerWidget& tab, const QString& path, QSize size) {
        // Size and exposure come before the load, so that the fit is worked out against the
        // viewport's real size.
        tab.resize(size);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
        ASSERT_TRUE(tab.load_file(decoder, path.toStdWString()));
    }
    // Sends the event straight to the viewport, at its centre, and handles it before returning.
    // The deltas are angle deltas, where 120 is one notch; the pixel delta stays null.
    static void wheel(ImageViewerWidget& tab, int dy, int dx = 0) {
        QWidget* viewport = tab.view()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(dx, dy), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    }
    static void double_click(ImageViewerWidget& tab) {
        QTest::mouseDClick(tab.view()->viewport(), Qt::LeftButton);
    }
    test::TempSettings settings;
    editor::PluginManager plugins;
    const editor::PluginManager::LoadedPlugin* decoder = nullptr;
};

// RGBA bytes as python's imaging library reads the file.
QByteArray pil_rgba(const QString& path, QSize& size) {
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c",
                  "import sys\nfrom PIL import Image\n"
                  "im = Image.open(sys.argv[1]).convert('RGBA')\n"
                  "sys.stderr.write('%d %d' % im.size)\nsys.stdout.buffer.write(im.tobytes())",
                  path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) return {};
    const QList<QByteArray> wh = python.readAllStandardError().split(' ');
    size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
    return python.readAllStandardOutput();
}

TEST_F(ImageViewerReal, CopyGivesTheImagingLibrarysPixels) {
    QEL_REQUIRE_TEST_DATA("golang-1.19-src", go);
    for (const char* name :
         {"basn6a08.png", "basn3p08-trns.png", "basn4a08.png", "basn0g04.png", "basn2c08.png"}) {
        SCOPED_TRACE(name);
        const QString path = go + "/pngsuite/" + name;
        QSize size;
        const QByteArray expected = pil_rgba(path, size);
        ASSERT_FALSE(expected.isEmpty()) << "python3-pil";
        ImageViewerWidget tab;
        ASSERT_TRUE(tab.load_file(decoder, path.toStdWString()));
        // Without this, a copy that did nothing could pass on an image left on the clipboard.
        QApplication::clipboard()->clear();
        tab.copy();
        QImage copied = QApplication::clipboard()->image();
        ASSERT_EQ(size, copied.size());
        // The clipboard may hand back another pixel format; after this each pixel is four bytes in
        // RGBA order, as in the expected data.
        copied = copied.convertToFormat(QImage::Format_RGBA8888);
        QByteArray got;
        for (int y = 0; y < copied.height(); ++y)
            got.append(reinterpret_cast<const char*>(copied.constScanLine(y)),
                       qsizetype(copied.width()) * 4);
        // Fully transparent pixels carry no colour worth comparing.
        const auto clear_transparent = [](QByteArray rgba) {
            // Each replacement is four bytes for four, so later offsets stay valid: 200, 10, 5, 0
            // becomes 0, 0, 0, 0. The bound skips an incomplete last pixel.
            for (qsizetype i = 0; i + 3 < rgba.size(); i += 4)
                if (rgba[i + 3] == 0) rgba.replace(i, 4, QByteArray(4, '\0'));
            return rgba;
        };
        const QByteArray want = clear_transparent(expected);
        got = clear_transparent(got);
        EXPECT_EQ(want, got);
    }
}

// Fit never enlarges: a 16 × 16 icon shows at 100 % in fit mode, at actual size, and again in
// fit mode; Ctrl+0 and Ctrl+1 switch the same way.
TEST_F(ImageViewerReal, SmallIconStaysAtActualSize) {
    QEL_REQUIRE_TEST_DATA("adwaita-icon-theme", adwaita);
    const QString icon = adwaita + "/Adwaita/16x16/devices/audio-headphones.png";
    ASSERT_TRUE(QFileInfo::exists(icon));
    ImageViewerWidget tab;
    // The view is far larger than the icon, so a fit allowed to enlarge would show it at roughly
    // ten times its size.
    show(tab, icon, QSize(300, 200));
    EXPECT_EQ(QSize(16, 16), tab.image().size());
    EXPECT_TRUE(tab.fit_mode());
    EXPECT_DOUBLE_EQ(1.0, tab.current_scale());
    // Both modes show the icon at 1.0, so only fit_mode() can tell whether the double click
    // switched.
    double_click(tab);
    EXPECT_FALSE(tab.fit_mode());
    EXPECT_DOUBLE_EQ(1.0, tab.current_scale());
    double_click(tab);
    EXPECT_TRUE(tab.fit_mode());
    EXPECT_DOUBLE_EQ(1.0, tab.current_scale());
    // The notch leaves fit mode and moves the scale to about 1.2, so the key press below has both
    // to bring back.
    wheel(tab, 120);
    EXPECT_FALSE(tab.fit_mode());
    QTest::keyClick(tab.view()->viewport(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(tab.fit_mode());
    EXPECT_DOUBLE_EQ(1.0, tab.current_scale());
    wheel(tab, 120);
    QTest::keyClick(tab.view()->viewport(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_FALSE(tab.fit_mode());
    EXPECT_DOUBLE_EQ(1.0, tab.current_scale());
}

// The scale is multiplied by 1.0015 to the power of the delta, then held between 0.02 and 32. A
// delta of 1200 is a factor of about 6: 20 would reach about 121 and stops at 32, and 0.025 would
// fall to about 0.004 and stops at 0.02. A start outside the range is never pulled to the limit:
// 40 zoomed out gives about 33.4, still above 32, and is kept.
TEST_F(ImageViewerReal, WheelClampsWithoutJumpingBack) {
    QEL_REQUIRE_TEST_DATA("golang-1.19-src", go);
    struct Case {
        double from;
        int delta;
        double to;
    };
    const Case cases[] = {
        {1.0, 120, std::pow(1.0015, 120)},  // one notch: about 1.2
        {1.0, -120, std::pow(1.0015, -120)},
        {0.025, -1200, 0.02},
        {20.0, 1200, 32.0},
        {0.013, -120, 0.013},  // already below 2 %: kept, not pushed up
        {0.013, 120, 0.013 * std::pow(1.0015, 120)},
        {40.0, 120, 40.0},
        {40.0, -120, 40.0 * std::pow(1.0015, -120)},
    };
    ImageViewerWidget tab;
    show(tab, go + "/pngsuite/basn6a08.png", QSize(300, 200));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " by " << c.delta);
        // Sets the view directly, past the widget's own limits, which is how starts such as 0.013
        // and 40 are reached. The expected values hold only if the wheel starts from the view's
        // present transform.
        tab.view()->setTransform(QTransform::fromScale(c.from, c.from));
        wheel(tab, c.delta);
        EXPECT_NEAR(c.to, tab.current_scale(), 1e-9);
        // Smoothing is on only below actual size; from 1.0 upwards the picture's pixels keep hard
        // edges.
        EXPECT_EQ(tab.current_scale() < 1.0,
                  tab.view()->renderHints().testFlag(QPainter::SmoothPixmapTransform));
    }
    // A horizontal wheel scrolls and leaves the zoom alone.
    tab.fit_to_view();
    const double fitted = tab.current_scale();
    wheel(tab, 0, 120);
    EXPECT_TRUE(tab.fit_mode());
    EXPECT_DOUBLE_EQ(fitted, tab.current_scale());
}

// A long picture fitted below 2 % keeps its scale on a zoom-out and grows on a zoom-in.
TEST_F(ImageViewerLimits, PictureFittedBelowTwoPercentKeepsItsScale) {
    // At 8000 pixels wide, 2 % is 160 on screen. A tab 110 wide gives at most 110 / 8000 =
    // 0.01375, which is below the wheel's lower limit.
    g_plan = Plan{EDITOR_OK, 8000, 10};
    ImageViewerWidget tab;
    tab.resize(110, 80);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    ASSERT_TRUE(tab.load_file(&kPlanDecoder, sized_file("strip.png", 16).wstring()));
    const double fitted = tab.current_scale();
    ASSERT_LT(fitted, 0.02) << tab.view()->viewport()->size().width() << "x"
                            << tab.view()->viewport()->size().height() << " "
                            << tab.view()->sceneRect().width();
    // Rules out a collapsed viewport: 0.005 would be a picture only 40 pixels wide.
    ASSERT_GT(fitted, 0.005);
    QWidget* viewport = tab.view()->viewport();
    // The wheel helper belongs to the other fixture, so this test has its own.
    const auto wheel = [&](int dy) {
        QWheelEvent event(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    wheel(-120);
    EXPECT_DOUBLE_EQ(fitted, tab.current_scale());
    wheel(120);
    // The result is at most about 0.0165, still under 2 %, so the lower limit must not lift a
    // zoom-in to 0.02 either.
    EXPECT_NEAR(fitted * std::pow(1.0015, 120), tab.current_scale(), 1e-12);
}

// The 12-pixel squares stay fixed to the viewport at every zoom and show through the picture's
// transparent pixels.
TEST_F(ImageViewerReal, CheckerboardUnderTransparentPictureAtThreeZooms) {
    QEL_REQUIRE_TEST_DATA("golang-1.19-src", go);
    const QString path = go + "/pngsuite/basn6a08.png";
    for (const char* scheme : {"light", "dark"}) {
        const ThemeManager& theme = test::use_theme("slate", scheme);
        ImageViewerWidget tab;
        show(tab, path, QSize(240, 240));
        const QColor base = tab.view()->palette().color(QPalette::Base);
        EXPECT_TRUE(test::near(base, theme.bg, 1));
        // The second square colour is derived from the base: darker on a light base, lighter on a
        // dark one.
        const QColor second = base.lightness() >= 128 ? base.darker(112) : base.lighter(135);
        // Works in viewport coordinates, with no zoom or scroll offset. At (5, 5) the tile sum is
        // 0 and gives the second colour; at (15, 5) it is 1 and gives the base.
        const auto checker = [&](int x, int y) {
            return ((x / 12 + y / 12) % 2 == 0) ? second : base;
        };
        for (double zoom : {0.5, 1.0, 4.0}) {
            SCOPED_TRACE(testing::Message() << scheme << " at " << zoom);
            tab.view()->setTransform(QTransform::fromScale(zoom, zoom));
            // Lets the pending repaint run before the viewport is captured.
            QApplication::processEvents();
            QWidget* viewport = tab.view()->viewport();
            const test::Grab g(viewport);
            g.save(QStringLiteral("viewers-image-checker-%1-%2").arg(scheme).arg(zoom * 100));
            const QRect picture = tab.view()->mapFromScene(tab.view()->sceneRect()).boundingRect();
            int outside = 0;
            int through = 0;
            // A step of 5 shares no factor with 12, so the samples fall at every offset within a
            // square and not always at the same one.
            for (int y = 0; y < viewport->height(); y += 5)
                for (int x = 0; x < viewport->width(); x += 5) {
                    if (x % 12 == 0 || y % 12 == 0) continue;  // tile edges under smoothing
                    const QPoint at(x, y);
                    // The margin leaves out a band around the picture's edge, where rounding and
                    // smoothing mix the two. The inset further down does the same from the inside.
                    if (!picture.adjusted(-2, -2, 2, 2).contains(at)) {
                        // Stops at the first wrong sample, so a broken background does not report
                        // hundreds of them.
                        ASSERT_TRUE(test::near(g.pixel(x, y), checker(x, y), 1)) << x << "," << y;
                        ++outside;
                        continue;
                    }
                    // Only at 1.0 does one viewport pixel match one picture pixel, so that
                    // subtracting the top left corner gives the source position directly.
                    if (zoom != 1.0 || !picture.adjusted(1, 1, -1, -1).contains(at)) continue;
                    const QPoint src = at - picture.topLeft();
                    const QColor pixel = tab.image().pixelColor(src);
                    // The expected colour is the picture's pixel laid over the square by its
                    // alpha; the tolerance of 3 absorbs rounding in the blend.
                    const QColor want = test::blend(checker(x, y), pixel, pixel.alphaF());
                    EXPECT_TRUE(test::near(g.pixel(x, y), want, 3)) << x << "," << y;
                    // Below alpha 64 the square makes up about three quarters or more of the
                    // colour, so such a sample really tests the show-through.
                    if (pixel.alpha() < 64) ++through;
                }
            // The two counts keep the loops from passing without having compared anything.
            EXPECT_GT(outside, 100);
            if (zoom == 1.0) {
                EXPECT_GT(through, 5);
            }
        }
    }
}

}  // namespace
