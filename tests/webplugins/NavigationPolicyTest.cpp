// Which navigations a preview lets through, the base element of string mode, and which keys go
// to the program's window.
#include <gtest/gtest.h>

#include "KeyHandoff.h"
#include "NavigationPolicy.h"

namespace {

using webpaint::NavigationVerdict;
// Checks the rules of the previews as plain functions on tables of cases, with no view or engine.
// Addresses are compared without their fragment, a navigation gets one of three verdicts, the base
// element is put into a page's bytes, and a key goes either to the program's window or to the
// page. Only decide_navigation keeps anything between calls, in a flag owned by the caller, so its
// last calls depend on their order.
constexpr auto Allow = NavigationVerdict::Allow;
constexpr auto Cancel = NavigationVerdict::Cancel;
constexpr auto Open = NavigationVerdict::OpenExternally;

// A written space and %20 are the same path to QUrl, and a fragment is ignored. Scheme, host,
// query and the letter case of the path all count.
TEST(IsSameDocument, IgnoresFragmentsButNotQueries) {
    const QUrl doc("qel-doc://v1/my%20page.html");
    const struct {
        const char* target;
        bool same;
    } cases[] = {
        {"qel-doc://v1/my%20page.html", true},  {"qel-doc://v1/my page.html", true},
        {"qel-doc://v1/my%20page.html#a", true}, {"qel-doc://v1/my%20page.html?v=2", false},
        {"qel-doc://v2/my%20page.html", false}, {"qel-assets://v1/my%20page.html", false},
        {"qel-doc://v1/other.html", false},     {"qel-doc://v1/My%20page.html", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.same, webpaint::is_same_document(QUrl(c.target), doc)) << c.target;
}

// A fragment of the shown document is allowed with or without the user. Other web and mail
// addresses open outside, but only on a user's click. What is left is cancelled: other schemes, a
// missing host, the document's own host name under http, and the document itself again.
TEST(DecideNavigation, OnlyTheDocumentOnceAndUserLinksToOtherWebHosts) {
    const QUrl doc("qel-doc://v1/page.html");
    const struct {
        const char* target;
        bool user;
        NavigationVerdict verdict;
    } cases[] = {
        {"qel-doc://v1/page.html#sec", false, Allow},
        {"qel-doc://v1/page.html#sec", true, Allow},
        {"qel-doc://v1/page.html", true, Cancel},  // a reload
        {"qel-doc://v1/other.html", true, Cancel},
        {"qel-doc://v1/page.html?x=1", true, Cancel},
        {"https://example.org/a", true, Open},
        {"HTTP://example.org/a", true, Open},
        {"https://example.org/a", false, Cancel},
        {"http://v1/x", true, Cancel},  // the document's own host name
        {"https:///nohost", true, Cancel},
        {"mailto:someone@example.org", true, Open},
        {"mailto:someone@example.org", false, Cancel},
        {"file:///etc/passwd", true, Cancel},
        {"javascript:alert(1)", true, Cancel},
        {"ftp://example.org/", true, Cancel},
        {"data:text/html,x", true, Cancel},
    };
    for (const auto& c : cases) {
        // A fresh, unset flag for each row, so the verdict comes from the address and the user
        // argument alone.
        bool once = false;
        EXPECT_EQ(c.verdict, webpaint::decide_navigation(QUrl(c.target), doc, c.user, &once))
            << c.target << " user " << c.user;
    }
    // The view's own load passes once, and only once.
    bool once = true;
    // The first call finds the flag set, allows the load and clears it; the same call again is
    // then treated like a reload and cancelled. Leaving the flag out has the same effect as a
    // spent one.
    EXPECT_EQ(Allow, webpaint::decide_navigation(doc, doc, false, &once));
    EXPECT_FALSE(once);
    EXPECT_EQ(Cancel, webpaint::decide_navigation(doc, doc, false, &once));
    EXPECT_EQ(Cancel, webpaint::decide_navigation(doc, doc, false));
    // A link with a fragment leaves the flag for the load it belongs to.
    once = true;
    // The address differs only by its fragment, which is allowed anyway, so the flag is not used
    // up: otherwise the real load coming later would be cancelled.
    EXPECT_EQ(Allow, webpaint::decide_navigation(QUrl("qel-doc://v1/page.html#a"), doc, false,
                                                 &once));
    EXPECT_TRUE(once);
}

// Only the exact bytes of a lower-case, closed head tag count, and only the first one. An
// upper-case tag, an unfinished one or none at all puts the base element in front of everything,
// and an empty page becomes the base element alone.
TEST(InjectBaseHref, AfterTheFirstHeadElseInFront) {
    const QByteArray base = "<base href=\"qel-assets://v1/\">";
    const struct {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"<html><head><title>t</title></head>", "<html><head>" + base + "<title>t</title></head>"},
        {"<head><head>", "<head>" + base + "<head>"},
        {"<HEAD><p>", base + "<HEAD><p>"},
        {"<head", base + "<head"},
        {"", base},
        {"<p>no head</p>", base + "<p>no head</p>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, webpaint::inject_base_href(c.in, "qel-assets://v1/")) << c.in.constData();
}

// The result is the key itself when the window gets it and 0 when it does not. A key needs Ctrl or
// Alt to be handed over, and F12 is while F13 is not. Ctrl with A, C, V or X stays with the page,
// but Ctrl+Shift+C does not. While a field is edited Ctrl+Z and Ctrl+Y stay too, so undo works on
// the field.
TEST(KeyHandoff, TheWindowGetsItsShortcutsThePageItsEditingKeys) {
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    const auto alt = Qt::AltModifier;
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        bool editing;
        int handed;
    } cases[] = {
        {Qt::Key_S, ctrl, false, Qt::Key_S},
        {Qt::Key_S, {}, false, 0},
        {Qt::Key_F5, {}, false, 0},
        {Qt::Key_F5, ctrl, false, Qt::Key_F5},
        {Qt::Key_F12, alt, false, Qt::Key_F12},
        {Qt::Key_F13, ctrl, false, 0},
        {Qt::Key_1, alt, false, Qt::Key_1},
        {Qt::Key_Tab, ctrl, false, 0},
        {Qt::Key_A, ctrl, false, 0},
        {Qt::Key_C, ctrl, false, 0},
        {Qt::Key_V, ctrl, false, 0},
        {Qt::Key_X, ctrl, false, 0},
        {Qt::Key_C, ctrl | shift, false, Qt::Key_C},
        {Qt::Key_C, ctrl | alt, false, Qt::Key_C},
        {Qt::Key_Z, ctrl, false, Qt::Key_Z},
        {Qt::Key_Z, ctrl, true, 0},
        {Qt::Key_Y, ctrl, true, 0},
        {Qt::Key_Z, ctrl | shift, true, Qt::Key_Z},
        {Qt::Key_S, ctrl, true, Qt::Key_S},
        {Qt::Key_F, ctrl | shift, false, Qt::Key_F},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.handed, webpaint::handed_off_key(c.key, c.mods, c.editing))
            << std::hex << c.key << " " << c.mods.toInt() << " " << c.editing;
        // What the page keeps it claims before the window's shortcuts; plain keys stay its own
        // without a claim.
        const bool kept =
            c.handed == 0 && c.mods == ctrl && c.key >= Qt::Key_A && c.key <= Qt::Key_Z;
        EXPECT_EQ(kept, webpaint::page_keeps_key(c.key, c.mods, c.editing))
            << std::hex << c.key << " " << c.mods.toInt() << " " << c.editing;
    }
}

}  // namespace
