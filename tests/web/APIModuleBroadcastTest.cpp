/*
 * Tests how the API module creates, uses and ends a live broadcast against a scripted fake web
 * service. The fixture logs in, fills the broadcast request with event 9, an entry point and a
 * title, and a PostedRecorder replaces the post-command hook so that commands meant for the main
 * thread are captured as (type, payload) pairs. goLive loads a creation answer and makes the
 * result current, which gives later requests their /b/5 and /v/5 targets. Background work such as
 * thumbnail uploads and availability checks is observed by polling with waitFor until HttpHandler
 * reports idle workers. TearDown stops the workers before the base fixture ends.
 */
#include "web/APIModule.h"

#include "Control/Command.h"
#include "Control/RootTarget.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "WebTestSupport.h"
#include "settings/SecretMask.h"
#include "support/LogCapture.h"
#include "web/HttpHandler.h"
#include "web/ScriptJson.h"
#include "web/UploadFileInThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <climits>
#include <mutex>
#include <thread>

namespace {

using webfake::Answer;

// Records what is posted to the main thread (type and payload).
struct PostedRecorder
{
    // posted is filled by the hook and emptied by take, which may run on different threads, so
    // both touch it only while holding lock.
    std::mutex lock;
    std::vector<std::pair<int, int>> posted; // guarded by lock

    PostedRecorder()
    {
        // The hook takes ownership of each command: it reads a payload (m_code for
        // BroadcastErrorNotifyCmd, m_second for SaveNextFrameCmd, 0 for any other type), records
        // it with the type and deletes the command.
        SetPostCommandFunction([this](Command *cmd) {
            int payload = 0;
            if (auto *e = dynamic_cast<BroadcastErrorNotifyCmd *>(cmd))
                payload = e->m_code;
            if (auto *s = dynamic_cast<SaveNextFrameCmd *>(cmd))
                payload = s->m_second;
            std::lock_guard<std::mutex> hold(lock);
            posted.emplace_back(cmd->type(), payload);
            delete cmd;
        });
    }
    // The hook captures this, so it is reset to an empty function before the recorder goes away,
    // and later tests do not call into a destroyed object.
    ~PostedRecorder() { SetPostCommandFunction({}); }
    // Swapping with an empty vector makes each take return only what was posted since the previous
    // take, which lets a test clear earlier posts such as the one from creation.
    std::vector<std::pair<int, int>> take()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::pair<int, int>> out;
        out.swap(posted);
        return out;
    }
};

class APIModuleBroadcastTest : public WebServiceTest
{
protected:
    // Every test starts logged in, with a creation request that posts to
    // /accounts/7/events/9/broadcasts.
    void SetUp() override
    {
        WebServiceTest::SetUp();
        // If the base SetUp failed, api stays unset and the test stops instead of dereferencing
        // it.
        if (HasFatalFailure())
            return;
        api = LoggedIn();
        api->SetApiHost();
        BroadcastRequest request = api->GetBroadcastRequest();
        request.eventId = 9;
        // The entry point id contains a quote, so every creation body has to show it escaped as
        // e\"1.
        request.entryPoint = WebEntryPoint(QStringLiteral("rtmp"), QStringLiteral("e\"1"), QString());
        request.streamTitle = QStringLiteral("Title");
        api->SetBroadcastRequest(request);
    }
    void TearDown() override
    {
        HttpHandler::StopWorkers();
        WebServiceTest::TearDown();
    }

    // Builds a creation answer with three qualities, two of them named HD, and credentials u:p
    // inside the first primary point. %1 is the ingest host, and %2 is the fake's own host and
    // port, so that the protocol-relative follow-up URLs lead back to the fake.
    QByteArray created(const QString &host) const
    {
        return QStringLiteral("{\"transport\":{\"type\":\"rtmp\",\"qualities\":["
                              "{\"name\":\"HD\",\"primary_point\":\"rtmp://u:p@%1/app/hd1\",\"backup_point\":\"rtmp://%1/app/hd2\"},"
                              "{\"name\":\"Mobile\",\"primary_point\":\"rtmp://%1/app/m1\"},"
                              "{\"name\":\"HD\",\"primary_point\":\"rtmp://%1/app/second\"}]},"
                              "\"followup_resources\":{\"broadcast\":\"//%2/b/5\",\"live_video_post\":\"//%2/v/5\"},"
                              "\"broadcast_expires_in_seconds\":3600}")
            .arg(host, s_service->hostPort())
            .toUtf8();
    }
    // Creates a broadcast from the fake and makes it current.
    void goLive()
    {
        ASSERT_TRUE(s_service->load({{"POST /accounts/7/events/9/broadcasts", {Answer::Ok(created("ingest"))}}}));
        QString text;
        int error = 0, status = 0;
        // b is freed when goLive returns. Tests that call goLive reach the broadcast only through
        // api afterwards.
        std::unique_ptr<WebBroadcast> b(api->CreateBroadcast(false, text, error, status));
        ASSERT_NE(b, nullptr);
        api->SetCurrentBroadcast(b.get());
    }
    // Processes events until pred holds or 10 s pass.
    template <class Pred>
    bool waitFor(Pred pred)
    {
        // Polls every 20 ms for at most 10 s, handling queued Qt events in between so that results
        // delivered on the main thread arrive.
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        // pred is checked once more, so a timeout reports false unless the condition became true
        // at the very end.
        return pred();
    }
    // Writes size bytes that begin with the JPEG start-of-image marker 0xFF 0xD8 followed by
    // filler. The counter gives every call a new file name, so earlier files are not overwritten.
    QString jpeg(int size)
    {
        const QString path = m_dir.filePath(QStringLiteral("frame%1.jpg").arg(++m_files));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(size, 'j');
        bytes[0] = char(0xff);
        bytes[1] = char(0xd8);
        f.write(bytes);
        return path;
    }

    std::unique_ptr<TestAPIModule> api;
    PostedRecorder recorder;
    int m_files = 0;
};

// Checks the exact bytes of the creation body, including the space after "width": and the order of
// its members.
TEST_F(APIModuleBroadcastTest, CreationBodiesAreExact)
{
    struct Case
    {
        const char *name;
        QList<WebQuality> qualities;
        QString title;
        bool notify;
        QByteArray body;
    };
    // Every case's body starts with this transport head: the escaped entry point id, then type
    // rtmp.
    const QByteArray head = "{\"transport\":{\"id\":\"e\\\"1\",\"type\":\"rtmp\",\"qualities\":[";
    const Case cases[] = {
        {"no qualities", {}, "Title", false, head + "]},\"stream_title\":\"Title\",\"notify_followers\":false}"},
        {"both codecs",
         {WebQuality("HD", 2628000, 1280, 720, "mp4a.40.2", "avc1.77.32", "", "")},
         "T", true,
         head + "{\"name\":\"HD\",\"bitrate\":2628000,\"width\": 1280,\"height\":720,"
                "\"codec\":{\"audio\":\"mp4a.40.2\",\"video\":\"avc1.77.32\"},\"angle\":1}]},"
                "\"stream_title\":\"T\",\"notify_followers\":true}"},
        {"video codec only, two qualities",
         {WebQuality("HD", 1, 2, 3, "", "avc1.77.32", "", ""), WebQuality("Mobile", 4, 5, 6, "", "", "", "")},
         "T", false,
         head + "{\"name\":\"HD\",\"bitrate\":1,\"width\": 2,\"height\":3,\"codec\":{\"video\":\"avc1.77.32\"},\"angle\":1},"
                "{\"name\":\"Mobile\",\"bitrate\":4,\"width\": 5,\"height\":6,\"angle\":1}]},"
                "\"stream_title\":\"T\",\"notify_followers\":false}"},
        {"audio codec only", {WebQuality("A", 1, 2, 3, "mp4a", "", "", "")}, "T", false,
         head + "{\"name\":\"A\",\"bitrate\":1,\"width\": 2,\"height\":3,\"codec\":{\"audio\":\"mp4a\"},\"angle\":1}]},"
                "\"stream_title\":\"T\",\"notify_followers\":false}"},
        {"escapes and character sets", {WebQuality(QString::fromUtf8("Zoë☃"), 1, 2, 3, "", "", "", "")},
         QString::fromUtf8("a \"b\" c/d\\ ☃"), false,
         head + "{\"name\":\"Zo\xeb?\",\"bitrate\":1,\"width\": 2,\"height\":3,\"angle\":1}]},"
                "\"stream_title\":\"a \\\"b\\\" c\\/d\\\\ \xe2\x98\x83\",\"notify_followers\":false}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BroadcastRequest request = api->GetBroadcastRequest();
        request.qualities = c.qualities;
        request.streamTitle = c.title;
        api->SetBroadcastRequest(request);
        // Reloading the fake before each round leaves exactly one recorded request to check, which
        // is why the size must be 1 in both rounds.
        for (int round = 0; round < 2; ++round) { // the same body again after a reconnection
            ASSERT_TRUE(s_service->load({{"POST /accounts/7/events/9/broadcasts", {Answer::Ok(created("h"))}}}));
            QString text;
            int error = 0, status = 0;
            std::unique_ptr<WebBroadcast> b(api->CreateBroadcast(c.notify, text, error, status));
            EXPECT_NE(b, nullptr);
            const auto requests = s_service->requests();
            ASSERT_EQ(requests.size(), 1);
            EXPECT_EQ(requests[0].body, c.body);
            EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
            EXPECT_EQ(requests[0].header("Authorization"), "Bearer acc");
        }
        // Creating a broadcast leaves the stored request's title unchanged.
        EXPECT_EQ(api->GetBroadcastRequest().streamTitle, c.title);
    }
}

// Checks how broadcast_expires_in_seconds sets the two limit settings. Zero, a negative value, an
// absent member or a null plan_id turn the limit off and store 0. A value above int range is
// stored as INT_MAX.
TEST_F(APIModuleBroadcastTest, TheAnswerGivesTheRecordAndTheTimeLimit)
{
    struct Case
    {
        const char *name;
        QByteArray answer;
        bool limit;
        int seconds;
    };
    const Case cases[] = {
        {"an hour", "{\"broadcast_expires_in_seconds\":3600}", true, 3600},
        {"zero", "{\"broadcast_expires_in_seconds\":0}", false, 0},
        {"negative", "{\"broadcast_expires_in_seconds\":-5}", false, 0},
        {"absent", "{}", false, 0},
        {"plan null", "{\"plan_id\":null,\"broadcast_expires_in_seconds\":3600}", false, 0},
        {"huge is clamped", "{\"broadcast_expires_in_seconds\":99999999999}", true, INT_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first stores the opposite flag and 77 seconds, so a passing check proves that
        // creation wrote both settings.
        global()->Set(settings::gkey::rtmp_broadcast_limit, !c.limit);
        global()->Set(settings::gkey::rtmp_broadcast_time_limit, 77);
        ASSERT_TRUE(s_service->load({{"POST /accounts/7/events/9/broadcasts", {Answer::Ok(c.answer)}}}));
        QString text;
        int error = 0, status = 0;
        std::unique_ptr<WebBroadcast> b(api->CreateBroadcast(false, text, error, status));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(global()->Get(settings::gkey::rtmp_broadcast_limit), c.limit);
        EXPECT_EQ(global()->Get(settings::gkey::rtmp_broadcast_time_limit), c.seconds);
    }
    // Each of the six creations posts one command, and the first one is type 205 with payload 0.
    const auto posted = recorder.take();
    ASSERT_EQ(posted.size(), std::size(cases));
    EXPECT_EQ(posted[0], std::make_pair(205, 0));

    // A full answer keeps all three qualities, including the duplicate HD name, and splits u:p out
    // of the first primary point.
    ASSERT_TRUE(s_service->load({{"POST /accounts/7/events/9/broadcasts", {Answer::Ok(created("ingest"))}}}));
    QString text;
    int error = 0, status = 0;
    std::unique_ptr<WebBroadcast> b(api->CreateBroadcast(false, text, error, status));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_transportType, "rtmp");
    ASSERT_EQ(b->m_transportQualities.size(), 3);
    EXPECT_EQ(b->m_transportQualities[0].m_primaryUser, "u");
    EXPECT_EQ(b->m_broadcastUrl, "//" + s_service->hostPort() + "/b/5");
    EXPECT_EQ(b->m_liveVideoPostUrl, "//" + s_service->hostPort() + "/v/5");
    EXPECT_EQ(b->m_expiresInSeconds, 3600);
    // The clone keeps the URLs and credentials but resets m_expiresInSeconds to 0.
    std::unique_ptr<WebBroadcast> clone(b->Clone());
    EXPECT_EQ(clone->m_expiresInSeconds, 0);
    EXPECT_EQ(clone->m_broadcastUrl, b->m_broadcastUrl);
    EXPECT_EQ(clone->m_transportQualities[0].m_primaryPassword, "p");
}

// A 5xx status, a body that is not JSON, or a JSON array instead of an object each make creation
// return null and post nothing.
TEST_F(APIModuleBroadcastTest, FailedOrShapelessCreationsGiveNothing)
{
    const struct
    {
        const char *name;
        Answer answer;
    } cases[] = {
        {"server error", Answer::Status(500, "{}")},
        {"not json", Answer::Ok("<html>")},
        {"json array", Answer::Ok("[1]")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_service->load({{"POST /accounts/7/events/9/broadcasts", {c.answer}}}));
        QString text;
        int error = 0, status = 0;
        EXPECT_EQ(api->CreateBroadcast(false, text, error, status), nullptr);
    }
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(APIModuleBroadcastTest, CachedModeNeedsNoService)
{
    // An empty route table means any request that reached the fake would be recorded without a
    // scripted answer; the check at the end requires that none was made.
    ASSERT_TRUE(s_service->load({}));
    QString text;
    int code = 0;
    // Authenticating with an empty first argument and these fixed credentials puts the module in a
    // cached mode where none of the calls below contact the service.
    ASSERT_TRUE(api->Authenticate(QString(), "Tolvane", "WinterCanalsGlowRed", text, code));
    int error = 0, status = 0;
    std::unique_ptr<WebBroadcast> b(api->CreateBroadcast(false, text, error, status));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->m_transportQualities.isEmpty());
    EXPECT_TRUE(b->m_broadcastUrl.isEmpty());
    EXPECT_FALSE(global()->Get(settings::gkey::rtmp_broadcast_limit));
    api->SetCurrentBroadcast(b.get());
    EXPECT_TRUE(api->ArchiveBroadcast(true, text, error, status));
    api->DeleteBroadcast(true, text, error, status);
    EXPECT_TRUE(api->DeleteVideos(text, error, status));
    api->CheckBroadcastTakenDown();
    // In cached mode the screenshot file is deleted even though nothing is uploaded.
    const QString file = jpeg(500);
    api->SendScreenshot(file, 3);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(s_service->requests().isEmpty());
    // Only the creation's own post (type 205, payload 0) appears; archive, delete and the
    // availability check post nothing.
    EXPECT_EQ(recorder.take(), (std::vector<std::pair<int, int>>{{205, 0}}));
}

TEST_F(APIModuleBroadcastTest, PointsAreCopiesOfTheCurrentBroadcast)
{
    // With no current broadcast, a lookup fails and does not change the use count.
    EXPECT_EQ(api->GetCurrentPoint("HD Quality"), nullptr);
    EXPECT_EQ(api->PointUseCount(), 0);
    goLive();
    EXPECT_TRUE(api->IsLive());
    const struct
    {
        const char *name;
        const char *stream; // null: not found
    } cases[] = {{"HD Quality", "hd1"}, {"HD", "hd1"}, {"Mobile Quality", "m1"},
                 {"HD quality", nullptr}, {"Normal Quality", nullptr}};
    int hits = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        const std::unique_ptr<WebQuality> q = api->GetCurrentPoint(c.name);
        if (!c.stream) {
            EXPECT_EQ(q, nullptr);
            continue;
        }
        ASSERT_NE(q, nullptr);
        ++hits;
        EXPECT_EQ(q->m_primaryStream, c.stream);
        // The key shows as the publishing side's log shows it.
        const QString found = QStringLiteral("APIModule::GetCurrentPoint Found point rtmp://ingest/app/") +
                              MaskStreamKey(QString::fromLatin1(c.stream));
        EXPECT_EQ(log.count(found), 1) << log.messages().join('\n').toStdString();
    }
    // Each successful lookup adds one use and failed ones add none. The three hits give a count of
    // 3.
    EXPECT_EQ(api->PointUseCount(), hits);
    // held adds a fourth use, which is why a single ReleasePoint below brings the count back to
    // hits.
    std::unique_ptr<WebQuality> held = api->GetCurrentPoint("HD");
    // Another thread ends the broadcast; the copy stays readable.
    std::thread([&] { api->ReleaseBroadcast(); }).join();
    EXPECT_FALSE(api->IsLive());
    EXPECT_EQ(held->m_primaryUrl, "rtmp://ingest/app");
    EXPECT_EQ(held->m_primaryPassword, "p");
    EXPECT_EQ(api->GetCurrentPoint("HD"), nullptr);
    // Releasing once takes the count from hits + 1 to hits. Releasing null changes nothing.
    api->ReleasePoint(held.get());
    api->ReleasePoint(nullptr);
    EXPECT_EQ(api->PointUseCount(), hits);
    // Extra releases stop at 0: ten more releases from 3 end at 0, not at a negative count.
    for (int i = 0; i < 10; ++i)
        api->ReleasePoint(held.get());
    EXPECT_EQ(api->PointUseCount(), 0);
}

// Checks retry behaviour for delete, expired delete, archive and delete videos. A 5xx answer is
// tried at most 6 times. A 401 with a working refresh is sent once more, and a 401 whose refresh
// fails stops after one request. A case's last answer serves every further request, as the try
// counts show.
TEST_F(APIModuleBroadcastTest, AfterTheStopTheServiceIsToldWithTries)
{
    goLive();
    struct Case
    {
        const char *name;
        int call; // 0 delete, 1 delete expired, 2 archive, 3 delete videos
        QList<Answer> answers;
        QList<Answer> refresh;
        int requests; // to the broadcast or video URL
        bool succeeded; // what archive and delete videos answered
    };
    const Case cases[] = {
        {"delete", 0, {Answer::Status(500), Answer::Ok()}, {}, 2, false},
        {"delete expired", 1, {Answer::Ok()}, {}, 1, false},
        {"delete gives up after 6", 0, {Answer::Status(503)}, {}, 6, false},
        {"delete 401 refreshed, still 401", 0, {Answer::Status(401)}, {Answer::Ok("{\"access_token\":\"n\"}")}, 2, false},
        {"archive", 2, {Answer::Status(500), Answer::Ok()}, {}, 2, true},
        {"archive 500 six times", 2, {Answer::Status(500)}, {}, 6, false},
        {"archive 401 with a failing refresh", 2, {Answer::Status(401)}, {Answer::Status(400)}, 1, false},
        {"delete videos", 3, {Answer::Status(500), Answer::Status(500), Answer::Ok()}, {}, 3, true},
        {"delete videos gives up after 6", 3, {Answer::Status(500)}, {}, 6, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A successful refresh replaces the access token, so the tokens are reset before each
        // case.
        api->SetTokens({QStringLiteral("acc"), QStringLiteral("ref")});
        const QString path = c.call >= 2 ? QStringLiteral("/v/5") : QStringLiteral("/b/5");
        const QString method = c.call == 2 ? QStringLiteral("PUT") : QStringLiteral("DELETE");
        ASSERT_TRUE(s_service->load({{method + " " + path, c.answers},
                                     {"PUT /refresh/ref", c.refresh.isEmpty() ? QList<Answer>{Answer::Status(400)} : c.refresh}}));
        QString text;
        int error = 0, status = 0;
        bool succeeded = false;
        switch (c.call) {
        // DeleteBroadcast returns nothing, so for calls 0 and 1 succeeded stays false and only the
        // request counts are checked.
        case 0: api->DeleteBroadcast(false, text, error, status); break;
        case 1: api->DeleteBroadcast(true, text, error, status); break;
        case 2: succeeded = api->ArchiveBroadcast(true, text, error, status); break;
        case 3: succeeded = api->DeleteVideos(text, error, status); break;
        }
        EXPECT_EQ(succeeded, c.succeeded);
        int count = 0;
        for (const auto &r : s_service->requests()) {
            // Only requests to the broadcast or video URL are counted; refresh requests are
            // skipped.
            if (!r.target.startsWith(path))
                continue;
            ++count;
            EXPECT_EQ(r.method, method);
            // The expired delete adds the query broadcast_expired=true to the same path.
            EXPECT_EQ(r.target, c.call == 1 ? path + "?broadcast_expired=true" : path);
            if (c.call == 2) {
                EXPECT_EQ(r.body, "draft=false&notify_followers=true");
                EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
            }
        }
        EXPECT_EQ(count, c.requests);
    }
    // Deleting and archiving do not clear the current broadcast.
    EXPECT_TRUE(api->IsLive()) << "deleting keeps the broadcast current";
}

// A successful thumbnail upload is a multipart form with the image part and a time field, sent on
// the https listener, and the file is removed afterwards.
TEST_F(APIModuleBroadcastTest, ThumbnailArrivesAsTheFormAndTheFileGoes)
{
    goLive();
    ASSERT_TRUE(s_service->load({{"POST /b/5/thumbnails", {Answer::Ok("{\"ok\":1}")}}}));
    const QString file = jpeg(126);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    // The upload runs in the background, so the file's removal is awaited instead of checked at
    // once.
    api->SendScreenshot(file, 42);
    ASSERT_TRUE(waitFor([&] { return !QFile::exists(file); })) << "deleted once the service took it";
    const auto requests = s_service->requests();
    ASSERT_EQ(requests.size(), 1);
    const QByteArray boundary = UploadFileInThread::kBoundary;
    EXPECT_EQ(requests[0].listener, "https");
    EXPECT_EQ(requests[0].header("Content-Type"), "multipart/form-data; boundary=" + boundary);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer acc");
    EXPECT_EQ(requests[0].header("User-Agent"), UserAgent::GetUserAgent());
    // The image part carries the file's bytes unchanged under a fixed file name, and the time
    // field carries the second argument, 42.
    EXPECT_EQ(requests[0].body,
              "--" + boundary + "\r\n" +
                  "Content-Disposition: form-data; name=\"image\"; filename=\"quillonframe.jpg\"\r\n"
                  "Content-Type: image/jpeg\r\n\r\n" +
                  bytes + "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"time\"\r\n\r\n42\r\n--" +
                  boundary + "--\r\n");
}

// Checks when screenshots are sent. Nothing is sent before going live. A file of 125 bytes is
// deleted unsent, while 126 bytes was accepted in the previous test. Only one upload runs at a
// time, and a failed upload keeps its file.
TEST_F(APIModuleBroadcastTest, ThumbnailsAreGatedAndOneAtATime)
{
    const QString early = jpeg(500);
    api->SendScreenshot(early, 1);
    EXPECT_TRUE(QFile::exists(early)) << "not live: the file stays";
    goLive();
    // The first answer is delayed by 1 s, so the second SendScreenshot arrives while the first
    // upload is still running.
    ASSERT_TRUE(s_service->load({{"POST /b/5/thumbnails", {Answer::Status(500, "no").delay(1.0), Answer::Status(500, "no")}}}));
    const QString tiny = jpeg(125);
    api->SendScreenshot(tiny, 1);
    EXPECT_FALSE(QFile::exists(tiny)) << "too small for a JPEG: deleted, not sent";
    const QString first = jpeg(300);
    const QString second = jpeg(300);
    api->SendScreenshot(first, 2);
    api->SendScreenshot(second, 3); // refused while the first runs
    // Only the first screenshot reaches the fake; the refused one leaves its file in place.
    ASSERT_TRUE(waitFor([&] { return s_service->requests().size() == 1; }));
    // Waiting for idle workers makes sure the first upload has fully ended before the same file is
    // offered again.
    ASSERT_TRUE(waitFor([] { return HttpHandler::WorkersIdle(); }));
    api->SendScreenshot(second, 4); // the first has ended: this one goes
    ASSERT_TRUE(waitFor([&] { return s_service->requests().size() == 2; }));
    ASSERT_TRUE(waitFor([] { return HttpHandler::WorkersIdle(); }));
    EXPECT_TRUE(QFile::exists(first)) << "kept after a failure";
    EXPECT_TRUE(QFile::exists(second));
    // The second request carries time 4 from the retry, not 3 from the refused call.
    EXPECT_TRUE(s_service->requests()[1].body.contains("\r\n4\r\n"));
}

// The availability check posts one command, type 7 with payload 21, only when the broadcast is
// reported unavailable, including the string "False", or stays 404 after a successful token
// refresh. Server errors use all 6 tries and post nothing. A failed refresh stops after one
// request and posts nothing.
TEST_F(APIModuleBroadcastTest, AvailabilityPostsCode21OnlyWhenTheBroadcastIsGone)
{
    goLive();
    // Clears the post made by creation, so that each case sees only what the check posts.
    recorder.take();
    struct Case
    {
        const char *name;
        QList<Answer> answers;
        QList<Answer> refresh;
        int requests;
        bool gone;
    };
    const Case cases[] = {
        {"available", {Answer::Ok("{\"available\":true}")}, {}, 1, false},
        {"not available", {Answer::Ok("{\"available\":\"False\"}")}, {}, 1, true},
        {"server errors", {Answer::Status(500)}, {}, 6, false},
        {"not found after a refresh", {Answer::Status(404)}, {Answer::Ok("{\"access_token\":\"n\"}")}, 2, true},
        {"401 with a failed refresh waits", {Answer::Status(401)}, {Answer::Status(400)}, 1, false},
        {"404 with a failed refresh waits", {Answer::Status(404)}, {Answer::Status(400)}, 1, false},
        {"still 401 after a refresh", {Answer::Status(401)}, {Answer::Ok("{\"access_token\":\"n\"}")}, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        APIModule::getInstance()->SetTokens({QStringLiteral("acc"), QStringLiteral("ref")});
        ASSERT_TRUE(s_service->load({{"GET /b/5/availability", c.answers},
                                     {"PUT /refresh/ref", c.refresh.isEmpty() ? QList<Answer>{Answer::Status(400)} : c.refresh}}));
        api->CheckBroadcastTakenDown();
        ASSERT_TRUE(waitFor([] { return HttpHandler::WorkersIdle(); }));
        int count = 0;
        for (const auto &r : s_service->requests())
            count += r.target == "/b/5/availability" ? 1 : 0;
        EXPECT_EQ(count, c.requests);
        const auto posted = recorder.take();
        EXPECT_EQ(posted.size(), c.gone ? 1u : 0u);
        if (c.gone) {
            EXPECT_EQ(posted[0], std::make_pair(7, 21));
        }
    }
}

} // namespace

namespace {

TEST_F(APIModuleBroadcastTest, AWorkerRunningAtShutDownIsAbortedAndWaitedFor)
{
    goLive();
    recorder.take();
    // The silence action makes the fake never answer, so the worker stays busy in its first
    // request.
    ASSERT_TRUE(s_service->load({{"GET /b/5/availability", {Answer::Action("silence")}}}));
    api->CheckBroadcastTakenDown();
    ASSERT_TRUE(waitFor([&] { return s_service->requests().size() == 1; }));
    EXPECT_FALSE(HttpHandler::WorkersIdle());
    // StopWorkers returns with the workers idle, no retry is sent after the abort, and the aborted
    // check posts nothing.
    HttpHandler::StopWorkers();
    EXPECT_TRUE(HttpHandler::WorkersIdle());
    EXPECT_EQ(s_service->requests().size(), 1) << "no further try after the abort";
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(APIModuleBroadcastTest, AnUntrustedThumbnailServerGetsNothing)
{
    // Strips the scheme from the base of the listener named untrusted, giving a protocol-relative
    // URL like those in created.
    const QString untrusted = s_service->base("untrusted").mid(QStringLiteral("https:").size());
    ASSERT_TRUE(s_service->load({{"POST /accounts/7/events/9/broadcasts",
                                  {Answer::Ok("{\"followup_resources\":{\"broadcast\":\"" + untrusted.toUtf8() + "/b/5\"}}")}},
                                 {"POST /b/5/thumbnails", {Answer::Ok()}}}));
    QString text;
    int error = 0, status = 0;
    std::unique_ptr<WebBroadcast> b(api->CreateBroadcast(false, text, error, status));
    ASSERT_NE(b, nullptr);
    api->SetCurrentBroadcast(b.get());
    const QString file = jpeg(400);
    api->SendScreenshot(file, 5);
    ASSERT_TRUE(waitFor([] { return HttpHandler::WorkersIdle(); }));
    // The thumbnail is neither sent nor deleted when the broadcast URL points at that listener.
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(s_service->requests().size(), 1) << "only the creation arrived";
}

} // namespace
