#pragma once
// Files one crash report on the issue tracker through its ordinary web forms,
// as a browser would: log in, upload the archive as a temporary attachment,
// post the create-issue form that refers to it. One sender serves every try
// of a run, so the cookies the tracker sets (its XSRF token among them) stay
// from one try to the next. Progress goes to standard error only; the
// password never does.
//
// Main thread only (its HttpHandler waits in local event loops).
//
// The tracker's address comes from ReporterSettings: https when the host
// carries no scheme, plain http only to a loopback host; certificates are
// verified. The archive is sent only when it is a regular file of this user
// in a folder of this user alone, reached without following links.

#include "crashreporter/HttpHandler.h"
#include "crashreporter/ReporterSettings.h"

#include <QString>
#include <QUrl>

#include <string>

struct CrashHeader;

class JiraSender
{
public:
    // header is not owned. requestLimitMs bounds each request.
    explicit JiraSender(CrashHeader *header, int requestLimitMs = HttpHandler::kDefaultLimitMs);
    JiraSender(CrashHeader *header, const ReporterSettings &settings,
               int requestLimitMs = HttpHandler::kDefaultLimitMs);

    JiraSender(const JiraSender &) = delete;
    JiraSender &operator=(const JiraSender &) = delete;

    // One full try: login, upload, create. True when the issue was filed.
    bool Generate(const QString &message);

    bool LoginToJira(const QString &login, const QString &password);
    // The temporary attachment's id; empty on any failure.
    QString SendFile(const QString &archivePath);
    bool CreateIssue(const QString &attachmentId, const QString &message);
    // The tracker's XSRF cookie "atlassian.xsrf.token", empty when none.
    QString GetSecretToken() const;

    // The user gave up: cuts the running request short; no later step starts.
    void Abort();

    QString JiraServerUrl() const;
    QString JiraUserLogin() const;
    QString JiraUserPassword() const;
    // Empty when the stored host is refused (plain http to another host,
    // another scheme) or missing.
    QUrl JiraLoginUrl() const;
    QUrl JiraCreateIssueDetailUrl() const;
    QUrl JiraAttachFileUrl() const;
    static QString JiraProjectId();

    const HttpHandler &handler() const { return http; }

private:
    QUrl TrackerUrl(const std::string &storedPath) const;

    CrashHeader *header;
    HttpHandler http;
    ReporterSettings m_settings;
};
