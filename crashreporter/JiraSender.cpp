/*
 * Files a crash report on the tracker in three requests over one HttpHandler. Generate logs in
 * with the decoded stored credentials, uploads the crash archive as a temporary attachment, then
 * posts the issue form that names the returned attachment id. The handler's cookie jar carries the
 * session between these steps, and the token cookie is repeated in each form as atl_token. Server,
 * paths and credentials are Base64 text from ReporterSettings, decoded on each use. Abort() passes
 * straight to the handler.
 */
#include "crashreporter/JiraSender.h"

#include "crashreporter/Base64.h"
#include "crashreporter/CrashHeader.h"
#include "crashreporter/HttpMultiPart.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSslCertificate>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Its value is sent back as the atl_token form field of both the upload and the issue.
const char kTokenCookie[] = "atlassian.xsrf.token";

void Say(const char *line)
{
    std::fputs(line, stderr);
    std::fflush(stderr);
}

QString Decoded(const std::string &stored)
{
    return QString::fromLatin1(base64_decode(stored));
}

bool IsLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The archive's bytes, when it is a regular file of this user in a folder
// that only this user can reach; no link is followed on the way.
bool ReadPrivateArchive(const QString &path, QByteArray *bytes)
{
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.path());
    const QByteArray name = QFile::encodeName(info.fileName());
    // O_NOFOLLOW refuses a folder path whose last component is a symbolic link. openat then opens
    // the name inside exactly the folder that was checked.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    struct stat st;
    const bool privateFolder = ::fstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
                               && (st.st_mode & 077) == 0;
    // O_NONBLOCK keeps the open from waiting if the name is a FIFO; the S_ISREG check below then
    // rejects it.
    const int fd = privateFolder ? ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK) : -1;
    ::close(dir);
    if (fd < 0)
        return false;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    bytes->clear();
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is retried; any other error fails the whole read and may leave bytes
        // partly filled.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else
            bytes->append(buffer, n);
    }
    ::close(fd);
    return ok;
}

ReporterSettings LoadSettings()
{
    QString why;
    const ReporterSettings settings = ReporterSettings::Load(&why);
    // A failure to load is only printed; the returned settings are used as they are.
    if (!why.isEmpty())
        std::fprintf(stderr, "--- no tracker settings in %s: %s\n",
                     QFile::encodeName(ReporterSettings::FilePath()).constData(), why.toLocal8Bit().constData());
    return settings;
}

} // namespace

JiraSender::JiraSender(CrashHeader *header, int requestLimitMs)
    : JiraSender(header, LoadSettings(), requestLimitMs)
{
}

// The handler is built with false, so this sender never ignores SSL errors.
JiraSender::JiraSender(CrashHeader *header, const ReporterSettings &settings, int requestLimitMs)
    : header(header), http(false, requestLimitMs), m_settings(settings)
{
    if (!m_settings.caFile.isEmpty()) {
        const QList<QSslCertificate> cas = QSslCertificate::fromPath(m_settings.caFile);
        // If the file holds no certificate, the empty list leaves the system's set alone.
        if (cas.isEmpty())
            std::fprintf(stderr, "--- no CA certificate in %s\n", QFile::encodeName(m_settings.caFile).constData());
        http.setExtraCaCertificates(cas);
    }
}

QString JiraSender::JiraServerUrl() const { return Decoded(m_settings.server); }
QString JiraSender::JiraUserLogin() const { return Decoded(m_settings.login); }
QString JiraSender::JiraUserPassword() const { return Decoded(m_settings.password); }
QUrl JiraSender::JiraLoginUrl() const { return TrackerUrl(m_settings.loginPath); }
QUrl JiraSender::JiraCreateIssueDetailUrl() const { return TrackerUrl(m_settings.createIssuePath); }
QUrl JiraSender::JiraAttachFileUrl() const { return TrackerUrl(m_settings.attachFilePath); }
QString JiraSender::JiraProjectId() { return QString::number(10060); }

QUrl JiraSender::TrackerUrl(const std::string &storedPath) const
{
    const QString host = JiraServerUrl();
    if (host.isEmpty())
        return QUrl();
    QString base;
    // Without a scheme, https is assumed. With one, https is kept, http is kept only when the host
    // is localhost or a loopback literal, and anything else yields an empty URL. The decoded path
    // is then appended by plain concatenation.
    const qsizetype schemeEnd = host.indexOf(QLatin1String("://"));
    if (schemeEnd < 0) {
        base = QStringLiteral("https://") + host;
    } else {
        const QString scheme = host.left(schemeEnd).toLower();
        if (scheme == QLatin1String("https"))
            base = host;
        else if (scheme == QLatin1String("http") && IsLoopbackHost(QUrl(host).host()))
            base = host;
        else
            return QUrl();
    }
    const QUrl url(base + Decoded(storedPath));
    // An invalid result also comes back empty, which LoginToJira reports as no usable address.
    return url.isValid() ? url : QUrl();
}

void JiraSender::Abort()
{
    http.Abort();
}

bool JiraSender::Generate(const QString &message)
{
    // The steps run in order and the first failure ends the try; the Dialog repeats the whole
    // sequence, login included, on its next try.
    if (!LoginToJira(JiraUserLogin(), JiraUserPassword())) {
        Say("--- not login\n");
        return false;
    }
    const QString id = SendFile(header->zipName);
    std::fprintf(stderr, "--- sending zip %s\n", id.toLocal8Bit().constData());
    if (id.isEmpty()) {
        Say("--- not send zip\n");
        return false;
    }
    if (!CreateIssue(id, message)) {
        Say("--- not create issue\n");
        return false;
    }
    return true;
}

bool JiraSender::LoginToJira(const QString &login, const QString &password)
{
    const QUrl url = JiraLoginUrl();
    if (url.isEmpty()) {
        Say("--- no usable tracker address (https, or http to this machine)\n");
        return false;
    }
    const QByteArray referer = url.path(QUrl::FullyEncoded).toLatin1();
    QString text;
    int code = 0;
    HttpRequest get = HttpHandler::CreateRequestGet(url);
    get.request.setRawHeader("Referer", referer);
    // The GET must end with code 0 before any credentials are sent; cookies it sets stay in the
    // jar for the later steps.
    http.ProcessRequest(get, text, code);
    if (code != 0)
        return false;

    // The destination goes unencoded: the tracker reads its issuetype as a
    // field of its own.
    const QByteArray form = "os_username=" + QUrl::toPercentEncoding(login)
                            + "&os_password=" + QUrl::toPercentEncoding(password)
                            + "&os_destination=/secure/CreateIssue.jspa?pid=" + JiraProjectId().toLatin1()
                            + "&issuetype=1";
    HttpRequest post = HttpHandler::CreateRequestPost(url, form);
    post.request.setRawHeader("Referer", referer);
    http.ProcessRequest(post, text, code);
    // Only the transport result counts here; the answer's text is not examined.
    return code == 0;
}

QString JiraSender::GetSecretToken() const
{
    // The first cookie with the token's name wins, and its value is cut at a zero byte. Without
    // such a cookie, the forms carry an empty atl_token.
    for (const QNetworkCookie &cookie : http.Cookies()) {
        if (cookie.name() == kTokenCookie) {
            QByteArray value = cookie.value();
            const qsizetype nul = value.indexOf('\0');
            if (nul >= 0)
                value.truncate(nul);
            return QString::fromLatin1(value);
        }
    }
    return QString();
}

QString JiraSender::SendFile(const QString &archivePath)
{
    QByteArray content;
    // The archive is read only through ReadPrivateArchive; a failed check means no upload and an
    // empty id.
    if (!ReadPrivateArchive(archivePath, &content))
        return QString();

    HttpMultiPart multi;
    multi.parts << HttpPart(QStringLiteral("projectId"), JiraProjectId())
                << HttpPart(QStringLiteral("create"), QStringLiteral("true"))
                << HttpPart(QStringLiteral("atl_token"), GetSecretToken());
    HttpPart file;
    file.disposition = QStringLiteral("Content-Disposition: form-data; name=\"tempFilename\"; filename=\"%1\"")
                           .arg(QFileInfo(archivePath).fileName());
    file.contentType = QStringLiteral("Content-Type: application/octet-stream");
    file.data = content;
    multi.parts << file;

    // WriteToRequest replaces the empty body and also sets the multipart headers.
    HttpRequest request = HttpHandler::CreateRequestPost(JiraAttachFileUrl(), QByteArray());
    multi.WriteToRequest(request);
    QString text;
    int code = 0;
    http.ProcessRequest(request, text, code);
    if (code != 0)
        return QString();

    // The answer carries {"id":"..."} inside a textarea element.
    const qsizetype area = text.indexOf(QLatin1String("<textarea>"));
    if (area < 0)
        return QString();
    const QLatin1String marker("{\"id\":\"");
    const qsizetype at = text.indexOf(marker, area);
    if (at < 0)
        return QString();
    const qsizetype start = at + marker.size();
    const qsizetype end = text.indexOf(QLatin1Char('"'), start);
    if (end < 0)
        return QString();
    return text.mid(start, end - start);
}

bool JiraSender::CreateIssue(const QString &attachmentId, const QString &message)
{
    HttpMultiPart multi;
    // The form points to the uploaded attachment by its id in filetoconvert and uses the header's
    // url as the summary. Success, as in login, is judged by the code alone.
    multi.parts << HttpPart(QStringLiteral("atl_token"), GetSecretToken())
                << HttpPart(QStringLiteral("pid"), JiraProjectId())
                << HttpPart(QStringLiteral("issuetype"), QStringLiteral("1"))
                << HttpPart(QStringLiteral("summary"), header->url)
                << HttpPart(QStringLiteral("priority"), QStringLiteral("3"))
                << HttpPart(QStringLiteral("filetoconvert"), attachmentId)
                << HttpPart(QStringLiteral("environment"), QString())
                << HttpPart(QStringLiteral("description"), message)
                << HttpPart(QStringLiteral("timetracking"), QString())
                << HttpPart(QStringLiteral("isCreateIssue"), QStringLiteral("true"))
                << HttpPart(QStringLiteral("hasWorkStarted"), QStringLiteral("false"))
                << HttpPart(QStringLiteral("customfield_10011"), QStringLiteral("-1"))
                << HttpPart(QStringLiteral("customfield_10012"), QStringLiteral("-1"))
                << HttpPart(QStringLiteral("Create"), QStringLiteral("Create"));
    HttpRequest request = HttpHandler::CreateRequestPost(JiraCreateIssueDetailUrl(), QByteArray());
    multi.WriteToRequest(request);
    QString text;
    int code = 0;
    http.ProcessRequest(request, text, code);
    return code == 0;
}
