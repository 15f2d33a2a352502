#include "tools/DesktopServices.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Stands in for the browser and every other handler the desktop has.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.push_back(url); }
};

const char *const kSchemes[] = {"http", "https", "file", "ftp", "mailto", "javascript", "data", "quillon", "steam"};

TEST(OpenUrl, OpensOnlyWebAddresses)
{
    UrlCatcher catcher;
    for (const char *s : kSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(s), &catcher, "open");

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
        catcher.opened.clear();
        EXPECT_EQ(openUrl(c.url), c.opened);
        EXPECT_EQ(catcher.opened.size(), c.opened ? 1u : 0u);
    }
    EXPECT_FALSE(openUrl(nullptr));

    for (const char *s : kSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(s));
}

} // namespace

#include "DesktopServicesTest.moc"
