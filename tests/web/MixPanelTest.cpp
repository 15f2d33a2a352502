/*
 * Tests the analytics event sender against the local fake web service. SetUp points the analytics
 * server setting at the fake and gives /track/ the answer "1". Each event is sent through the
 * MixPanel singleton. SendAndRead then waits for the new GET and turns its Base64 data parameter
 * back into the JSON document. Keys reads property names from the raw text, because their written
 * order is checked, while Properties parses the same bytes for values. TearDown clears the static
 * device lister and stops running requests, so no test leaves either behind for the next one.
 */
#include "web/MixPanel.h"

#include "UpdateTestSupport.h"
#include "WebTestSupport.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "web/MixpanelRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QUrlQuery>

#include <sys/utsname.h>

namespace {

using webfake::Answer;

class MixPanelTest : public WebServiceTest
{
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        // When the base fixture failed fatally, nothing below runs, so the settings and routes are
        // only touched on a prepared service.
        if (HasFatalFailure())
            return;
        global()->Set(settings::gkey::AnalyticsServer, s_service->base());
        ASSERT_TRUE(s_service->load({{"/track/", {Answer::Ok("1")}}}));
        // An empty lister makes the device list come out as the single entry "None", which the
        // per-level test expects.
        MixPanel::SetCaptureDeviceLister({});
    }
    void TearDown() override
    {
        // The lister is static and outlives the fixture, so it is cleared here as well as in
        // SetUp.
        MixPanel::SetCaptureDeviceLister({});
        // Requests still running would otherwise reach the fake service while the next test is
        // counting its requests.
        MixPanel::StopRequests(5000);
        WebServiceTest::TearDown();
    }

    // Sends one event and reads back the document the service received.
    QByteArray SendAndRead(const QString &name, int level, QString *rawQuery = nullptr)
    {
        // The fake keeps every earlier request, so the count taken before sending is what lets the
        // wait recognise only this event's request.
        const int before = int(s_service->requests().size());
        MixPanel::Instance()->DoMixpanelEvent(name, level);
        QList<webfake::Request> requests;
        // EXPECT and not ASSERT, because gtest's fatal assertions only compile in functions
        // returning void; a missing request instead yields an empty document below.
        EXPECT_TRUE(WaitFor([&] {
            requests = s_service->requests();
            return requests.size() > before;
        }));
        if (requests.size() <= before)
            return QByteArray();
        const webfake::Request &r = requests.back();
        EXPECT_EQ(r.method, QStringLiteral("GET"));
        // section with index 1 keeps everything after the first '?', for example "data=…&ip=1".
        const QString query = r.target.section(QLatin1Char('?'), 1);
        if (rawQuery)
            *rawQuery = query;
        // The data parameter must come first and "ip=1" last, so the exact layout of the query is
        // part of what is checked.
        EXPECT_TRUE(r.target.startsWith(QLatin1String("/track/?data="))) << r.target.toStdString();
        EXPECT_TRUE(query.endsWith(QLatin1String("&ip=1")));
        // FullyDecoded undoes percent-escaping, so an escaped "%2B" is a "+" again before Base64
        // decoding.
        const QString data = QUrlQuery(query).queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded);
        return QByteArray::fromBase64(data.toLatin1());
    }

    static QStringList Keys(const QByteArray &document)
    {
        // The names in the order written (a JSON object does not keep it).
        QStringList keys;
        // Only names of letters and underscores that are followed by a colon and one space match,
        // which is how the sender writes its keys.
        static const QRegularExpression key(QStringLiteral("\"([A-Za-z_]+)\": "));
        // Text before the first "\"properties\": " is dropped, so the "event" key never appears in
        // the list; for "{ \"event\": \"x\", \"properties\": { \"token\": \"t\" } }" the result is
        // ["token"].
        const QString properties = QString::fromUtf8(document).section(QStringLiteral("\"properties\": "), 1);
        for (auto it = key.globalMatch(properties); it.hasNext();)
            keys << it.next().captured(1);
        return keys;
    }

    static QJsonObject Properties(const QByteArray &document)
    {
        QJsonParseError error{};
        const QJsonDocument json = QJsonDocument::fromJson(document, &error);
        // A parse failure prints the raw document; the properties value is then an empty object.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << document.toStdString();
        return json.object().value(QStringLiteral("properties")).toObject();
    }

    UpdateTestRoot root; // answers the capture resolution
};

TEST_F(MixPanelTest, EachLevelSendsItsPropertiesInOrder)
{
    // The groups are cumulative: level 1 sends seven properties, level 2 adds three and level 3
    // adds four, for fourteen.
    const QStringList first{"token", "app_name", "Version", "OS", "OSVersion", "HWModel", "SystemVersion"};
    const QStringList second = first + QStringList{"CaptureDevices", "Memory", "account_id"};
    const QStringList third =
        second + QStringList{"CaptureResolution", "StreamingQuality", "SelectedCaptureDevice", "RecordingLocally"};
    struct Case
    {
        int level;
        QStringList keys;
    };
    // Levels of zero or below send no properties at all, and level 4 sends exactly the level-3
    // set.
    const Case cases[] = {{-1, {}}, {0, {}}, {1, first}, {2, second}, {3, third}, {4, third}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        const QByteArray document = SendAndRead(QStringLiteral("Quillon Opened"), c.level);
        EXPECT_EQ(Keys(document), c.keys);
        const QJsonObject properties = Properties(document);
        // The event name is written at every level, including those with no properties.
        EXPECT_EQ(QJsonDocument::fromJson(document).object().value(QStringLiteral("event")).toString(),
                  QStringLiteral("Quillon Opened"));
        if (c.level <= 0) {
            // The exact text of an empty properties object, with two spaces between the braces, is
            // checked, not just its parsed form.
            EXPECT_TRUE(document.endsWith("\"properties\": {  } }")) << document.toStdString();
        }
        if (c.level >= 1) {
            EXPECT_EQ(properties.value("token").toString(), QStringLiteral("c0e9a2b7f3d18e6a94b0c7d2e5f81a3c"));
            EXPECT_EQ(properties.value("app_name").toString(), QStringLiteral("Quillon"));
            EXPECT_EQ(properties.value("Version").toString(), QStringLiteral("1.0.25"));
        }
        if (c.level >= 2) {
            EXPECT_EQ(properties.value("CaptureDevices").toArray(), QJsonArray{QStringLiteral("None")});
        }
        if (c.level >= 3) {
            // The resolution comes from the fixture's UpdateTestRoot, whose answerer fills 1280 by
            // 720 into the resolution query.
            EXPECT_EQ(properties.value("CaptureResolution").toString(), QStringLiteral("1280x720"));
            // With no devices listed, no id can match the selected one, so the selection reads
            // "None".
            EXPECT_EQ(properties.value("SelectedCaptureDevice").toString(), QStringLiteral("None"));
        }
    }
}

TEST_F(MixPanelTest, NamesAndValuesReachTheServiceIntact)
{
    // The names carry a double quote, a tab and CR LF, backslashes, only spaces, and a non-ASCII
    // letter, each checked after the round trip.
    MixPanel::SetCaptureDeviceLister([] {
        return std::vector<MixPanel::CaptureDevice>{
            {QStringLiteral("Cam \"Pro\""), QStringLiteral("id0")},
            {QStringLiteral("tab\there\r\nand  more"), QStringLiteral("id1")},
            {QStringLiteral("C:\\cams\\front"), QStringLiteral("id2")},
            {QStringLiteral("   "), QStringLiteral("id3")},
            {QStringLiteral("Kamera Ä"), QStringLiteral("id4")},
        };
    });
    struct Case
    {
        const char *selected;
        const char *expected;
    };
    // Double quotes become single quotes. Each run of whitespace becomes one space, so
    // "tab\there\r\nand  more" gives "tab here and more", and an all-space name becomes empty.
    // Backslashes and non-ASCII letters are kept. Ids match case-sensitively, so "ID4" selects
    // nothing and gives "None".
    const Case cases[] = {
        {"id0", "Cam 'Pro'"}, {"id1", "tab here and more"}, {"id2", "C:\\cams\\front"},
        {"id3", ""},          {"id4", "Kamera Ä"},          {"ID4", "None"},
    };
    // Unlike device names, the event name must arrive unchanged, so its quotes, backslash and
    // trailing tab are JSON-escaped rather than cleaned.
    const QString event = QStringLiteral("Quillon \"Start\" \\ Streaming\t");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selected);
        // The capture_device setting holds the id, not the name, of the chosen device.
        global()->Set(settings::gkey::capture_device, QString::fromUtf8(c.selected));
        const QByteArray document = SendAndRead(event, 3);
        QJsonParseError error{};
        const QJsonObject object = QJsonDocument::fromJson(document, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << document.toStdString();
        EXPECT_EQ(object.value("event").toString(), event);
        const QJsonObject properties = object.value("properties").toObject();
        EXPECT_EQ(properties.value("SelectedCaptureDevice").toString(), QString::fromUtf8(c.expected));
        EXPECT_EQ(properties.value("CaptureDevices").toArray(),
                  (QJsonArray{"Cam 'Pro'", "tab here and more", "C:\\cams\\front", "", QString::fromUtf8("Kamera Ä")}));
        // The array is written with no space after its commas, unlike the ": " that follows each
        // key.
        EXPECT_TRUE(document.contains("\"CaptureDevices\": [\"Cam 'Pro'\",\"tab here and more\","));
    }
}

TEST_F(MixPanelTest, StreamFactsFollowTheSettings)
{
    struct Case
    {
        settings::SettingsLevelType level;
        bool record;
        const char *quality;
        const char *recording;
    };
    // Medium and HD levels give an empty quality text; the savetofile setting alone decides "Yes"
    // or "No" for local recording.
    const Case cases[] = {
        {settings::SETTINGS_LEVEL_NORMAL, true, "Normal Quality", "Yes"},
        {settings::SETTINGS_LEVEL_MEDIUM, false, "", "No"},
        {settings::SETTINGS_LEVEL_HD, true, "", "Yes"},
        {settings::SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE, true, "High + Medium + Mobile", "Yes"},
        {settings::SETTINGS_LEVEL_GAME, false, "Optimized gaming mode", "No"},
        {settings::SETTINGS_LEVEL_CUSTOM, true, "Custom Quality", "Yes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quality);
        m_settings->SetCurrentSettingsLevel(c.level);
        global()->Set(settings::gkey::savetofile, c.record);
        global()->Set(settings::gkey::mixpanel_token, QStringLiteral("0123456789abcdef0123456789abcdef"));
        const QJsonObject properties = Properties(SendAndRead(QStringLiteral("Quillon Stop Streaming"), 3));
        EXPECT_EQ(properties.value("StreamingQuality").toString(), QString::fromUtf8(c.quality));
        EXPECT_EQ(properties.value("RecordingLocally").toString(), QString::fromUtf8(c.recording));
        EXPECT_EQ(properties.value("token").toString(), QStringLiteral("0123456789abcdef0123456789abcdef"))
            << "the project token is a setting";
    }
}

TEST_F(MixPanelTest, LinuxFactsAndTheAccount)
{
    APIModule *api = APIModule::getInstance();
    QString text;
    int code = 0;
    // Logging in through the API module gives the user an account id that the level-2 event must
    // carry.
    ASSERT_TRUE(api->Authenticate(QString(), QStringLiteral("Tolvane"), QStringLiteral("WinterCanalsGlowRed"), text, code));
    WebUser user;
    ASSERT_TRUE(api->GetUser(user));

    TestLogCapture log;
    const QJsonObject properties = Properties(SendAndRead(QStringLiteral("Quillon Closing"), 2));
    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(properties.value("OS").toString(), QStringLiteral("Linux"));
    // OSVersion joins the uname release and version fields with one space.
    EXPECT_EQ(properties.value("OSVersion").toString(),
              QString::fromLatin1(u.release) + QLatin1Char(' ') + QString::fromLatin1(u.version));
    // QSettings in INI format strips the quotes around VERSION_ID, so the expected value matches
    // what the sender extracts.
    const QString versionId = QSettings(QStringLiteral("/etc/os-release"), QSettings::IniFormat)
                                  .value(QStringLiteral("VERSION_ID")).toString();
    EXPECT_EQ(properties.value("SystemVersion").toString(), versionId);
    // The line logs the version and its length, so "12" would be logged as "12 2", and it must
    // appear exactly once.
    EXPECT_EQ(log.count(QStringLiteral("MAC Version: %1 %2").arg(versionId).arg(versionId.size())), 1);

    QFile meminfo(QStringLiteral("/proc/meminfo"));
    ASSERT_TRUE(meminfo.open(QIODevice::ReadOnly));
    // The first line of /proc/meminfo is MemTotal in kB; simplified collapses the padding, so the
    // second space-separated field is the number. 16384 kB must appear as a Memory of 16777216
    // bytes.
    const QByteArray total = meminfo.readLine().simplified(); // "MemTotal: N kB"
    EXPECT_EQ(properties.value("Memory").toString().toLongLong(), total.split(' ').at(1).toLongLong() * 1024);
    EXPECT_EQ(properties.value("account_id").toString(), QString::number(user.account_id));

    QFile model(QStringLiteral("/sys/class/dmi/id/product_name"));
    // When product_name cannot be opened, HWModel is expected to be empty.
    EXPECT_EQ(properties.value("HWModel").toString(),
              model.open(QIODevice::ReadOnly) ? QString::fromLatin1(model.readAll()).trimmed() : QString());
}

TEST_F(MixPanelTest, OsReleaseVersionIdIsReadWithoutQuotes)
{
    struct Case
    {
        const char *name;
        const char *content; // null: no file
        const char *expected;
    };
    // Double or single quotes are stripped, a last line without a newline is still read, and a
    // missing key or a missing file both give an empty string.
    const Case cases[] = {
        {"double quotes", "NAME=\"Debian\"\nVERSION_ID=\"12\"\n", "12"},
        {"single quotes", "VERSION_ID='22.04'\n", "22.04"},
        {"bare", "ID=arch\nVERSION_ID=20240101", "20240101"},
        {"missing", "NAME=Arch\n", ""},
        {"no file", nullptr, ""},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own file name in the temporary folder, so the "no file" case names a
        // path that was never written.
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        if (c.content) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        EXPECT_EQ(MixPanel::OsReleaseVersionId(path), QString::fromUtf8(c.expected));
    }
}

TEST_F(MixPanelTest, EncodingIsStandardBase64AndTheQueryCarriesItEscaped)
{
    struct Case
    {
        const char *text;
        const char *base64;
    };
    // Three bytes make four characters with no padding, one byte makes two characters plus "==",
    // and two bytes make three characters plus one "=". The alphabet is the standard one, with "+"
    // and "/".
    const Case cases[] = {{"?>>", "Pz4+"}, {"???", "Pz8/"}, {"a", "YQ=="}, {"\xc3\xa9", "w6k="}, {"", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MixPanel::EncodeMixpanelRequest(QString::fromUtf8(c.text)), QString::fromLatin1(c.base64));
    }
    // Three events whose Base64 holds "+", "/" and "=" between them.
    for (const char *name : {"?>>", "???", "Quillon Opened"}) {
        SCOPED_TRACE(name);
        QString query;
        // Level 0 sends no properties, so the document, and thus its Base64, depends on the name
        // alone.
        const QByteArray document = SendAndRead(QString::fromUtf8(name), 0, &query);
        // The first '&'-separated item with its five characters "data=" removed is the
        // still-escaped Base64 text.
        const QString data = query.section(QLatin1Char('&'), 0, 0).mid(5);
        // "+", "/" and "=" must be percent-escaped in the query, since a bare "+" would be read
        // back as a space.
        EXPECT_FALSE(data.contains(QLatin1Char('+')) || data.contains(QLatin1Char('/')) || data.contains(QLatin1Char('=')))
            << data.toStdString();
        // What the service receives must equal BuildDocument's output for the same name and level,
        // byte for byte.
        EXPECT_EQ(document, MixPanel::Instance()->BuildDocument(QString::fromUtf8(name), 0).toUtf8());
    }
}

TEST_F(MixPanelTest, OnlyAVerifiedHttpsServerIsTold)
{
    struct Case
    {
        const char *name;
        QString server;
        const char *logLine;
    };
    const Case cases[] = {
        {"plain http", s_service->base("http"), "the analytics server is not an https address"},
        {"untrusted certificate", s_service->base("untrusted"), "UploadFileInThread::SSLError"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_service->load({{"/track/", {Answer::Ok("1")}}}));
        global()->Set(settings::gkey::AnalyticsServer, c.server);
        TestLogCapture log;
        MixPanel::Instance()->DoMixpanelEvent(QStringLiteral("Quillon Opened"), 1);
        // The wait for no running requests comes first, so the log and request checks see the
        // request's final outcome.
        EXPECT_TRUE(WaitFor([&] { return MixPanel::Instance()->RunningRequests() == 0; }));
        EXPECT_TRUE(WaitFor([&] { return log.count(QString::fromUtf8(c.logLine)) > 0; }));
        // Neither server may record a request: plain http is refused before sending, and the
        // failed certificate check ends the connection before any request arrives.
        EXPECT_TRUE(s_service->requests().isEmpty());
    }
}

TEST_F(MixPanelTest, RequestsStillRunningAtShutDownAreAborted)
{
    // The "silence" action never answers, so the request stays running until it is stopped.
    ASSERT_TRUE(s_service->load({{"/track/", {Answer::Action("silence")}}}));
    MixPanel::Instance()->DoMixpanelEvent(QStringLiteral("Quillon Closing"), 1);
    ASSERT_TRUE(WaitFor([&] { return s_service->requests().size() == 1; }));
    EXPECT_EQ(MixPanel::Instance()->RunningRequests(), 1);
    // StopRequests must leave no running request once it returns, even with a short limit of 100.
    MixPanel::StopRequests(100);
    EXPECT_EQ(MixPanel::Instance()->RunningRequests(), 0);

    // A service that never answers is left after the request's time-out.
    MixpanelRequest request(QUrl(s_service->base() + QStringLiteral("/track/?data=e30%3D&ip=1")), 300);
    EXPECT_TRUE(WaitFor([&] { return request.IsFinished(); }, 10000));
}

} // namespace
