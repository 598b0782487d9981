// The doubles' meta-objects are made from WindowFakes.h beside this file.
#include "WindowFakes.h"

#include <QTest>

#include <mutex>

#include "app/frame/SettingsStore.h"
#include "app/settings/defender/DefenderService.h"

namespace qel_app::test {

namespace {

class RecordingHelper final : public defender::Helper {
  public:
    defender::ExclusionResult add(const QStringList& folders) override {
        std::lock_guard lock(mutex);
        calls.push_back(folders);
        // Folders pile up over the calls and duplicates stay: add {a}, then {b}, returns {a, b}
        // the second time, while calls keeps the two requests apart.
        list << folders;
        return {0, list};
    }
    int status() override { return defender::Active; }

    std::mutex mutex;
    std::vector<QStringList> calls;
    QStringList list;
};

}  // namespace

void RecordingNeighbours::record_defender_requests() {
    auto helper = std::make_shared<RecordingHelper>();
    recording_helper = helper;
    recording_defender = std::make_shared<defender::DefenderService>(helper);
    // Runs the event loop for up to 5 s; a timeout fails the test but does not stop this method.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return recording_defender->state() == defender::Active; }, 5000));
    // Only a borrowed pointer: recording_defender must stay set for as long as defender() hands
    // this out.
    defender_service = recording_defender.get();
    SettingsStore::instance().set_value("settings/search/autoDefenderExclude", true);
}

std::vector<QStringList> RecordingNeighbours::defender_requests(size_t count) {
    auto* helper = static_cast<RecordingHelper*>(recording_helper.get());
    // Null until record_defender_requests has run.
    if (helper == nullptr) return {};
    const auto calls = [helper] {
        // Copied under the lock, which is released again before the wait below goes on processing
        // events.
        std::lock_guard lock(helper->mutex);
        return helper->calls;
    };
    // A minimum, so the result can hold more than count requests, or fewer after a timeout.
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls().size() >= count; }, 5000));
    return calls();
}

}  // namespace qel_app::test
