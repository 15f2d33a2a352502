/*
 * Tests JiraSender filing a crash report with s_fake as the tracker. One successful try makes five
 * requests: GET the login page, POST the login form, GET the dashboard, POST the archive as
 * multipart, and POST the create form carrying the id read from the upload answer. SetUp writes a
 * private archive and points the CrashHeader at it, and Sender builds settings for one listener
 * with the server's CA file. Tests check what Generate returns, the reporter lines captured from
 * stderr and the recorded requests. A failing step ends the try, and a refused address or
 * certificate sends nothing.
 */
#include "crashreporter/JiraSender.h"

#include "crashreporter/CrashHeader.h"

#include "ReporterTestSupport.h"
#include "QuillonTestPaths.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace reporter_test;

namespace {

// Expected subject and url of the test header, and the summary sent in the create form.
const char kSummary[] = "Error Report from Tolvane Quillon 1.0.17 (MAC version)";

class JiraSenderTest : public TrackerFakeTest
{
protected:
    void SetUp() override
    {
        TrackerFakeTest::SetUp();
        // A failing ASSERT in the base SetUp only returns from it, so this stops the rest of the
        // setup.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_root.isValid());
        // GenerateForTest returns a new header owned here; its zipName points under the system
        // temp folder and is replaced below.
        m_header.reset(CrashHeader::GenerateForTest());
        // The archive goes in m_root/temp so each test has its own copy; an empty path means it
        // could not be written.
        m_header->zipName = WritePrivateArchive(m_root.filePath(QStringLiteral("temp")), ArchiveBytes());
        ASSERT_FALSE(m_header->zipName.isEmpty());
    }

    // A sender for the fake's listener, trusting the fake's CA.
    std::unique_ptr<JiraSender> Sender(const QString &listener = QStringLiteral("https"), int limitMs = 15000)
    {
        // SettingsFor gives settings for this base with the test login; the CA file lets the
        // sender trust the server.
        ReporterSettings settings = SettingsFor(s_fake->base(listener));
        settings.caFile = s_fake->caFile();
        return std::make_unique<JiraSender>(m_header.get(), settings, limitMs);
    }

    // The exact multipart upload: the projectId, create and atl_token fields, then the archive as
    // crashreport.zip. The token is written raw, so an empty one leaves an empty line.
    static QByteArray UploadBody(const QByteArray &token)
    {
        return "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\nContent-Disposition: form-data; name=\"projectId\"\r\n\r\n10060\r\n"
               "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\nContent-Disposition: form-data; name=\"create\"\r\n\r\ntrue\r\n"
               "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\nContent-Disposition: form-data; name=\"atl_token\"\r\n\r\n"
               + token
               + "\r\n----MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
                 "Content-Disposition: form-data; name=\"tempFilename\"; filename=\"crashreport.zip\"\r\n"
                 "Content-Type: application/octet-stream\r\n\r\n"
               + ArchiveBytes() + "\r\n----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n";
    }

    // The create form in the field order the sender must use; id is read from the upload answer
    // and message is the text given to Generate.
    static QByteArray CreateBody(const QByteArray &token, const QByteArray &id, const QByteArray &message)
    {
        return FormBody({{"atl_token", token},
                         {"pid", "10060"},
                         {"issuetype", "1"},
                         {"summary", kSummary},
                         {"priority", "3"},
                         {"filetoconvert", id},
                         {"environment", ""},
                         {"description", message},
                         {"timetracking", ""},
                         {"isCreateIssue", "true"},
                         {"hasWorkStarted", "false"},
                         {"customfield_10011", "-1"},
                         {"customfield_10012", "-1"},
                         {"Create", "Create"}});
    }

    // Holds each test's files and is removed with the fixture.
    QTemporaryDir m_root;
    // Used by Sender, so its zipName decides which file is uploaded.
    std::unique_ptr<CrashHeader> m_header;
};

TEST_F(JiraSenderTest, HeaderHoldsTheFixedValuesAndThePrivateArchivePath)
{
    // GenerateForTest prints "---- " and the archive path to stderr; the capture checks that this
    // is its only line.
    StderrCapture err;
    std::unique_ptr<CrashHeader> header(CrashHeader::GenerateForTest());
    const QString zip = QDir::tempPath() + QStringLiteral("/temp/crashreport.zip");
    EXPECT_EQ(header->applicationName, "TestCrash");
    EXPECT_EQ(header->applicationVersion, "1.0.17");
    EXPECT_EQ(header->imageName, "---");
    EXPECT_EQ(header->subject, kSummary);
    EXPECT_EQ(header->url, kSummary);
    EXPECT_EQ(header->zipName, zip);
    EXPECT_TRUE(header->values.empty());
    EXPECT_EQ(err.reporterLines(), QStringList{QStringLiteral("---- ") + zip});
}

TEST_F(JiraSenderTest, OneTrySendsTheFormsAsABrowserWould)
{
    ASSERT_TRUE(s_fake->load(SuccessRoutes()));
    auto sender = Sender();
    // A CRLF, a bare LF and UTF-8 bytes must all reach the description field unchanged.
    const QByteArray message("MAIL: a@b.c.\r\nMESSAGE: it froze\nthen \xc3\xa9 crashed");
    StderrCapture err;
    EXPECT_TRUE(sender->Generate(QString::fromUtf8(message)));
    const QByteArray errText = err.text();
    // The password must never be printed, even on success.
    EXPECT_FALSE(HoldsPassword(errText));
    // The id 10100 read from the upload answer is printed with the sending line.
    EXPECT_TRUE(errText.contains("--- sending zip 10100\n"));

    const QList<RecordedRequest> seen = s_fake->requests();
    ASSERT_EQ(seen.size(), 5);
    const QString ua = QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; en)");

    EXPECT_EQ(seen[0].method + ' ' + seen[0].target, QStringLiteral("GET /login.jsp"));
    EXPECT_EQ(seen[0].header(QStringLiteral("Referer")), kLoginPath);
    EXPECT_EQ(seen[0].header(QStringLiteral("User-Agent")), ua);
    // A new sender starts with no cookies.
    EXPECT_TRUE(seen[0].header(QStringLiteral("Cookie")).isNull());

    EXPECT_EQ(seen[1].method + ' ' + seen[1].target, QStringLiteral("POST /login.jsp"));
    EXPECT_EQ(seen[1].header(QStringLiteral("Referer")), kLoginPath);
    EXPECT_EQ(seen[1].header(QStringLiteral("Content-Type")), "application/x-www-form-urlencoded");
    // Login and password are percent-encoded, while os_destination is sent as is.
    EXPECT_EQ(seen[1].body, "os_username=reporter%20bot&os_password=p%40ss%20w0rd%26%3DFixture"
                            "&os_destination=/secure/CreateIssue.jspa?pid=10060&issuetype=1");

    EXPECT_EQ(seen[2].method + ' ' + seen[2].target, QStringLiteral("GET /secure/Dashboard.jspa"));

    EXPECT_EQ(seen[3].method + ' ' + seen[3].target, QStringLiteral("POST ") + kAttachPath);
    EXPECT_EQ(seen[3].header(QStringLiteral("Content-Type")), "multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY");
    EXPECT_EQ(seen[3].body, UploadBody("TOKEN-1"));
    EXPECT_EQ(seen[3].header(QStringLiteral("Content-Length")).toInt(), seen[3].body.size());
    // Upload and create requests carry no Referer.
    EXPECT_TRUE(seen[3].header(QStringLiteral("Referer")).isNull());

    EXPECT_EQ(seen[4].method + ' ' + seen[4].target, QStringLiteral("POST ") + kCreatePath);
    EXPECT_EQ(seen[4].body, CreateBody("TOKEN-1", "10100", message));
    EXPECT_TRUE(seen[4].header(QStringLiteral("Referer")).isNull());

    // From the login form on, each request carries the cookies set earlier in the try; the token
    // cookie's value TOKEN-1 is also the atl_token sent in both forms.
    for (int i = 1; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].listener, "https");
        EXPECT_TRUE(seen[i].header(QStringLiteral("Cookie")).contains(QStringLiteral("atlassian.xsrf.token=TOKEN-1")));
        EXPECT_TRUE(seen[i].header(QStringLiteral("Cookie")).contains(QStringLiteral("JSESSIONID=S1")));
    }
    // The archive is neither deleted nor changed.
    QFile archive(m_header->zipName);
    // Sending must leave the archive in place with its bytes unchanged.
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    EXPECT_EQ(archive.readAll(), ArchiveBytes());
}

TEST_F(JiraSenderTest, EachFailingStepEndsTheTryWithItsLines)
{
    struct Case
    {
        const char *name;
        QString route;
        QList<FakeAnswer> answers;
        bool filed;
        // A count of -1 means any number of requests, as long as each is the login page GET.
        int requests;
        QStringList lines;
    };
    const QString login = QStringLiteral("GET ") + kLoginPath;
    const QString loginPost = QStringLiteral("POST ") + kLoginPath;
    const QString attach = QStringLiteral("POST ") + kAttachPath;
    const QString create = QStringLiteral("POST ") + kCreatePath;
    const QStringList notLogin{QStringLiteral("--- not login")};
    // An empty id gives "--- sending zip " with nothing after it, then "--- not send zip".
    const QStringList notSent{QStringLiteral("--- sending zip "), QStringLiteral("--- not send zip")};
    const Case cases[] = {
        {"login page fails", login, {FakeAnswer::Status(500, "down")}, false, 1, notLogin},
        // The toolkit sends the GET again on a reset connection: -1, only login pages.
        {"login page reset", login, {FakeAnswer::Action(QStringLiteral("reset"))}, false, -1, notLogin},
        {"login refused", loginPost, {FakeAnswer::Status(403)}, false, 2, notLogin},
        {"upload fails", attach, {FakeAnswer::Status(500, kUploadAnswer)}, false, 4, notSent},
        {"upload silent", attach, {FakeAnswer::Action(QStringLiteral("silence"))}, false, 4, notSent},
        {"no textarea", attach, {FakeAnswer::Ok("{\"id\":\"10100\"}")}, false, 4, notSent},
        {"marker only before the textarea", attach, {FakeAnswer::Ok("{\"id\":\"10100\"}<textarea>none</textarea>")}, false, 4, notSent},
        {"id without its closing quote", attach, {FakeAnswer::Ok("<textarea>{\"id\":\"10100")}, false, 4, notSent},
        {"id cut at an escaped quote", attach, {FakeAnswer::Ok("<textarea>{\"id\":\"ab\\\"cd\"}</textarea>")}, true, 5,
         {QStringLiteral("--- sending zip ab\\")}},
        {"create fails", create, {FakeAnswer::Status(500)}, false, 5,
         {QStringLiteral("--- sending zip 10100"), QStringLiteral("--- not create issue")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes the answers of one route of SuccessRoutes.
        ASSERT_TRUE(s_fake->load(With(SuccessRoutes(), c.route, c.answers)));
        // A 1500 ms limit makes the "upload silent" case end quickly.
        auto sender = Sender(QStringLiteral("https"), 1500);
        StderrCapture err;
        EXPECT_EQ(sender->Generate(QStringLiteral("MAIL: .\r\nMESSAGE: ")), c.filed);
        EXPECT_EQ(err.reporterLines(), c.lines);
        const QList<RecordedRequest> seen = s_fake->requests();
        if (c.requests >= 0) {
            EXPECT_EQ(seen.size(), c.requests);
        } else {
            EXPECT_FALSE(seen.isEmpty());
            for (const RecordedRequest &r : seen)
                EXPECT_EQ(r.method + ' ' + r.target, login);
        }
        // Only when all five requests were made does seen[4] exist to hold the create form.
        if (c.filed && seen.size() == 5) {
            EXPECT_TRUE(seen[4].body.contains("name=\"filetoconvert\"\r\n\r\nab\\\r\n"));
        }
    }
}

TEST_F(JiraSenderTest, OnlyAPrivateRegularArchiveIsSent)
{
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    // A private archive outside the case folder, used as a link target.
    const QString real = WritePrivateArchive(other.filePath(QStringLiteral("real")), ArchiveBytes());
    struct Case
    {
        const char *name;
        std::function<QString()> prepare; // answers the path to send
    };
    const QString folder = m_root.filePath(QStringLiteral("cases"));
    // Each case answers a path the sender must refuse: a missing file, a link to a private
    // archive, a file in a folder others can read, a path through a linked folder, a FIFO, or a
    // file given to another owner.
    const Case cases[] = {
        {"missing", [&] { return WritePrivateArchive(folder, "x"), folder + QStringLiteral("/absent.zip"); }},
        {"a link to a private archive", [&] {
             const QString link = WritePrivateArchive(folder, "x") + QStringLiteral(".link");
             QFile::remove(link);
             QFile::link(real, link);
             return link;
         }},
        {"in a folder others can read", [&] {
             const QString path = WritePrivateArchive(folder, ArchiveBytes());
             ::chmod(QFile::encodeName(folder).constData(), 0755);
             return path;
         }},
        {"in a linked folder", [&] {
             const QString link = m_root.filePath(QStringLiteral("linked"));
             QFile::remove(link);
             QFile::link(other.filePath(QStringLiteral("real")), link);
             return link + QStringLiteral("/crashreport.zip");
         }},
        {"not a regular file", [&] {
             WritePrivateArchive(folder, "x");
             const QString path = folder + QStringLiteral("/pipe.zip");
             ::mkfifo(QFile::encodeName(path).constData(), 0600);
             return path;
         }},
        {"owned by someone else", [&]() -> QString {
             const QString path = WritePrivateArchive(folder, ArchiveBytes());
             // Giving a file to another owner needs root, so the case is skipped otherwise.
             if (::geteuid() != 0)
                 return QString(); // only root can give a file away
             return ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0 ? path : QString();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no folder, so one case's changes, such as mode 0755, don't reach
        // the next.
        QDir(folder).removeRecursively();
        const QString path = c.prepare();
        // An empty path marks a case that cannot be set up here.
        if (path.isEmpty())
            continue;
        m_header->zipName = path;
        ASSERT_TRUE(s_fake->load(SuccessRoutes()));
        auto sender = Sender();
        StderrCapture err;
        EXPECT_FALSE(sender->Generate(QString()));
        // The sending line has an empty id, since nothing was uploaded.
        EXPECT_EQ(err.reporterLines(), (QStringList{QStringLiteral("--- sending zip "), QStringLiteral("--- not send zip")}));
        // Logged in, but no upload.
        const QList<RecordedRequest> seen = s_fake->requests();
        // Login page, login form and dashboard, then the try stops before the upload.
        EXPECT_EQ(seen.size(), 3);
        for (const RecordedRequest &r : seen)
            EXPECT_NE(r.target, kAttachPath);
    }
}

TEST_F(JiraSenderTest, CookiesAndTheTokenCarryOverToTheNextTry)
{
    // The create form fails once, then succeeds on the second try.
    ASSERT_TRUE(s_fake->load(With(SuccessRoutes(), QStringLiteral("POST ") + kCreatePath,
                                  {FakeAnswer::Status(500), FakeAnswer::Ok("created")})));
    auto sender = Sender();
    EXPECT_FALSE(sender->Generate(QStringLiteral("m")));
    // The token read in the first try stays on the sender after that try fails.
    EXPECT_EQ(sender->GetSecretToken(), "TOKEN-1");
    EXPECT_TRUE(sender->Generate(QStringLiteral("m")));

    const QList<RecordedRequest> seen = s_fake->requests();
    // Two full tries of five requests each.
    ASSERT_EQ(seen.size(), 10);
    // The second try's login page goes with the first try's cookies.
    EXPECT_EQ(seen[5].target, kLoginPath);
    EXPECT_TRUE(seen[5].header(QStringLiteral("Cookie")).contains(QStringLiteral("atlassian.xsrf.token=TOKEN-1")));
    EXPECT_TRUE(seen[5].header(QStringLiteral("Cookie")).contains(QStringLiteral("JSESSIONID=S1")));
}

TEST_F(JiraSenderTest, WithoutTheTokenCookieTheFormsSendAnEmptyToken)
{
    // The login page answers without setting cookies, so no token cookie exists.
    Routes routes = With(SuccessRoutes(), QStringLiteral("GET ") + kLoginPath, {FakeAnswer::Ok("login")});
    ASSERT_TRUE(s_fake->load(routes));
    auto sender = Sender();
    // Before any try there is no token.
    EXPECT_EQ(sender->GetSecretToken(), QString());
    EXPECT_TRUE(sender->Generate(QStringLiteral("MAIL: .\r\nMESSAGE: ")));
    const QList<RecordedRequest> seen = s_fake->requests();
    ASSERT_EQ(seen.size(), 5);
    // The forms still go out, with an empty atl_token.
    EXPECT_EQ(seen[3].body, UploadBody(""));
    EXPECT_EQ(seen[4].body, CreateBody("", "10100", "MAIL: .\r\nMESSAGE: "));
}

TEST_F(JiraSenderTest, TrackerAddressesAreHttpsOrLocalHttp)
{
    struct Case
    {
        const char *name;
        QString host;
        QString loginUrl; // empty: refused
    };
    const Case cases[] = {
        {"bare host gets https", QStringLiteral("tracker.example"), QStringLiteral("https://tracker.example/login.jsp")},
        {"host with port", QStringLiteral("tracker.example:8443"), QStringLiteral("https://tracker.example:8443/login.jsp")},
        {"https kept", QStringLiteral("https://tracker.example"), QStringLiteral("https://tracker.example/login.jsp")},
        {"http to loopback", QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("http://127.0.0.1:8080/login.jsp")},
        {"http to localhost", QStringLiteral("http://localhost"), QStringLiteral("http://localhost/login.jsp")},
        {"http to IPv6 loopback", QStringLiteral("http://[::1]:81"), QStringLiteral("http://[::1]:81/login.jsp")},
        {"http to another host", QStringLiteral("http://tracker.example"), QString()},
        {"http to a look-alike", QStringLiteral("http://127.0.0.1.example"), QString()},
        {"another scheme", QStringLiteral("ftp://127.0.0.1"), QString()},
        {"empty", QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JiraSender sender(m_header.get(), SettingsFor(c.host));
        // The server URL is kept exactly as configured, even when refused.
        EXPECT_EQ(sender.JiraServerUrl(), c.host);
        EXPECT_EQ(sender.JiraLoginUrl().toString(), c.loginUrl);
    }
}

TEST_F(JiraSenderTest, RefusedTrackersGetNoRequestAndNoPassword)
{
    struct Case
    {
        const char *name;
        ReporterSettings settings;
    };
    // The CA file is named, yet the "untrusted" listener still fails the certificate check.
    ReporterSettings untrusted = SettingsFor(s_fake->base(QStringLiteral("untrusted")));
    untrusted.caFile = s_fake->caFile();
    const Case cases[] = {
        {"empty settings", ReporterSettings()},
        {"plain http to another host", SettingsFor(QStringLiteral("http://tracker.invalid"))},
        {"untrusted certificate", untrusted},
        {"CA not named", SettingsFor(s_fake->base(QStringLiteral("https")))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_fake->load(SuccessRoutes()));
        JiraSender sender(m_header.get(), c.settings);
        StderrCapture err;
        EXPECT_FALSE(sender.Generate(QStringLiteral("m")));
        const QByteArray text = err.text();
        EXPECT_TRUE(text.contains("--- not login\n"));
        EXPECT_FALSE(HoldsPassword(text));
        // A refused address sends nothing, and a failed certificate check ends before any request
        // reaches s_fake, so its record stays empty.
        EXPECT_TRUE(s_fake->requests().isEmpty());
    }
}

TEST_F(JiraSenderTest, PlainHttpToThisMachineFilesTheReport)
{
    ASSERT_TRUE(s_fake->load(SuccessRoutes()));
    // Plain http to this machine is accepted and the try completes.
    auto sender = Sender(QStringLiteral("http"));
    EXPECT_TRUE(sender->Generate(QStringLiteral("m")));
    const QList<RecordedRequest> seen = s_fake->requests();
    ASSERT_EQ(seen.size(), 5);
    EXPECT_EQ(seen[4].listener, "http");
}

TEST_F(JiraSenderTest, SettingsComeFromTheResourcesFolder)
{
    QTemporaryDir resources;
    ASSERT_TRUE(resources.isValid());
    // Saved so the tests after this one see the variable as before.
    const QByteArray saved = qgetenv("QUILLON_RESOURCES_DIR");
    // A JiraSender built without settings reads crashreporter.xml from this folder, as the two
    // blocks below show.
    qputenv("QUILLON_RESOURCES_DIR", resources.path().toLocal8Bit());

    // As shipped: empty, so the login fails without a request.
    QFile::copy((QuillonTestSourceDir() + QStringLiteral("/resources/crashreporter.xml")),
                resources.filePath(QStringLiteral("crashreporter.xml")));
    ASSERT_TRUE(s_fake->load(SuccessRoutes()));
    {
        // No settings are given, so they are read from the resources folder.
        JiraSender sender(m_header.get());
        StderrCapture err;
        EXPECT_FALSE(sender.Generate(QStringLiteral("m")));
        EXPECT_EQ(err.reporterLines().last(), "--- not login");
    }
    EXPECT_TRUE(s_fake->requests().isEmpty());

    // Filled in, with the CA named relative to the folder.
    QFile::copy(s_fake->caFile(), resources.filePath(QStringLiteral("tracker-ca.pem")));
    // The CA file is named relative to the folder and must be found there.
    ASSERT_TRUE(WriteSettingsFile(resources.path(), SettingsFor(s_fake->base()), QStringLiteral("tracker-ca.pem")));
    {
        JiraSender sender(m_header.get());
        EXPECT_EQ(sender.JiraUserLogin(), kLogin);
        EXPECT_EQ(sender.JiraUserPassword(), kPassword);
        EXPECT_TRUE(sender.Generate(QStringLiteral("m")));
    }
    EXPECT_EQ(s_fake->requests().size(), 5);
    // Restored, and unset when it was empty before, so it is not left set to an empty value.
    qputenv("QUILLON_RESOURCES_DIR", saved);
    if (saved.isEmpty())
        qunsetenv("QUILLON_RESOURCES_DIR");
}

} // namespace
