// The real program's end: a quit signal at any moment of a start, a stop or
// the login ends it in order within its bound, finishes the recording and
// deletes the broadcast on the service; a lost display ends it as a quit
// signal does.

#include "support/CpuLoad.h"

#include <QDateTime>

#include <mutex>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "GoLive.h"

namespace golive {

namespace {

// A display of its own in front of a real X server: every connection a
// client makes to it is carried to the server on a connection of its own (a
// thread for each way), so that a test can break chosen connections of a
// program (as a server that drops them) and let the others go on.
// Connections are numbered in the order they came.
class XConnectionCutter
{
public:
    ~XConnectionCutter() { stop(); }

    // Listens on a free display number and carries to server (":N").
    bool start(const QString &server)
    {
        m_server = QStringLiteral("/tmp/.X11-unix/X%1").arg(server.mid(1));
        for (int n = 290; n < 390 && m_listen < 0; ++n) {
            const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(n);
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.tX%1-lock").arg(n)))
                continue;
            // The lock keeps an X server from taking the number meanwhile.
            const int fd = ::open(QFile::encodeName(lock).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0)
                continue;
            const QByteArray pid = QByteArray::number(qint64(::getpid())).rightJustified(10) + '\n';
            const bool written = ::write(fd, pid.constData(), size_t(pid.size())) == pid.size();
            ::close(fd);
            const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = Address(socket);
            if (!written || listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
                ::listen(listener, 16) != 0) {
                if (listener >= 0)
                    ::close(listener);
                QFile::remove(lock);
                continue;
            }
            m_listen = listener;
            m_number = n;
        }
        if (m_listen < 0)
            return false;
        m_threads.emplace_back([this] { acceptAll(); });
        return true;
    }
    QString name() const { return QStringLiteral(":%1").arg(m_number); }

    // The connections made so far.
    int connections() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return int(m_pairs.size());
    }
    // The connections numbered from..to-1 on which the client sent
    // something within ms (those in use: a grabber's, at every picture).
    std::vector<int> busy(int from, int to, int ms)
    {
        auto sent = [&] {
            std::lock_guard<std::mutex> g(m_lock);
            std::vector<uint64_t> bytes;
            for (const Pair &p : m_pairs)
                bytes.push_back(p.sent->load());
            return bytes;
        };
        const std::vector<uint64_t> before = sent();
        QThread::msleep(ms);
        const std::vector<uint64_t> after = sent();
        std::vector<int> found;
        for (int k = std::max(0, from); k < to && k < int(before.size()); ++k)
            if (after[size_t(k)] > before[size_t(k)])
                found.push_back(k);
        return found;
    }
    // Breaks the connections numbered from..to-1, both ways at once.
    void cut(int from, int to)
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (int k = std::max(0, from); k < to && k < int(m_pairs.size()); ++k)
            for (int fd : {m_pairs[size_t(k)].client, m_pairs[size_t(k)].server})
                ::shutdown(fd, SHUT_RDWR);
    }

    void stop()
    {
        if (m_listen >= 0)
            ::shutdown(m_listen, SHUT_RDWR);
        if (!m_threads.empty())
            m_threads.front().join(); // no connection comes after this
        cut(0, connections());
        for (size_t k = 1; k < m_threads.size(); ++k)
            m_threads[k].join();
        m_threads.clear();
        for (const Pair &p : m_pairs) {
            ::close(p.client);
            ::close(p.server);
        }
        m_pairs.clear();
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
        if (m_number >= 0) {
            QFile::remove(QStringLiteral("/tmp/.X11-unix/X%1").arg(m_number));
            QFile::remove(QStringLiteral("/tmp/.X%1-lock").arg(m_number));
            m_number = -1;
        }
    }

private:
    struct Pair {
        int client, server;
        std::shared_ptr<std::atomic<uint64_t>> sent; // bytes from the client
    };

    static sockaddr_un Address(const QString &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
        return address;
    }

    void acceptAll()
    {
        for (;;) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return; // stopped
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = Address(m_server);
            if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
                ::close(client);
                if (server >= 0)
                    ::close(server);
                continue;
            }
            auto sent = std::make_shared<std::atomic<uint64_t>>(0);
            std::lock_guard<std::mutex> g(m_lock);
            m_pairs.push_back({client, server, sent});
            m_threads.emplace_back([client, server, sent] { Carry(client, server, sent.get()); });
            m_threads.emplace_back([client, server] { Carry(server, client, nullptr); });
        }
    }

    // One way until either side ends; then both ends are shut for the
    // other way too. File descriptors passed along (shared memory, DRI3)
    // go with the bytes they came with.
    static void Carry(int from, int to, std::atomic<uint64_t> *counted)
    {
        char buffer[65536];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 16)];
        for (;;) {
            iovec in{buffer, sizeof buffer};
            msghdr m{};
            m.msg_iov = &in;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(from, &m, MSG_CMSG_CLOEXEC);
            if (n <= 0)
                break;
            if (counted)
                *counted += uint64_t(n);
            std::vector<int> fds;
            for (cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                    for (size_t k = 0; k < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++k)
                        fds.push_back(reinterpret_cast<int *>(CMSG_DATA(c))[k]);
            const char *data = buffer;
            size_t left = size_t(n);
            bool ok = true;
            while (left > 0 && ok) {
                iovec out{const_cast<char *>(data), left};
                msghdr o{};
                o.msg_iov = &out;
                o.msg_iovlen = 1;
                alignas(cmsghdr) char passed[CMSG_SPACE(sizeof(int) * 16)];
                if (!fds.empty()) {
                    o.msg_control = passed;
                    o.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
                    cmsghdr *c = CMSG_FIRSTHDR(&o);
                    c->cmsg_level = SOL_SOCKET;
                    c->cmsg_type = SCM_RIGHTS;
                    c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
                    std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
                }
                const ssize_t sent = ::sendmsg(to, &o, MSG_NOSIGNAL);
                ok = sent > 0;
                if (ok) {
                    data += sent;
                    left -= size_t(sent);
                    for (int fd : fds)
                        ::close(fd);
                    fds.clear(); // passed with the first bytes
                }
            }
            for (int fd : fds)
                ::close(fd);
            if (!ok)
                break;
        }
        ::shutdown(from, SHUT_RDWR);
        ::shutdown(to, SHUT_RDWR);
    }

    QString m_server; // the server's socket
    int m_number = -1;
    int m_listen = -1;
    mutable std::mutex m_lock;
    std::vector<Pair> m_pairs;          // guarded by m_lock; closed by stop()
    std::vector<std::thread> m_threads; // the accepting one first; guarded by m_lock until it ends
};

// The lines of a log from the first one that holds what on (empty when none
// does).
QByteArray LogFrom(const QByteArray &log, const QByteArray &what)
{
    const qsizetype at = log.indexOf(what);
    return at < 0 ? QByteArray() : log.mid(log.lastIndexOf('\n', at) + 1);
}

// Nothing opens a window once the program quits: no window shown again, no
// "Post to Event" question.
void ExpectNoWindowAfterTheQuit(const QByteArray &log)
{
    const QByteArray afterQuit = LogFrom(log, "quit requested");
    ASSERT_FALSE(afterQuit.isEmpty()) << "the quit is not in the log";
    for (const char *shown : {"Show WAITING_WINDOW", "showing", "execCommand(PostToChannelWindowCmd)"}) {
        EXPECT_FALSE(afterQuit.contains(shown)) << shown << " after the quit; the log from there:\n"
                                                << afterQuit.toStdString();
    }
}

// Requests the service saw of that method and path (whatever the query).
int Requests(webfake::Service &service, const char *method, const char *path)
{
    int n = 0;
    for (const webfake::Request &r : service.requests())
        n += r.method == QLatin1String(method) && r.target.section(QLatin1Char('?'), 0, 0) == QLatin1String(path);
    return n;
}

} // namespace

// Regression: SIGTERM while a broadcast started aborted the program (a node
// deleted while the start still ran through the tree, then a destroyed
// lock), or held the shut-down for 30 s; with an ingest that stopped
// reading, the quit took three times its bound (the stop's waits and the
// shut-down's waits for node threads knew no bound of the quit's); started
// under nohup, a closed terminal's SIGHUP ended the broadcast. A quit signal
// at any moment of a start or a stop ends the program in order within its
// bound, and what was recorded so far is a finished file that plays.
TEST_F(GoLive, QuitSignalDuringStartOrStopEndsInOrderAndFinishesTheRecording)
{
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the TolvaneQuillon target first";
    webfake::Service &service = *TheServers().service;
    // The remembered user's login at the next start, the service holding
    // the token's answer longer than the program waits for it.
    enum Login { NoLogin, ServiceSlow, FailureBox };
    struct Case {
        const char *name;
        int afterStartMs; // the signal this long after START, or
        bool duringStop;  // as soon as the confirmed stop has begun
        int signal = SIGTERM;
        bool live = false;      // afterStartMs once live
        Login login = NoLogin;  // during the login at the start (nothing else happens)
        bool stalled = false;   // the ingest stops reading first
        bool hangUpIgnored = false; // started with SIGHUP ignored, which comes while live
        int loadPerCore = 0;    // the program on two cores with spinning threads
        bool secondSignal = false; // the signal again 1 s later: the end comes at once
        bool analyticsSilent = false; // usage events get no answer; the signal comes again at the program's end
    };
    const QByteArray kStopBegun = "execCommand(StopBroadcastRequestCmd) to \"GlobalCommander\" enter";
    const QByteArray kStopDone = "execCommandInQtThread(StopBroadcastFinishedCmd) to \"GlobalCommander\" enter";
    const Case cases[] = {
        {"0.3 s after START", 300, false},
        {"3 s after START", 3000, false},
        {"while the broadcast stops", 0, true},
        // Regressions: the login ran before the signals were handled, and a
        // closed terminal's SIGHUP was not handled at all: either killed
        // the program at once.
        {"SIGHUP 3 s into the broadcast", 3000, false, SIGHUP, true},
        {"SIGTERM while the remembered login waits", 0, false, SIGTERM, false, ServiceSlow},
        {"SIGTERM at the remembered login's failure box", 0, false, SIGTERM, false, FailureBox},
        {"SIGTERM live, the ingest reading nothing, two busy cores", 2000, false, SIGTERM, true, NoLogin, true, false, 2},
        {"SIGHUP ignored at the start, then SIGHUP and SIGTERM live", 3000, false, SIGTERM, true, NoLogin, false, true},
        {"SIGTERM twice live, the ingest reading nothing", 2000, false, SIGTERM, true, NoLogin, true, false, 0, true},
        // Regression: after a second signal on busy cores the watchdog cut
        // the end before the settings were saved (the main thread was
        // showing the windows again). That no window comes back while the
        // program quits is checked where the quit waits for the stop's end.
        {"SIGTERM twice live, the ingest reading nothing, two busy cores", 2000, false, SIGTERM, true, NoLogin, true,
         false, 2, true},
        // Regression: after the program's end was logged, leaving main
        // waited for the usage events still under way, past the quit's
        // bound.
        {"SIGTERM live, the analytics service answering nothing", 2000, false, SIGTERM, true, NoLogin, false, false, 0,
         false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_ingests.clear();
        // The ingest answers the stop's closing after 2 s, so that the stop
        // is under way when the signal comes.
        ASSERT_NO_FATAL_FAILURE(StartIngests({{SETTINGS_LEVEL_MOBILE, "Mobile"}},
                                             c.duringStop ? QStringList{"late=closeStream:2"} : QStringList{}));
        RealProgram run;
        QJsonObject routes = DeskRoutes(service, m_points);
        if (c.analyticsSilent)
            routes["/track/"] = QJsonArray{webfake::Answer::Ok("1").delay(30).o};
        ASSERT_TRUE(run.ok() && service.loadRoutes(routes) &&
                    run.configure(SETTINGS_LEVEL_MOBILE, service.base(), 2, true));
        if (c.hangUpIgnored)
            run.startWithHangUpIgnored();
        std::unique_ptr<CoresFence> fence;
        if (c.loadPerCore > 0) {
            // The program's threads start inside the fence and keep to its
            // cores.
            fence = std::make_unique<CoresFence>(2);
            ASSERT_TRUE(fence->ok());
        }
        ASSERT_TRUE(run.startAtMainWindow(service, TheServers().pulse)) << "no main window; log:\n" << run.log();
        QElapsedTimer live;
        if (c.login != NoLogin) {
            // The first run remembers the user; the second meets the slow
            // service.
            ASSERT_TRUE(run.endBy(SIGTERM, kQuitMs)) << run.log();
            QJsonObject slow = DeskRoutes(service, m_points);
            slow["PUT /refresh/rt-Secret-5c1"] =
                QJsonArray{webfake::Answer::Ok("{\"access_token\":\"acc-Secret-2\"}").delay(30).o};
            ASSERT_TRUE(service.loadRoutes(slow));
            ASSERT_TRUE(run.startRemembered(service, TheServers().pulse)) << run.log();
            ASSERT_TRUE(WaitFor([&] {
                for (const webfake::Request &r : service.requests())
                    if (r.method == QLatin1String("PUT") && r.target.startsWith(QLatin1String("/refresh/")))
                        return true;
                return !run.running();
            }, 60000) && run.running()) << "no remembered login; log:\n" << run.log();
            if (c.login == FailureBox) {
                ASSERT_TRUE(run.appears(QStringLiteral("Error - Login failed"), 30000)) << "no failure box; log:\n"
                                                                                     << run.log();
            }
            RunEvents(500);
        } else if (c.live) {
            ASSERT_TRUE(run.goLive()) << "not live; log:\n" << run.log();
            live.start();
            RunEvents(c.afterStartMs);
            if (c.stalled) {
                const QString stall = m_ingests[0]->dir() + QStringLiteral("/stall");
                ASSERT_TRUE(WriteAll(stall, "1"));
                const QString events = m_ingests[0]->dir() + QStringLiteral("/log.jsonl");
                ASSERT_TRUE(WaitFor([&] { return ReadAll(events).contains("\"stalled\""); }, 10000));
                // Long enough for the program's sends to fill what the
                // connection holds.
                RunEvents(4000);
            }
            if (c.hangUpIgnored) {
                ::kill(pid_t(run.pid()), SIGHUP);
                RunEvents(2000);
                ASSERT_TRUE(run.running()) << "SIGHUP ended the program; log:\n" << run.log();
                ASSERT_FALSE(run.fullLog().contains("quit requested by a signal")) << run.log();
                ASSERT_TRUE(run.appears(kMainWindowLive, 1000)) << "no longer live; log:\n" << run.log();
            }
        } else if (c.duringStop) {
            ASSERT_TRUE(run.goLive()) << "not live; log:\n" << run.log();
            RunEvents(3000);
            ASSERT_TRUE(run.pressStop()) << run.log();
            ASSERT_TRUE(WaitFor([&] { return run.fullLog().contains(kStopBegun); }, 10000)) << run.log();
        } else {
            ASSERT_TRUE(run.pressStart()) << run.log();
            RunEvents(c.afterStartMs);
        }
        const double liveSeconds = live.isValid() ? live.elapsed() / 1000.0 : 0.0;
        QElapsedTimer quit;
        std::unique_ptr<CpuLoad> load;
        if (c.loadPerCore > 0)
            load = std::make_unique<CpuLoad>(c.loadPerCore * CpuLoad::Cores(), 60);
        quit.start();
        QElapsedTimer second;
        QDateTime secondAt;
        bool ended = false;
        if (c.secondSignal) {
            ::kill(pid_t(run.pid()), c.signal);
            ended = WaitFor([&] { return !run.running(); }, 1000);
            second.start();
            secondAt = QDateTime::currentDateTime();
            ended = ended || run.endBy(c.signal, kQuitMs);
        } else if (c.analyticsSilent) {
            // Again once the program's end is logged: what follows it fits
            // even a second signal's bound.
            ::kill(pid_t(run.pid()), c.signal);
            ended = WaitFor([&] { return !run.running() || run.fullLog().contains("------- PROGRAM END -------"); },
                            kQuitMs);
            ended = ended && (!run.running() || run.endBy(c.signal, kQuitMs));
        } else {
            ended = run.endBy(c.signal, kQuitMs);
        }
        const qint64 quitMs = quit.elapsed();
        const qint64 secondMs = second.isValid() ? second.elapsed() : 0;
        load.reset();
        fence.reset();
        ASSERT_TRUE(ended) << "still running " << kQuitMs << " ms after the signal; log:\n" << run.log();
        std::printf("%s: ended %lld ms after the signal\n", c.name, static_cast<long long>(quitMs));
        for (const QByteArray &line : run.fullLog().split('\n'))
            if (line.contains("quit") || line.contains("PROGRAM END"))
                std::printf("  %s\n", line.constData());
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << run.log();
        // Every end is in order and logged to its end. After a second signal
        // the watchdog's end 1 s later may still cut what follows the log's
        // last line (a stage that holds the tree), and says so in its exit
        // code (3); the program's end itself comes before it.
        const QByteArray all = run.fullLog();
        const qsizetype programEnd = all.indexOf("------- PROGRAM END -------");
        const qsizetype cut = all.indexOf("the process ends now");
        EXPECT_GE(programEnd, 0) << run.log();
        EXPECT_TRUE(cut < 0 || (c.secondSignal && programEnd >= 0 && programEnd < cut)) << run.log();
        EXPECT_EQ(run.exitCode(), c.secondSignal && cut >= 0 ? 3 : 0) << run.log();
        if (c.secondSignal) {
            // At once: the main loop and the shut-down's waits end; what a
            // stuck stage holds is finished at the next start.
            std::printf("%s: ended %lld ms after the second signal\n", c.name, static_cast<long long>(secondMs));
            EXPECT_LT(secondMs, 3000) << run.log();
            // The settings were saved after the second signal: a level the
            // run did not use is written by the program's end alone.
            EXPECT_GE(QFileInfo(run.resource(QStringLiteral("level_game.xml"))).lastModified(), secondAt)
                << "the settings did not reach the disk; log:\n" << run.log();
            continue;
        }
        // In order, not cut short by the quit's last resort.
        EXPECT_FALSE(run.fullLog().contains("the process ends now")) << run.log();
        EXPECT_FALSE(run.fullLog().contains("the tree is left as it is")) << run.log();
        if (c.duringStop) {
            // Regression: the row's STOP was never confirmed, so no stop was
            // under way when the signal came.
            const QByteArray all = run.fullLog();
            const qsizetype signal = all.indexOf("quit requested by a signal");
            const qsizetype done = all.indexOf(kStopDone);
            EXPECT_LT(all.indexOf(kStopBegun), signal) << "the signal came before the stop";
            EXPECT_GE(done, 0) << "the stop under way never finished";
            if (done >= 0) {
                EXPECT_LT(signal, done) << "the signal came after the stop had finished";
            }
        }
        EXPECT_EQ(FilesUnder(run.recordings(), QStringLiteral("*.hdr_tmp")), QStringList()) << "a recording left unfinished";
        const std::vector<Played> played = PlayRecordings(run.recordings());
        if (c.duringStop || c.afterStartMs >= 3000) {
            EXPECT_EQ(played.size(), 1u) << "the broadcast was recorded";
        }
        if (c.live) {
            EXPECT_TRUE(run.fullLog().contains("quit: the broadcast is stopped first")) << run.log();
        }
        for (const Played &p : played) {
            EXPECT_GT(p.pictures, 0u) << p.file.toStdString();
            EXPECT_EQ(p.errors, QString()) << p.file.toStdString();
        }
        if (c.stalled && played.size() == 1) {
            // The recording holds what was taken while live, not what the
            // ingest got before it stopped reading.
            const std::vector<double> times = ProbeFile(played[0].file).videoTimes;
            const double last = times.empty() ? 0.0 : *std::max_element(times.begin(), times.end());
            std::printf("%s: %.1f s live, %.2f s recorded\n", c.name, liveSeconds, last);
            EXPECT_GT(last, liveSeconds - 2.0) << "the recording lost its end";
        }
    }
}

// Regression: SIGTERM while live left the broadcast open on the service in
// 4 of 7 runs. The quit ended the main loop as soon as the broadcast was
// idle, before the stop's deletion ran, or during it, whose tries then each
// failed at once. The quit waits for the deletion, whose tries each wait for
// the service's answer: two refusals, then the deletion, every time. A
// service that does not answer holds the end no longer than the quit's
// bound.
TEST_F(GoLive, QuitSignalWhileLiveDeletesTheBroadcastEveryTime)
{
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the TolvaneQuillon target first";
    webfake::Service &service = *TheServers().service;
    using webfake::Answer;
    struct Case {
        const char *name;
        int runs;
        QJsonArray deleteAnswers; // the service's, one a try
        int fewestTries, mostTries; // that the service then sees
        int secondSignalMs = -1;    // SIGTERM again this long after the first
        int endMs = kQuitMs;        // from the first signal
    };
    const Case cases[] = {
        {"two refusals, then the deletion", 9,
         {Answer::Status(500).delay(0.2).o, Answer::Status(503).o, Answer::Ok().delay(0.2).o}, 3, 3},
        // Regression: a second signal (a double Ctrl+C) ended the main loop
        // at once, before the stop's deletion was tried: the broadcast
        // stayed open on the service every time. The stages it resets may
        // lose the ingest's connection first, whose loss deletes the
        // broadcast too.
        {"a second signal 20 ms later", 5, {Answer::Ok().o}, 1, 2, 20, 20 + kSecondSignalBoundMs + 500},
        // The first try waits until the quit's loop must end, and no other
        // is sent.
        {"the service silent", 1, {Answer::Action("silence").o}, 1, 1, -1, kQuitThreadsMs + 500},
    };
    ASSERT_NO_FATAL_FAILURE(StartIngests({{SETTINGS_LEVEL_MOBILE, "Mobile"}}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int deleted = 0;
        for (int k = 1; k <= c.runs; ++k) {
            SCOPED_TRACE(k);
            QJsonObject routes = DeskRoutes(service, m_points);
            routes["DELETE /b/5"] = c.deleteAnswers;
            QElapsedTimer phase;
            phase.start();
            RealProgram run;
            ASSERT_TRUE(run.ok() && service.loadRoutes(routes) && run.configure(SETTINGS_LEVEL_MOBILE, service.base(), 2));
            ASSERT_TRUE(run.startAtMainWindow(service, TheServers().pulse)) << "no main window; log:\n" << run.log();
            const qint64 started = phase.restart();
            ASSERT_TRUE(run.goLive()) << "not live; log:\n" << run.log();
            const qint64 live = phase.restart();
            if (c.secondSignalMs >= 0) {
                ::kill(pid_t(run.pid()), SIGTERM);
                QThread::msleep(c.secondSignalMs);
            }
            ASSERT_TRUE(run.endBy(SIGTERM, kQuitMs)) << "still running; log:\n" << run.log();
            const qint64 ended = phase.elapsed();
            std::printf("%s, run %d: main window %lld ms, live %lld ms, end %lld ms\n", c.name, k,
                        static_cast<long long>(started), static_cast<long long>(live), static_cast<long long>(ended));
            EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << run.log();
            // In order. After a second signal the watchdog may still cut what
            // follows the log's last line, and says so in its exit code.
            const QByteArray all = run.fullLog();
            const qsizetype programEnd = all.indexOf("------- PROGRAM END -------");
            const qsizetype cut = all.indexOf("the process ends now");
            EXPECT_GE(programEnd, 0) << run.log();
            EXPECT_TRUE(cut < 0 || (c.secondSignalMs >= 0 && programEnd >= 0 && programEnd < cut))
                << "cut short by the watchdog; log:\n" << run.log();
            EXPECT_EQ(run.exitCode(), cut >= 0 ? kExitQuitCutShort : 0) << run.log();
            EXPECT_LT(ended, c.endMs) << run.log();
            ExpectNoWindowAfterTheQuit(run.fullLog());
            const int tries = Requests(service, "DELETE", "/b/5");
            EXPECT_TRUE(tries >= c.fewestTries && tries <= c.mostTries)
                << tries << " of the deletion's tries; log:\n" << run.log();
            deleted += tries >= c.fewestTries && tries <= c.mostTries;
        }
        std::printf("%s: the broadcast was deleted in %d of %d quits while live\n", c.name, deleted, c.runs);
    }
}

// Regression: the end of the X server (a desktop session's end) crashed the
// program: Qt's X11 platform, or Xlib's default handler on a connection of
// the program's own, called exit() on whichever thread noticed first, and
// static objects were destroyed under the running node threads (SIGSEGV
// while live, an abort on a destroyed lock while idle). The recording kept
// no index, the service kept the broadcast open, and the crash hand-over
// printed on the console and tried to open its window on the dead display.
// A lost display ends the program as a quit signal does, whichever
// connection breaks first.
TEST_F(GoLive, LostDisplayEndsTheProgramAsAQuitSignalDoes)
{
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the TolvaneQuillon target first";
    webfake::Service &service = *TheServers().service;
    enum Break {
        ServerEnds,    // the X server ends
        GrabbersFirst, // the connections the start made and the grabs use (screen, cursor) break, the others during the quit
        ToolkitFirst,  // Qt's connection (the program's first) breaks, the others during the quit
    };
    struct Case {
        const char *name;
        bool live;
        Break how;
    };
    const Case cases[] = {
        {"the X server ends while live", true, ServerEnds},
        {"the X server ends at the main window", false, ServerEnds},
        {"the screen grabber's connection breaks first", true, GrabbersFirst},
        {"Qt's connection breaks first", true, ToolkitFirst},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_ingests.clear();
        ASSERT_NO_FATAL_FAILURE(StartIngests({{SETTINGS_LEVEL_MOBILE, "Mobile"}}));
        // An X server of the case's own (its screen the bench's size), which
        // the program reaches through the cutter.
        XvfbServer x;
        ASSERT_TRUE(x.start(QStringLiteral("%1x%2x24").arg(kScreenW).arg(kScreenH)));
        XConnectionCutter cutter;
        ASSERT_TRUE(cutter.start(x.name()));
        RealProgram run;
        run.onDisplay(x, cutter.name());
        ASSERT_TRUE(run.ok() && service.loadRoutes(DeskRoutes(service, m_points)) &&
                    run.configure(SETTINGS_LEVEL_MOBILE, service.base(), 2, true));
        ASSERT_TRUE(run.startAtMainWindow(service, TheServers().pulse)) << "no main window; log:\n" << run.log();
        const int atMainWindow = cutter.connections();
        QElapsedTimer live;
        if (c.live) {
            ASSERT_TRUE(run.goLive()) << "not live; log:\n" << run.log();
            live.start();
            RunEvents(3000);
        }
        const int whileLive = cutter.connections();
        std::printf("%s: %d connections at the main window, %d while live\n", c.name, atMainWindow, whileLive);
        const double liveSeconds = live.isValid() ? live.elapsed() / 1000.0 : 0.0;
        QElapsedTimer end;
        end.start();
        switch (c.how) {
        case ServerEnds:
            x.end();
            break;
        case GrabbersFirst:
        case ToolkitFirst:
            if (c.how == GrabbersFirst) {
                const std::vector<int> grabs = cutter.busy(atMainWindow, whileLive, 300);
                ASSERT_FALSE(grabs.empty()) << "the grabs use no connection the start made";
                for (int k : grabs)
                    cutter.cut(k, k + 1);
            } else {
                cutter.cut(0, 1);
            }
            // The others as soon as the quit runs, as the server's end follows.
            WaitFor([&] { return !run.running() || run.fullLog().contains("quit requested"); }, 3000);
            cutter.cut(0, cutter.connections());
            break;
        }
        const bool ended = run.waitForEnd(kQuitMs);
        const qint64 endMs = end.elapsed();
        ASSERT_TRUE(ended) << "still running " << kQuitMs << " ms after the break; log:\n" << run.log();
        std::printf("%s: ended %lld ms after the break\n", c.name, static_cast<long long>(endMs));
        const QByteArray all = run.fullLog();
        for (const QByteArray &line : all.split('\n'))
            if (line.contains("quit") || line.contains("X11") || line.contains("PROGRAM END"))
                std::printf("  %s\n", line.constData());
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << "crashed; log:\n" << run.log();
        EXPECT_EQ(run.exitCode(), kExitDisplayLost) << run.log();
        EXPECT_TRUE(all.contains("------- PROGRAM END -------")) << run.log();
        EXPECT_FALSE(all.contains("the process ends now")) << "cut short by the watchdog; log:\n" << run.log();
        // Nothing opens a window once the display is gone: not the program,
        // not the crash hand-over (which did not run at all).
        ExpectNoWindowAfterTheQuit(all);
        // Each way in: a connection of the program's own tells the quit
        // from the Xlib call that noticed; Qt's calls exit(), which the
        // program takes over on the main thread.
        const qsizetype ownNoticed = all.indexOf("quit: the display is gone");
        const qsizetype qtNoticed = all.indexOf("quit: exit(1) was called on the main thread");
        if (c.how == GrabbersFirst) {
            EXPECT_GE(ownNoticed, 0) << run.log();
            EXPECT_TRUE(qtNoticed < 0 || ownNoticed < qtNoticed) << run.log();
        }
        if (c.how == ToolkitFirst) {
            EXPECT_GE(qtNoticed, 0) << run.log();
            EXPECT_TRUE(ownNoticed < 0 || qtNoticed < ownNoticed) << run.log();
        }
        EXPECT_FALSE(QFileInfo::exists(run.temporary() + QStringLiteral("/temp/crashreport.zip")));
        EXPECT_FALSE(run.console().contains("zip adding"));
        if (!c.live)
            continue;
        // As a quit while live: stopped, recorded to its end, deleted.
        EXPECT_TRUE(all.contains("quit: the broadcast is stopped first")) << run.log();
        EXPECT_GE(Requests(service, "DELETE", "/b/5"), 1) << "the service was not told of the stop";
        EXPECT_EQ(FilesUnder(run.recordings(), QStringLiteral("*.hdr_tmp")), QStringList()) << "a recording left unfinished";
        const std::vector<Played> played = PlayRecordings(run.recordings());
        ASSERT_EQ(played.size(), 1u) << "the broadcast was recorded";
        EXPECT_EQ(played[0].errors, QString()) << played[0].file.toStdString();
        const Probe p = ProbeFile(played[0].file);
        const Probe::Stream *audio = p.of("audio");
        ASSERT_FALSE(p.videoTimes.empty());
        ASSERT_NE(audio, nullptr);
        ASSERT_GT(audio->rate, 0);
        const double lastPicture = *std::max_element(p.videoTimes.begin(), p.videoTimes.end());
        const double sound = double(DecodedSound(played[0].file).size()) / audio->rate;
        std::printf("%s: %.1f s live before the break, pictures to %.2f s, sound to %.2f s\n", c.name, liveSeconds,
                    lastPicture, sound);
        EXPECT_GT(lastPicture, liveSeconds - 1.0) << "the recording lost its end";
        EXPECT_NEAR(sound, lastPicture, 1.0) << "the sound against the pictures";
    }
}

} // namespace golive
