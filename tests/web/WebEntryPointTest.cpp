#include "web/WebEntryPoint.h"

#include "WebTestSupport.h"
#include "web/ScriptJson.h"

#include <QJsonArray>

namespace {

using webfake::Answer;

QJsonValue Json(const char *text)
{
    QJsonValue v;
    EXPECT_TRUE(ScriptJson::Parse(QString::fromUtf8(text), v)) << text;
    return v;
}

TEST(WebQualityTest, ParseServerAddrSplitsAddressParts)
{
    struct Case
    {
        const char *address;
        const char *url, *stream, *user, *password;
    };
    const Case cases[] = {
        {"", "", "", "", ""},
        {"rtmp://u:p@host.example/live/key", "rtmp://host.example/live", "key", "u", "p"},
        {"host.example/live/key", "host.example/live", "key", "", ""},
        {"rtmp://host.example", "rtmp://host.example", "", "", ""},
        {"rtmp://host.example/live/key", "rtmp://host.example/live", "key", "", ""},
        {"rtmp://user@host/app/s", "rtmp://host/app", "s", "user", ""},
        {"rtmp://u:p:q@host/app/s", "rtmp://host/app", "s", "u", "p:q"},
        {"rtmp://u:p@host/app/s@x", "rtmp://host/app", "s@x", "u", "p"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        QString url = "x", stream = "x", user = "x", password = "x";
        WebQuality::ParseServerAddr(c.address, url, stream, user, password);
        EXPECT_EQ(url, c.url);
        EXPECT_EQ(stream, c.stream);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
}

TEST(WebQualityTest, RecordsReadByTheFieldRule)
{
    const WebQuality q(Json("{\"name\":\"HD\",\"bitrate\":\"2500000\",\"width\":1280,\"height\":\"x\","
                            "\"primary_point\":\"rtmp://a:b@h/app/s1\",\"backup_point\":null,"
                            "\"codec\":{\"video\":\"avc1.77.32\"}}"));
    EXPECT_EQ(q.m_name, "HD");
    EXPECT_EQ(q.m_bitrate, 2500000u);
    EXPECT_EQ(q.m_width, 1280);
    EXPECT_EQ(q.m_height, 0);
    EXPECT_EQ(q.m_videoCodec, "avc1.77.32");
    EXPECT_EQ(q.m_audioCodec, "");
    EXPECT_EQ(q.m_primaryUrl, "rtmp://h/app");
    EXPECT_EQ(q.m_primaryStream, "s1");
    EXPECT_EQ(q.m_primaryUser, "a");
    EXPECT_EQ(q.m_primaryPassword, "b");
    EXPECT_EQ(q.m_backupPoint, "");
    EXPECT_EQ(q.m_backupUrl, "");
    const WebQuality nullCodec(Json("{\"codec\":null}"));
    EXPECT_EQ(nullCodec.m_videoCodec, "");

    const WebQuality clone = q.Clone();
    EXPECT_EQ(clone.m_primaryPoint, q.m_primaryPoint);
    EXPECT_EQ(clone.m_primaryPassword, q.m_primaryPassword);
    EXPECT_EQ(clone.m_videoCodec, q.m_videoCodec);
    EXPECT_EQ(clone.m_bitrate, q.m_bitrate);

    const WebEntryPoint point(QStringLiteral("rtmp"), Json("{\"id\":12,\"ip\":null}"));
    EXPECT_EQ(point.m_id, "12");
    EXPECT_EQ(point.m_ip, "");
    EXPECT_EQ(point.m_type, "rtmp");
    const WebEntryPoint made(QStringLiteral("rtmp"), QStringLiteral("3"), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(made.m_id, "3");
    EXPECT_EQ(made.m_ip, "10.0.0.1");
}

class GetEntryPointsTest : public WebServiceTest
{
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        api = LoggedIn();
    }
    std::unique_ptr<TestAPIModule> api;
};

TEST_F(GetEntryPointsTest, AnswerShapesGiveTheirPoints)
{
    struct Case
    {
        const char *name;
        Answer answer;
        bool result;
        QStringList ids;
    };
    const Case cases[] = {
        {"two points", Answer::Ok("{\"rtmp\":{\"total\":2,\"data\":[{\"id\":1,\"ip\":\"1.2.3.4\"},{\"id\":\"b\"}]}}"), true, {"1", "b"}},
        {"ids missing, null, empty", Answer::Ok("{\"rtmp\":{\"data\":[{\"ip\":\"x\"},{\"id\":null},{\"id\":\"\"},{\"id\":0}]}}"), true, {"0"}},
        {"rtmp not an object", Answer::Ok("{\"rtmp\":[1]}"), true, {}},
        {"data not an array", Answer::Ok("{\"rtmp\":{\"data\":{}}}"), true, {}},
        {"not json", Answer::Ok("<html>"), true, {}},
        {"failed", Answer::Status(500, "down"), false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_service->load({{"GET /accounts/7/broadcast_transports", {c.answer}}}));
        QList<WebEntryPoint> list{WebEntryPoint("rtmp", "old", "")};
        QString text;
        int error = 9, status = 0;
        EXPECT_EQ(api->GetEntryPoints(list, text, error, status), c.result);
        QStringList ids;
        for (const WebEntryPoint &p : list)
            ids << p.m_id;
        EXPECT_EQ(ids, c.ids);
        const auto requests = s_service->requests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].target, "/accounts/7/broadcast_transports?names=rtmp");
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer acc");
    }
}

TEST_F(GetEntryPointsTest, CachedModeComposesValidJsonFromTheStaticPoints)
{
    global()->StaticPrimaryPoint(QStringLiteral("rtmp://me:pa\"ss@ingest.example/app/key"));
    global()->StaticBackupPoint(QStringLiteral("rtmp://me:pa\"ss@backup.example/app/key"));
    ASSERT_TRUE(s_service->load({}));
    QString text;
    int code = 0;
    ASSERT_TRUE(api->Authenticate(QString(), "Tolvane", "WinterCanalsGlowRed", text, code));
    QList<WebEntryPoint> list;
    int error = 9, status = 0;
    ASSERT_TRUE(api->GetEntryPoints(list, text, error, status));
    EXPECT_EQ(error, 0);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].m_id, "1");
    EXPECT_EQ(list[0].m_ip, "127.0.0.1");
    EXPECT_EQ(list[0].m_type, "rtmp");
    QJsonValue parsed;
    ASSERT_TRUE(ScriptJson::Parse(text, parsed)) << qPrintable(text);
    const QJsonValue point = ScriptJson::Member(ScriptJson::Member(parsed, "rtmp"), "data").toArray().at(0);
    EXPECT_EQ(ScriptJson::Text(ScriptJson::Member(point, "password")), "pa\"ss");
    EXPECT_EQ(ScriptJson::Text(ScriptJson::Member(point, "username")), "me");
    EXPECT_EQ(ScriptJson::Text(ScriptJson::Member(point, "primary_point")), "rtmp://ingest.example/app");
    EXPECT_EQ(ScriptJson::Text(ScriptJson::Member(point, "backup_point")), "rtmp://backup.example/app");
    EXPECT_TRUE(text.startsWith("{\"rtmp\":{\"total\":1,\"data\":[{\"id\":1,\"ip\":\"127.0.0.1\",\"username\":"));
    EXPECT_TRUE(s_service->requests().isEmpty());
}

} // namespace
