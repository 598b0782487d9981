/*
 * Tests which link targets count as external, by running a table of URLs through
 * is_external_link().
 */
#include <gtest/gtest.h>

#include <QUrl>

#include "app/frame/ExternalLinks.h"

namespace {

TEST(ExternalLinks, OnlyWebAndMailSchemesLeaveTheProgram) {
    // The whole scheme counts, in either letter case: HTTPS passes, while httpx is refused
    // although it begins with http. Empty, relative and anchor-only links have no scheme and are
    // refused.
    const struct {
        const char* url;
        bool external;
    } cases[] = {
        {"http://example.org/a", true},
        {"https://example.org/a?b=c#d", true},
        {"mailto:someone@example.org", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"MailTo:someone@example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"ftp://example.org/file", false},
        {"", false},
        {"relative/page.md", false},
        {"#anchor", false},
        {"httpx://example.org/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.external, qel_app::is_external_link(QUrl(QString::fromLatin1(c.url)))) << c.url;
}

}  // namespace
