/*
 * Checks what a document tab does when it overrides next to nothing, and how its id behaves. A
 * minimal tab is asked for its recovery state, flags and title, and all of them must be empty or
 * false. The ids must be UUIDs in plain 36-character form, replaceable by the owner once.
 */
#include <gtest/gtest.h>

#include <QUuid>

#include "app/editor/DocumentTab.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/editor/WidgetTestSupport.h"

using namespace qel_app;

namespace {

// A tab that defines only what every tab must, counting the find requests it gets.
class MinimalTab : public test::BlankTab {
  public:
    int finds = 0;
    void start_find() override { ++finds; }
};

}  // namespace

TEST(DocumentTab, AMinimalTabKeepsTheBaseDefaults) {
    MinimalTab tab;
    EXPECT_EQ(RecoverySnapshot{}, tab.recovery_snapshot());
    EXPECT_EQ(RecoverySnapshot{}, tab.recovery_snapshot_now());
    const RecoverySnapshot none = tab.recovery_snapshot();
    EXPECT_EQ(kSnapshotNone, none.state);
    EXPECT_FALSE(none.fingerprint);
    EXPECT_EQ(0, none.eol);
    EXPECT_TRUE(none.kind.empty() && none.path.empty() && none.title.empty() &&
                none.encoding_name.empty() && none.patch.empty());
    // With no fingerprint under way, the wait has nothing to deliver and just has to return.
    tab.wait_for_base_fingerprint(10);
    EXPECT_FALSE(tab.supports_recovery());
    EXPECT_FALSE(tab.recovery_pending());
    EXPECT_FALSE(tab.is_read_only());
    EXPECT_FALSE(tab.save_cancelled());
    EXPECT_TRUE(tab.title().isEmpty());

    tab.start_replace();
    EXPECT_EQ(1, tab.finds);  // the base's replace is the tab's own find
}

TEST(DocumentTab, TabIdsAreDistinctUuidsSetOnceByTheOwner) {
    MinimalTab a;
    MinimalTab b;
    EXPECT_EQ(36, a.tab_id().size());
    EXPECT_EQ(36, b.tab_id().size());
    EXPECT_NE(a.tab_id(), b.tab_id());
    EXPECT_FALSE(QUuid::fromString(a.tab_id()).isNull());

    const QString original = a.tab_id();
    EXPECT_FALSE(a.set_tab_id(QStringLiteral("{") + b.tab_id() + "}"));
    EXPECT_FALSE(a.set_tab_id(QStringLiteral("not a uuid")));
    // Refused ids, in braces or malformed, leave the old id and do not use up the one permitted
    // change.
    EXPECT_EQ(original, a.tab_id());

    const QString recovery_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_TRUE(a.set_tab_id(recovery_id));
    EXPECT_EQ(recovery_id, a.tab_id());
    // A valid id is refused as well once one has been set.
    EXPECT_FALSE(a.set_tab_id(b.tab_id()));
    EXPECT_EQ(recovery_id, a.tab_id());
}
