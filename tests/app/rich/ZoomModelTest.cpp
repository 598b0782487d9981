// The zoom model's arithmetic and states: every command from a fixed zoom or a fit mode, with
// the signals it sends counted.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>

#include "app/rich/ZoomModel.h"

namespace qel_app::test {

namespace {

using Fit = ZoomModel::FitMode;

// One row of the table: a state to start from, a command, and the state and signal counts expected
// after it. std::function lets lambdas of different types share the command field.
struct Case {
    const char* name;
    int zoom;  // the state before: a fixed zoom, or this zoom in fit mode `fit`
    Fit fit;
    std::function<void(ZoomModel&)> command;
    int want_zoom;
    Fit want_fit;
    int changed;        // `changed` signals
    int fit_requested;  // `fitRequested` signals
};

TEST(ZoomModel, WorkedValuesAndStateTable) {
    // The helpers return a lambda that runs later, in the loop, so they capture the argument by
    // value; a reference would be dead by then.
    const auto wheel = [](int n) { return [n](ZoomModel& m) { m.wheel(n); }; };
    const auto zoom = [](int p) { return [p](ZoomModel& m) { m.set_zoom(p); }; };
    const auto fit = [](Fit f) { return [f](ZoomModel& m) { m.set_fit(f); }; };
    const auto fit_zoom = [](int p) { return [p](ZoomModel& m) { m.set_fit_zoom(p); }; };
    const auto up = [](ZoomModel& m) { m.step_up(); };
    const auto down = [](ZoomModel& m) { m.step_down(); };
    const auto actual = [](ZoomModel& m) { m.actual_size(); };
    // Wheel rows fit a factor of 1.05 per notch, rounded and then kept within 50 to 400: 3 notches
    // from 100 give 115.76, so 116; -1 from 51 gives 48.57, so 50. Steps go to the next multiple
    // of ten, so 105 goes up to 110 or down to 100. `changed` is sent when the zoom or the mode
    // differs afterwards, which is why a wheel turn at 400 in a fit still sends it. Choosing a fit
    // asks the view again even when that fit is already set.
    const Case cases[] = {
        // Worked values.
        {"wheel 1 at 100", 100, Fit::None, wheel(1), 105, Fit::None, 1, 0},
        {"wheel -1 at 100", 100, Fit::None, wheel(-1), 95, Fit::None, 1, 0},
        {"wheel 3 at 100", 100, Fit::None, wheel(3), 116, Fit::None, 1, 0},
        {"wheel 1 at 50", 50, Fit::None, wheel(1), 53, Fit::None, 1, 0},
        {"wheel -1 at 51 reaches the limit", 51, Fit::None, wheel(-1), 50, Fit::None, 1, 0},
        {"step up 100", 100, Fit::None, up, 110, Fit::None, 1, 0},
        {"step up 105", 105, Fit::None, up, 110, Fit::None, 1, 0},
        {"step up 395", 395, Fit::None, up, 400, Fit::None, 1, 0},
        {"step down 100", 100, Fit::None, down, 90, Fit::None, 1, 0},
        {"step down 105", 105, Fit::None, down, 100, Fit::None, 1, 0},
        {"step down 55", 55, Fit::None, down, 50, Fit::None, 1, 0},
        {"step down 50", 50, Fit::None, down, 50, Fit::None, 0, 0},
        // Limits and rounding.
        {"wheel 1 at 400", 400, Fit::None, wheel(1), 400, Fit::None, 0, 0},
        {"wheel 1 at 400 in a fit", 400, Fit::Width, wheel(1), 400, Fit::None, 1, 0},
        {"wheel -1 at 50", 50, Fit::None, wheel(-1), 50, Fit::None, 0, 0},
        {"wheel 0", 120, Fit::None, wheel(0), 120, Fit::None, 0, 0},
        {"wheel 0 in a fit", 120, Fit::Page, wheel(0), 120, Fit::Page, 0, 0},
        {"many notches up", 100, Fit::None, wheel(100000), 400, Fit::None, 1, 0},
        {"many notches down", 100, Fit::None, wheel(-100000), 50, Fit::None, 1, 0},
        // Fixed zoom.
        {"set_zoom", 120, Fit::None, zoom(130), 130, Fit::None, 1, 0},
        {"set_zoom same", 120, Fit::None, zoom(120), 120, Fit::None, 0, 0},
        {"set_zoom 30", 120, Fit::None, zoom(30), 50, Fit::None, 1, 0},
        {"set_fit_zoom without a fit", 120, Fit::None, fit_zoom(150), 120, Fit::None, 0, 0},
        {"actual size at 100", 100, Fit::None, actual, 100, Fit::None, 0, 0},
        {"actual size at 150", 150, Fit::None, actual, 100, Fit::None, 1, 0},
        {"set_fit None at 150", 150, Fit::None, fit(Fit::None), 100, Fit::None, 1, 0},
        // Fit modes.
        {"choose fit width", 120, Fit::None, fit(Fit::Width), 120, Fit::Width, 1, 1},
        {"fit width again", 120, Fit::Width, fit(Fit::Width), 120, Fit::Width, 0, 1},
        {"fit width to page", 120, Fit::Width, fit(Fit::Page), 120, Fit::Page, 1, 1},
        {"view reports", 120, Fit::Width, fit_zoom(150), 150, Fit::Width, 1, 0},
        {"view reports 30", 120, Fit::Page, fit_zoom(30), 50, Fit::Page, 1, 0},
        {"view reports the same", 120, Fit::Width, fit_zoom(120), 120, Fit::Width, 0, 0},
        {"set_zoom same in a fit", 120, Fit::Width, zoom(120), 120, Fit::None, 1, 0},
        {"wheel in a fit", 120, Fit::Width, wheel(1), 126, Fit::None, 1, 0},
        {"step up in a fit", 120, Fit::Page, up, 130, Fit::None, 1, 0},
        {"step down in a fit", 120, Fit::Page, down, 110, Fit::None, 1, 0},
        {"actual size in a fit at 100", 100, Fit::Width, actual, 100, Fit::None, 1, 0},
        {"set_fit None in a fit", 150, Fit::Page, fit(Fit::None), 100, Fit::None, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoomModel model(nullptr);
        // The zoom is set before the fit because set_zoom leaves any fit mode.
        model.set_zoom(c.zoom);
        // None is skipped here because set_fit(None) acts as actual size and would turn a starting
        // zoom of 150 into 100.
        if (c.fit != Fit::None) model.set_fit(c.fit);
        // A starting zoom outside 50 to 400 would be clamped, and the row would then test another
        // state than the one it names.
        ASSERT_EQ(c.zoom, model.zoom());
        ASSERT_EQ(c.fit, model.fit());
        // The spies are attached after the set-up, so its own signals do not enter the counts.
        QSignalSpy changed(&model, &ZoomModel::changed);
        QSignalSpy requested(&model, &ZoomModel::fitRequested);
        c.command(model);
        EXPECT_EQ(c.want_zoom, model.zoom());
        EXPECT_EQ(c.want_fit, model.fit());
        EXPECT_EQ(c.changed, changed.count());
        EXPECT_EQ(c.fit_requested, requested.count());
        // last() needs at least one entry, and rows that expect no signal leave the spy empty.
        if (!changed.isEmpty()) {
            // The signal carries the state it left behind.
            EXPECT_EQ(c.want_zoom, changed.last().at(0).toInt());
            EXPECT_EQ(c.want_fit, changed.last().at(1).value<Fit>());
        }
        // The request must name the mode the model is now in, also when the same fit is chosen
        // twice.
        if (!requested.isEmpty()) {
            EXPECT_EQ(c.want_fit, requested.last().at(0).value<Fit>());
        }
    }
}

// The counts in the table cannot show which signal came first, so both handlers write into one
// list. A new model stands at 100 without a fit, and choosing one keeps that zoom, hence "changed
// 100". The order matters to a view that answers the request with set_fit_zoom: listeners have
// already heard of the mode when the fitted zoom arrives.
TEST(ZoomModel, ChoosingAFitAnnouncesTheModeBeforeAskingTheView) {
    ZoomModel model(nullptr);
    QStringList order;
    QObject::connect(&model, &ZoomModel::changed,
                     [&](int z, Fit) { order << QString("changed %1").arg(z); });
    QObject::connect(&model, &ZoomModel::fitRequested, [&](Fit) { order << "fitRequested"; });
    model.set_fit(Fit::Page);
    EXPECT_EQ(QStringList({"changed 100", "fitRequested"}), order);
}

}  // namespace

}  // namespace qel_app::test
