#pragma once
// The service's own web pages, opened in the user's browser: their paths on
// the service's web site, the "WebSite" setting. Any thread (reads settings
// only).

#include <QString>

namespace service_page {
constexpr char kPasswordReset[] = "/reset_password/new";
constexpr char kPricing[] = "/platform/pricing";
} // namespace service_page

// The web site followed by path. A "WebSite" value that is not an https
// address with a host is not used (logged): the built-in site serves instead,
// so a changed settings file cannot send the browser elsewhere in clear text.
QString ServicePageUrl(const char *path);
