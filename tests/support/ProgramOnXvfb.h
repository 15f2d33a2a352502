#pragma once
// The real program on a private Xvfb against the loopback fake of the web
// service: its world, the server, the program's settings pointing at the
// fake, the environment that puts it on that server, and what a user does
// there (xdotool) and sees (a frame of the screen, by ffmpeg). A test that
// lacks xdotool or Xvfb (or ffmpeg, when it takes screenshots) is skipped.
// Includes Xlib (through XvfbServer.h): include it after Qt and GoogleTest.

#include "support/ProgramWorld.h"
#include "support/Screenshots.h"
#include "support/ServiceSettings.h"
#include "support/WebServiceFake.h"
#include "support/XvfbServer.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <gtest/gtest.h>

class ProgramOnXvfbTest : public ::testing::Test
{
protected:
    // family: the screenshots' folder; empty when the test takes none.
    explicit ProgramOnXvfbTest(const char *family = "") : m_family(QString::fromLatin1(family)) {}

    void SetUp() override
    {
        QStringList tools{QStringLiteral("xdotool")};
        if (!m_family.isEmpty())
            tools << QStringLiteral("ffmpeg");
        for (const QString &tool : tools)
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool.toStdString() << " is not installed";
        if (!XvfbServer::installed())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(QFile::exists(kProgram)) << "build the TolvaneQuillon target first";
        service = webfake::SharedService();
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(world.ok());
        ASSERT_TRUE(xvfb.start(QStringLiteral("1280x720x24")));
        ASSERT_TRUE(PointProgramAt(world.res(), service->base()));
    }

    // What the fake answers to a sign-in of ann (account 7) from the login
    // window: the grant, the account, one event (11), no drafts, and the
    // analytics events.
    static webfake::Routes SignInRoutes()
    {
        using webfake::Answer;
        const QByteArray grant =
            "{\"access_token\":\"accTok1\",\"refresh_token\":\"rtTok1\",\"grant\":{\"id\":7,\"username\":\"ann\"}}";
        const QByteArray events = "{\"data\":[{\"id\":11,\"short_name\":\"s11\",\"full_name\":\"Event 11\"}]}";
        return {{"POST /tokens", {Answer::Ok(grant)}},
                {"GET /accounts/7", {Answer::Ok("{\"id\":7,\"username\":\"ann\",\"plan_id\":3}")}},
                {"GET /accounts/7/events", {Answer::Ok(events)}},
                {"GET /accounts/7/draft_events", {Answer::Ok("{\"data\":[]}")}},
                {"/track/", {Answer::Ok("1")}}};
    }

    // The requests so far whose target is path.
    int Requests(const QString &path) const
    {
        int n = 0;
        for (const webfake::Request &r : service->requests())
            n += r.target == path ? 1 : 0;
        return n;
    }

    // The program on this server, trusting the fake's certificate.
    QProcessEnvironment OnServer() const
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        extra.insert(QStringLiteral("DISPLAY"), xvfb.name());
        extra.insert(QStringLiteral("QUILLON_EXTRA_CA_FILE"), service->caFile());
        return extra;
    }

    // Finds the visible window of that title (waiting for it) and runs the
    // rest of the command on it.
    bool OnWindow(const QString &title, const QStringList &then)
    {
        return xvfb.xdotool(QStringList{"search", "--sync", "--onlyvisible", "--name", QStringLiteral("^%1$").arg(title)} +
                            then);
    }

    // Types the user and the password into the login window and presses Return.
    void SignIn(const QString &user, const QString &password)
    {
        const QString login = QStringLiteral("Tolvane Quillon - Login Window");
        ASSERT_TRUE(OnWindow(login, {"mousemove", "--window", "%1", "200", "84", "click", "1", "type", "--delay", "20", user}))
            << world.logText().toStdString();
        ASSERT_TRUE(
            OnWindow(login, {"mousemove", "--window", "%1", "200", "108", "click", "1", "type", "--delay", "20", password}));
        ASSERT_TRUE(xvfb.xdotool({"key", "Return"}));
    }

    // One frame of the whole screen, as the user sees it.
    void ScreenShot(const QString &name)
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1280x720", "-i",
                                               xvfb.name(), "-frames:v", "1", ScreenshotPath(name, m_family)});
        EXPECT_TRUE(ffmpeg.waitForFinished(20000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    }

    const QString m_family;
    webfake::Service *service = nullptr;
    XvfbServer xvfb;
    ProgramWorld world;
};
