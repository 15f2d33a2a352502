#pragma once
// What the submission and dialog tests share: the tracker's routes for a
// successful try, settings pointing at the fake, a private archive folder,
// and the reporter's lines on standard error.

#include "TrackerFake.h"

#include "crashreporter/ReporterSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reporter_test {

const char kLoginPath[] = "/login.jsp";
const char kAttachPath[] = "/secure/AttachTemporaryFile.jspa";
const char kCreatePath[] = "/secure/CreateIssueDetails.jspa";
const char kLogin[] = "reporter bot";
const char kPassword[] = "p@ss w0rd&=Fixture";
const char kUploadAnswer[] = "<html><body><textarea>{\"id\":\"10100\",\"name\":\"crashreport.zip\"}</textarea></body></html>";

inline std::string B64(const QByteArray &text)
{
    return text.toBase64().toStdString();
}

using Routes = QList<QPair<QString, QList<FakeAnswer>>>;

// Login sets the session and XSRF cookies and redirects; upload answers id
// 10100; create answers 200.
inline Routes SuccessRoutes()
{
    return {
        {QStringLiteral("GET ") + kLoginPath,
         {FakeAnswer::Ok("<form>login</form>")
              .with(QStringLiteral("Set-Cookie"), QStringLiteral("atlassian.xsrf.token=TOKEN-1; Path=/"))
              .with(QStringLiteral("Set-Cookie"), QStringLiteral("JSESSIONID=S1; Path=/"))}},
        {QStringLiteral("POST ") + kLoginPath,
         {FakeAnswer::Status(302).with(QStringLiteral("Location"), QStringLiteral("/secure/Dashboard.jspa"))}},
        {QStringLiteral("GET /secure/Dashboard.jspa"), {FakeAnswer::Ok("dashboard")}},
        {QStringLiteral("POST ") + kAttachPath, {FakeAnswer::Ok(kUploadAnswer)}},
        {QStringLiteral("POST ") + kCreatePath, {FakeAnswer::Ok("created")}},
    };
}

// routes with the answers of one key replaced.
inline Routes With(Routes routes, const QString &key, const QList<FakeAnswer> &answers)
{
    for (auto &route : routes) {
        if (route.first == key) {
            route.second = answers;
            return routes;
        }
    }
    routes.append({key, answers});
    return routes;
}

inline ReporterSettings SettingsFor(const QString &base)
{
    ReporterSettings s;
    s.server = B64(base.toLatin1());
    s.login = B64(kLogin);
    s.password = B64(kPassword);
    s.loginPath = B64(kLoginPath);
    s.createIssuePath = B64(kCreatePath);
    s.attachFilePath = B64(kAttachPath);
    return s;
}

// The settings file as a deployment writes it.
inline bool WriteSettingsFile(const QString &folder, const ReporterSettings &s, const QString &caFile)
{
    QFile file(folder + QStringLiteral("/crashreporter.xml"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<crashreporter>\n"
                                       "  <server>%1</server>\n  <user_name>%2</user_name>\n"
                                       "  <password>%3</password>\n  <login_path>%4</login_path>\n"
                                       "  <create_issue_path>%5</create_issue_path>\n"
                                       "  <attach_file_path>%6</attach_file_path>\n  <ca_file>%7</ca_file>\n"
                                       "</crashreporter>\n")
                            .arg(QString::fromStdString(s.server), QString::fromStdString(s.login),
                                 QString::fromStdString(s.password), QString::fromStdString(s.loginPath),
                                 QString::fromStdString(s.createIssuePath), QString::fromStdString(s.attachFilePath),
                                 caFile);
    return file.write(xml.toUtf8()) > 0;
}

// Bytes of a sample archive: not text, with NUL, CR LF and boundary-like runs.
inline QByteArray ArchiveBytes()
{
    QByteArray bytes("PK\x03\x04", 4);
    bytes += QByteArray("\x00\r\n----MULTI\xff\x80", 13);
    for (int i = 0; i < 300; ++i)
        bytes += char(i * 7);
    return bytes;
}

// folder (created 0700) + "/crashreport.zip" holding bytes.
inline QString WritePrivateArchive(const QString &folder, const QByteArray &bytes)
{
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QString path = folder + QStringLiteral("/crashreport.zip");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Standard error of this process into a file while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    ~StderrCapture() { stop(); }

    // Everything written so far; capturing ends.
    QByteArray text()
    {
        stop();
        QFile in(m_file.fileName());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // The reporter's own lines ("---" ...), without line ends.
    QStringList reporterLines()
    {
        QStringList lines;
        for (const QByteArray &line : text().split('\n')) {
            if (line.startsWith("---"))
                lines << QString::fromLocal8Bit(line);
        }
        return lines;
    }

private:
    void stop()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

// The password in every form it could leak in.
inline bool HoldsPassword(const QByteArray &text)
{
    const QByteArray password(kPassword);
    return text.contains(password) || text.contains(QUrl::toPercentEncoding(QString::fromUtf8(password)))
           || text.contains(password.toBase64());
}

// A multipart body as the tracker receives it, from (name, value) fields.
inline QByteArray FormBody(const QList<QPair<QByteArray, QByteArray>> &fields)
{
    QByteArray body;
    for (const auto &f : fields)
        body += "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\nContent-Disposition: form-data; name=\"" + f.first
                + "\"\r\n\r\n" + f.second + "\r\n";
    return body + "----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n";
}

} // namespace reporter_test
