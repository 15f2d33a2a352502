/*
 * Checks that openUrl hands a URL on only when it is an http or https address with a host and no
 * blank, whatever the case of the scheme. The catcher is built with every scheme the cases use, so
 * each case checks both the returned flag and that exactly one URL, or none, reached the catcher.
 */
#include "tools/DesktopServices.h"

#include "support/UrlCatcher.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

// Covers every scheme in the cases, so any URL openUrl lets through is seen by the catcher.
const char *const kSchemes[] = {"http", "https", "file", "ftp", "mailto", "javascript", "data", "quillon", "steam"};

TEST(OpenUrl, OpensOnlyWebAddresses)
{
    UrlCatcher catcher({std::begin(kSchemes), std::end(kSchemes)});

    struct Case
    {
        const char *name;
        const char *url;
        bool opened;
    } cases[] = {
        {"https page", "https://example.com/reset_password/new", true},
        {"http page with query", "http://example.com/a?b=c", true},
        {"scheme in capitals", "HTTPS://example.com/", true},
        {"local file", "file:///etc/passwd", false},
        {"ftp", "ftp://example.com/x", false},
        {"mail", "mailto:someone@example.com", false},
        {"script", "javascript:alert(1)", false},
        {"inline data", "data:text/html,<b>x</b>", false},
        {"a program's own scheme", "steam://run/1", false},
        {"web scheme without host", "http:///etc/passwd", false},
        {"no scheme", "example.com", false},
        {"empty", "", false},
        {"blank inside", "https://exa mple.com/", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so the size check counts only this case's URL.
        catcher.opened.clear();
        EXPECT_EQ(openUrl(c.url), c.opened);
        EXPECT_EQ(catcher.opened.size(), c.opened ? 1u : 0u);
    }
    // A null pointer is refused as well, with nothing opened.
    EXPECT_FALSE(openUrl(nullptr));
}

} // namespace
