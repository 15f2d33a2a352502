// The program as a new user meets it: build/bin/Tolvane Quillon started on a
// private X server with a tray host, a private PulseAudio, the loopback fake
// of the web service and the fake ingest, driven with xdotool on its own
// windows (each found by its title, every click at its control's place in
// the window). What the service recorded, what the ingest saved and what
// the program logged are read back afterwards.

#include "support/LogCapture.h"
#include "support/ProgramWorld.h"
#include "support/PrivatePulseAudio.h"
#include "support/RtmpTestPeers.h"
#include "support/Screenshots.h"
#include "support/ServiceSettings.h"
#include "support/WebServiceFake.h"

#include "settings/HarvolySettings.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <algorithm>

#include "PictureStamps.h"

// Xlib's macros clash with Qt's names: its headers come last.
#include "support/XvfbServer.h"
#include "QuillonTestPaths.h"
#include "ProgramWindows.h"
#undef Status // an Xlib type macro; the fake service's answers have a Status()

namespace {

using webfake::Answer;

// The go-live harness's screen: taller than the main window with the room
// it keeps below its face for the video-source list.
constexpr int kScreenW = 1920, kScreenH = 1080;
constexpr int kExitMs = 20000; // from the tray's Exit to the process's end
// Bounds of the waits for a window: they end as soon as it shows (or goes),
// and on two cores under load the program takes its time to draw.
constexpr int kWindowMs = 60000;

const QString kLoginWindow = QStringLiteral("Tolvane Quillon - Login Window");
const QString kLoginFailed = QStringLiteral("Error - Login failed");
const QString kWaiting = QStringLiteral("Quillon - Loading");

// What the scenario (desk_scenario.json) expects and hands out; every
// secret carries "Secret", so that one leaked is plain to see.
const QString kAddress = QStringLiteral("ann@example.com");
const QString kPassword = QStringLiteral("pw-Secret-71");
const QString kRefreshToken = QStringLiteral("rt-Secret-5c1");
const QString kPublishPassword = QStringLiteral("pub-Secret-93");
const QString kStreamTitle = QStringLiteral("Tuesday rehearsal");

bool InPrivateNetwork()
{
    return qEnvironmentVariable("QUILLON_PRIVATE_NET") == QLatin1String("1");
}

bool Installed(const char *program)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

// The scenario every run starts from, with the fake's address filled in.
QJsonObject DeskRoutes(const webfake::Service &service)
{
    QByteArray text = ReadAll((QuillonTestSourceDir() + QStringLiteral("/tests/golive/desk_scenario.json")));
    text.replace("@SERVICE@", service.hostPort().toUtf8());
    return QJsonDocument::fromJson(text).object().value(QStringLiteral("routes")).toObject();
}

// True while some X client owns the tray selection of the screen.
bool TrayTaken(const QString &display)
{
    Display *d = XOpenDisplay(display.toLatin1().constData());
    if (!d)
        return false;
    const Atom tray = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    const bool taken = XGetSelectionOwner(d, tray) != 0;
    XCloseDisplay(d);
    return taken;
}

// The inner parts of the login window's two fields (its coordinates).
const QRect kAddressField(148, 78, 124, 13);
const QRect kPasswordField(148, 103, 124, 12);

// The rows of a field on a screenshot that hold more than one colour: the
// empty plate is a gradient from top to bottom, so every row of it is one
// colour, and a character breaks that.
int MarkedRows(const QImage &shot, const QPoint &window, const QRect &field)
{
    const QRect r = field.translated(window);
    int marked = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QSet<QRgb> colours;
        for (int x = r.left(); x <= r.right(); ++x)
            colours.insert(shot.pixel(x, y));
        marked += colours.size() > 1;
    }
    return marked;
}

// The program's requests in the fake's record: method, path without the
// query, body.
struct Seen {
    QString method, path;
    QByteArray body;
    QString target;
};
QList<Seen> Requests(webfake::Service &service)
{
    QList<Seen> seen;
    for (const webfake::Request &r : service.requests())
        seen.append({r.method, QUrl(r.target).path(), r.body, r.target});
    return seen;
}
int Count(const QList<Seen> &seen, const QString &method, const QString &path)
{
    int n = 0;
    for (const Seen &s : seen)
        n += s.method == method && s.path == path;
    return n;
}
QStringList Summary(const QList<Seen> &seen)
{
    QStringList lines;
    for (const Seen &s : seen)
        lines << s.method + QLatin1Char(' ') + s.target;
    return lines;
}

// The names of the analytics events the fake received.
QStringList AnalyticsEvents(const QList<Seen> &seen)
{
    QStringList names;
    for (const Seen &s : seen) {
        if (s.path != QLatin1String("/track/"))
            continue;
        const QString data = QUrlQuery(QUrl(s.target).query()).queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded);
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromBase64(data.toLatin1())).object();
        names << o.value(QStringLiteral("event")).toString();
    }
    return names;
}

// Every file under folder that holds text (the secret store's file, the
// settings, the log): the secrets must be looked for in all of them.
QStringList FilesHolding(const QString &folder, const QString &text)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (ReadAll(file).contains(text.toUtf8()))
            found << file;
    }
    return found;
}

// One place of the desk: the X server with its tray host, PulseAudio, the
// fake service and, for going live, the fake ingest; the program's private
// world and its runs on them.
class FromTheWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!XvfbServer::installed() || !Installed("xdotool") || !Installed("ffmpeg"))
            GTEST_SKIP() << "Xvfb, xdotool or ffmpeg is not installed";
        ASSERT_TRUE(QFile::exists(kProgram)) << "build the TolvaneQuillon target first";
        ASSERT_TRUE(m_world.ok());
        ASSERT_TRUE(m_x.start(QStringLiteral("%1x%2x24").arg(kScreenW).arg(kScreenH)));
        m_service = webfake::SharedService();
        ASSERT_NE(m_service, nullptr) << "the fake web service did not start";
        m_routes = DeskRoutes(*m_service);
        ASSERT_FALSE(m_routes.isEmpty());
        ASSERT_TRUE(m_service->loadRoutes(m_routes));
        ASSERT_TRUE(PointProgramAt(m_world.res(), m_service->base()));
        StartTray();
        // The address the program hands the desktop's browser lands here.
        m_browser = m_world.root() + QStringLiteral("/browser.sh");
        ASSERT_TRUE(WriteAll(m_browser, "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/browser.txt\"\n"));
        QFile::setPermissions(m_browser, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
        if (m_trayer.state() != QProcess::NotRunning) {
            m_trayer.terminate();
            if (!m_trayer.waitForFinished(5000)) {
                m_trayer.kill();
                m_trayer.waitForFinished(2000);
            }
        }
    }

    // trayer as the desktop's tray host (top right, 120 by 32 pixels). Where
    // it cannot run the tray menu is the main window's context menu.
    void StartTray()
    {
        if (!Installed("trayer")) {
            std::printf("desk: no trayer: Stop and Exit come from the main window's context menu\n");
            return;
        }
        m_trayer.setProcessChannelMode(QProcess::ForwardedChannels);
        m_trayer.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                                  "120", "--height", "32"});
        m_tray = m_trayer.waitForStarted(5000) && WaitFor([&] { return TrayTaken(m_x.name()); }, kWindowMs);
        std::printf("desk: %s\n", m_tray ? "the tray host trayer runs: Stop and Exit come from the tray icon's menu"
                                         : "trayer took no tray: Stop and Exit come from the main window's context menu");
    }

    QProcessEnvironment ProgramEnvironment() const
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        extra.insert(QStringLiteral("DISPLAY"), m_x.name());
        extra.insert(QStringLiteral("QUILLON_EXTRA_CA_FILE"), m_service->caFile());
        extra.insert(QStringLiteral("QUILLON_CAPTURE_BACKEND"), QStringLiteral("synthetic"));
        extra.insert(QStringLiteral("XDG_CONFIG_HOME"), m_world.home() + QStringLiteral("/.config"));
        extra.insert(QStringLiteral("BROWSER"), m_browser);
        if (m_pulse.ready())
            extra.insert(QStringLiteral("PULSE_SERVER"), m_pulse.server());
        return extra;
    }

    void StartProgram()
    {
        ASSERT_EQ(m_program.state(), QProcess::NotRunning);
        StartProgramAndWaitForLoop(m_world, m_program, {}, ProgramEnvironment());
    }

    // Ends the run from the tray menu's Exit; the program ends by itself
    // with code 0 within the bound.
    void ExitFromTheTray()
    {
        ASSERT_NO_FATAL_FAILURE(ChooseFromTrayMenu(QStringLiteral("Exit")));
        ASSERT_TRUE(m_program.waitForFinished(kExitMs)) << "no end within " << kExitMs << " ms; log:\n" << Log();
        EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_program.exitCode(), 0) << m_program.readAll().toStdString();
        EXPECT_TRUE(m_world.logText().contains("------- PROGRAM END -------"));
    }

    // ---- the windows, as xdotool sees them

    // What an X client prints about this server (bounded); answered: it
    // ran to its end.
    QByteArray XOutput(const QString &program, const QStringList &args, bool *answered = nullptr) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_x.name());
        p.setProcessEnvironment(env);
        p.start(program, args);
        const bool ended = p.waitForFinished(kXClientMs) && p.exitStatus() == QProcess::NormalExit;
        if (answered)
            *answered = ended;
        return p.readAllStandardOutput();
    }

    QStringList Search(const QString &title, bool *answered = nullptr) const
    {
        return QString::fromLatin1(XOutput(QStringLiteral("xdotool"), SearchTopLevel(title), answered))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool Shown(const QString &title) const { return !Search(title).isEmpty(); }
    bool Appears(const QString &title, int ms = kWindowMs) const
    {
        // Shown and still shown a moment later: at a live start the root
        // re-shows the main window with new flags, which hides it briefly.
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() && m_program.state() != QProcess::NotRunning) {
            if (Shown(title)) {
                QThread::msleep(300);
                if (Shown(title))
                    return true;
            }
            QThread::msleep(50);
        }
        return Shown(title);
    }
    // Live once the control bar shows: the main window takes its live title
    // as the start begins and then hides for the waiting window until the
    // streams are up, which a busy machine makes long enough to be seen.
    bool AppearsLive() const { return Appears(kControlBar, kLiveWindowMs) && Appears(kMainWindowLive); }
    // Gone only by a search that ran to its end: one cut short finds nothing.
    bool Goes(const QString &title, int ms = kWindowMs) const
    {
        return WaitFor([&] {
            bool answered = false;
            return Search(title, &answered).isEmpty() && answered;
        }, ms);
    }

    // The window's place in the screen's stacking order, bottom first: its
    // top-level ancestor among the root's children, as XQueryTree lists
    // them (without a window manager the window itself, with one its
    // frame); -1 when it is not shown.
    int StackingPlace(const QString &title) const
    {
        const QStringList ids = Search(title);
        if (ids.isEmpty())
            return -1;
        Display *d = XOpenDisplay(m_x.name().toLatin1().constData());
        if (!d)
            return -1;
        Window w = Window(ids.last().toULong());
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        int place = -1;
        bool found = true;
        while (found) {
            found = XQueryTree(d, w, &root, &parent, &children, &n) != 0;
            if (children)
                XFree(children);
            children = nullptr;
            if (!found || parent == root)
                break;
            w = parent;
        }
        if (found && XQueryTree(d, root, &root, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n; ++i)
                if (children[i] == w)
                    place = int(i);
            if (children)
                XFree(children);
        }
        XCloseDisplay(d);
        return place;
    }
    // Both shown, the first above the second.
    bool Over(const QString &upper, const QString &lower) const
    {
        const int u = StackingPlace(upper), l = StackingPlace(lower);
        return u >= 0 && l >= 0 && u > l;
    }

    // The window's place on the screen (empty when it is not shown).
    QRect Geometry(const QString &title)
    {
        const QStringList ids = Search(title);
        if (ids.isEmpty())
            return QRect();
        QRect at;
        for (const QByteArray &line : XOutput(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", ids.last()}).split('\n')) {
            const QList<QByteArray> kv = line.split('=');
            if (kv.size() != 2)
                continue;
            const int v = kv[1].toInt();
            if (kv[0] == "X")
                at.moveLeft(v);
            else if (kv[0] == "Y")
                at.moveTop(v);
            else if (kv[0] == "WIDTH")
                at.setWidth(v);
            else if (kv[0] == "HEIGHT")
                at.setHeight(v);
        }
        return at;
    }
    QPoint Origin(const QString &title)
    {
        const QRect r = Geometry(title);
        return r.isValid() ? r.topLeft() : QPoint(-1, -1);
    }

    // A click (button 1 unless told) at x, y of the window of that title.
    void ClickIn(const QString &title, int x, int y, int button = 1)
    {
        const QPoint o = Origin(title);
        ASSERT_GE(o.x(), 0) << title.toStdString() << " is not shown; log:\n" << Log();
        ASSERT_TRUE(m_x.xdotool({"mousemove", QString::number(o.x() + x), QString::number(o.y() + y), "click",
                                 QString::number(button)}));
        QThread::msleep(150);
    }
    // Keyboard focus follows the pointer: click into the field, then type.
    void TypeInto(const QString &title, int x, int y, const QString &text)
    {
        ASSERT_NO_FATAL_FAILURE(ClickIn(title, x, y));
        ASSERT_TRUE(m_x.xdotool({"key", "ctrl+a", "BackSpace"}));
        ASSERT_TRUE(m_x.xdotool({"type", "--delay", "15", text}));
    }
    void Keys(const QStringList &keys)
    {
        for (const QString &k : keys) {
            ASSERT_TRUE(m_x.xdotool({"key", k}));
            QThread::msleep(80);
        }
    }

    // The tray icon's menu (or, without a tray host, the main window's
    // context menu), the entry chosen with the keyboard: the menu opens with
    // nothing selected, and Up goes to the enabled entries from the bottom.
    // While live only the last ones are sure to be enabled: the menu is
    // disabled as the main window hides for the start, and going live
    // enables Stop and Show Control Bar alone.
    void ChooseFromTrayMenu(const QString &entry)
    {
        const bool live = Shown(kMainWindowLive) || m_live;
        const QStringList setUp{"Exit", "Open at Login", "Logoff", "Go Live", "Show Quillon"};
        const QStringList onAir{"Stop", "Show Control Bar"};
        const int at = (live ? onAir : setUp).indexOf(entry);
        ASSERT_GE(at, 0) << entry.toStdString() << " is not enabled " << (live ? "while live" : "in set-up");
        if (m_tray) {
            const QPoint icon = TrayIcon();
            ASSERT_GE(icon.x(), 0) << "the tray icon has no place in the tray";
            ASSERT_TRUE(m_x.xdotool({"mousemove", QString::number(icon.x()), QString::number(icon.y()), "click", "3"}));
        } else {
            const QString main = live ? kMainWindowLive : kMainWindow;
            ASSERT_NO_FATAL_FAILURE(ClickIn(main, 200, 300, 3));
        }
        QThread::msleep(500);
        QStringList keys;
        for (int i = 0; i <= at; ++i)
            keys << QStringLiteral("Up");
        keys << QStringLiteral("Return");
        ASSERT_NO_FATAL_FAILURE(Keys(keys));
    }

    // The middle of the program's tray icon: its window inside trayer's
    // panel (the capture-area markers of a broadcast sit in the same corner).
    QPoint TrayIcon()
    {
        QPoint found(-1, -1);
        const QRegularExpression absolute(QStringLiteral("\\s\\+(-?\\d+)\\+(-?\\d+)$"));
        const QRegularExpression size(QStringLiteral("\\s(\\d+)x(\\d+)\\+"));
        WaitFor([&] {
            int panelDepth = -1;
            for (const QByteArray &raw : XOutput(QStringLiteral("xwininfo"), {"-root", "-tree"}).split('\n')) {
                const QString line = QString::fromLatin1(raw);
                const int depth = int(line.size() - line.trimmed().size());
                if (line.contains(QLatin1String("\"panel\": (\"panel\" \"trayer\")"))) {
                    panelDepth = depth;
                    continue;
                }
                if (panelDepth < 0 || line.trimmed().isEmpty())
                    continue;
                if (depth <= panelDepth) {
                    panelDepth = -1;
                    continue;
                }
                const auto at = absolute.match(line);
                const auto wh = size.match(line);
                if (line.contains(QLatin1String("\"Tolvane Quillon\"")) && at.hasMatch() && wh.hasMatch()) {
                    found = QPoint(at.captured(1).toInt() + wh.captured(1).toInt() / 2,
                                   at.captured(2).toInt() + wh.captured(2).toInt() / 2);
                    return true;
                }
            }
            return false;
        }, kWindowMs);
        return found;
    }

    // One frame of the whole screen, to build/screenshots/main/.
    QImage Screenshot(const QString &name)
    {
        const QString file = ScreenshotPath(name, QStringLiteral("main"));
        QFile::remove(file);
        RunForOutput(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                                                 QStringLiteral("%1x%2").arg(kScreenW).arg(kScreenH), "-i", m_x.name(),
                                                 "-frames:v", "1", file});
        QImage shot(file);
        EXPECT_FALSE(shot.isNull()) << "no screenshot " << name.toStdString();
        return shot;
    }

    // The end of the program's log, for a failure's message.
    std::string Log() const
    {
        const QList<QByteArray> lines = m_world.logText().split('\n');
        return lines.mid(std::max<qsizetype>(0, lines.size() - 60)).join('\n').toStdString();
    }

    // Logs in from the login window: address, password, "Remember me" as
    // asked (it comes ticked), LOGIN.
    void LogIn(const QString &password, bool remember = true)
    {
        ASSERT_TRUE(Appears(kLoginWindow)) << "no login window; log:\n" << Log();
        QThread::msleep(300);
        ASSERT_NO_FATAL_FAILURE(TypeInto(kLoginWindow, 200, 84, kAddress));
        ASSERT_NO_FATAL_FAILURE(TypeInto(kLoginWindow, 200, 108, password));
        if (!remember) {
            ASSERT_NO_FATAL_FAILURE(ClickIn(kLoginWindow, 143, 131)); // the box
        }
        ASSERT_NO_FATAL_FAILURE(ClickIn(kLoginWindow, 266, 162)); // LOGIN
    }

    // The log holds none of the secrets the run typed or received.
    void ExpectNoSecretInTheLog()
    {
        const QByteArray log = m_world.logText();
        ASSERT_FALSE(log.isEmpty());
        for (const QString &secret : {kPassword, kRefreshToken, kPublishPassword, QStringLiteral("acc-Secret"),
                                      QStringLiteral("-Secret-p"), QStringLiteral("-Secret-b")})
            EXPECT_FALSE(log.contains(secret.toUtf8())) << "qt.log holds " << secret.toStdString();
    }

    ProgramWorld m_world;
    PrivatePulseAudio m_pulse;
    XvfbServer m_x;
    QProcess m_trayer;
    bool m_tray = false;
    bool m_live = false;
    webfake::Service *m_service = nullptr;
    QJsonObject m_routes;
    QString m_browser;
    QProcess m_program;
};

} // namespace

// Three starts on one settings folder. The first logs in with "Remember me"
// ticked and ends from the tray; the second comes straight to the main
// window by the remembered refresh token, logs off and logs in again with
// the box clear; the third shows an empty login window, no token is left on
// disk, and a password the service refuses brings the failure box and the
// login window back with nothing kept.
TEST_F(FromTheWindows, RememberMeDecidesTheNextStartAndARefusedPasswordKeepsNothing)
{
    // First start: a new user.
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(Appears(kLoginWindow)) << Log();
    QThread::msleep(500);
    Screenshot(QStringLiteral("login"));
    ASSERT_NO_FATAL_FAILURE(LogIn(kPassword));
    ASSERT_TRUE(Appears(kMainWindow)) << "no main window after the login; log:\n" << Log();
    EXPECT_TRUE(Goes(kLoginWindow));
    EXPECT_TRUE(m_world.logText().contains("Channels received number: 3")) << Log();
    QThread::msleep(800);
    Screenshot(QStringLiteral("main-set-up"));
    ASSERT_NO_FATAL_FAILURE(ExitFromTheTray());
    QList<Seen> seen = Requests(*m_service);
    EXPECT_EQ(Count(seen, "POST", "/tokens"), 1) << Summary(seen).join('\n').toStdString();
    for (const Seen &s : seen)
        if (s.path == QLatin1String("/tokens")) {
            EXPECT_TRUE(s.body.contains("\"grant_type\":\"password\"")) << s.body.toStdString();
        }
    EXPECT_GE(Count(seen, "GET", "/accounts/7/events"), 1);
    EXPECT_GE(Count(seen, "GET", "/accounts/7/draft_events"), 1);
    EXPECT_TRUE(AnalyticsEvents(seen).contains(QStringLiteral("Quillon Closing"))) << AnalyticsEvents(seen).join(',').toStdString();
    EXPECT_FALSE(FilesHolding(m_world.root(), kRefreshToken).isEmpty()) << "the remembered user's token is kept";
    EXPECT_TRUE(FilesHolding(m_world.root(), kPassword).isEmpty()) << FilesHolding(m_world.root(), kPassword).join(' ').toStdString();
    ExpectNoSecretInTheLog();

    // Second start: the remembered user comes in by the refresh token.
    ASSERT_TRUE(m_service->loadRoutes(m_routes));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(Appears(kMainWindow)) << "no main window for the remembered user; log:\n" << Log();
    EXPECT_FALSE(Shown(kLoginWindow));
    seen = Requests(*m_service);
    EXPECT_EQ(Count(seen, "PUT", "/refresh/" + kRefreshToken), 1) << Summary(seen).join('\n').toStdString();
    EXPECT_EQ(Count(seen, "POST", "/tokens"), 0) << "no password grant without a password";
    QThread::msleep(500);
    ASSERT_NO_FATAL_FAILURE(ChooseFromTrayMenu(QStringLiteral("Logoff")));
    ASSERT_TRUE(Appears(kLoginWindow)) << Log();
    EXPECT_TRUE(m_world.logText().contains("Menu logoff pressed"));
    ASSERT_NO_FATAL_FAILURE(LogIn(kPassword, false));
    ASSERT_TRUE(Appears(kMainWindow)) << Log();
    QThread::msleep(500);
    ASSERT_NO_FATAL_FAILURE(ExitFromTheTray());
    seen = Requests(*m_service);
    EXPECT_EQ(Count(seen, "DELETE", "/tokens/" + kRefreshToken), 1) << "the log-off signs out";
    EXPECT_EQ(Count(seen, "POST", "/tokens"), 1);
    EXPECT_TRUE(FilesHolding(m_world.root(), kRefreshToken).isEmpty())
        << FilesHolding(m_world.root(), kRefreshToken).join(' ').toStdString();
    ExpectNoSecretInTheLog();

    // Third start: nobody is remembered; the service refuses the password.
    QJsonObject refusing = m_routes;
    refusing[QStringLiteral("POST /tokens")] = QJsonArray{
        Answer::Status(401, "{\"error\":\"invalid_grant\",\"error_description\":\"Wrong e-mail or password\"}").o};
    ASSERT_TRUE(m_service->loadRoutes(refusing));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(Appears(kLoginWindow)) << Log();
    QThread::msleep(500);
    {
        // Both fields empty.
        const QImage shot = Screenshot(QStringLiteral("login-forgotten"));
        EXPECT_EQ(MarkedRows(shot, Origin(kLoginWindow), kAddressField), 0);
        EXPECT_EQ(MarkedRows(shot, Origin(kLoginWindow), kPasswordField), 0);
    }
    ASSERT_NO_FATAL_FAILURE(LogIn(QStringLiteral("pw-Secret-wrong")));
    ASSERT_TRUE(Appears(kLoginFailed)) << "no failure box; log:\n" << Log();
    Screenshot(QStringLiteral("login-refused"));
    ASSERT_NO_FATAL_FAILURE(ClickIn(kLoginFailed, 60, 30)); // the pointer brings the keyboard
    ASSERT_NO_FATAL_FAILURE(Keys({QStringLiteral("Return")}));
    EXPECT_TRUE(Goes(kLoginFailed));
    ASSERT_TRUE(Appears(kLoginWindow)) << "back at the login window";
    EXPECT_FALSE(Shown(kMainWindow));
    QThread::msleep(300);
    EXPECT_GT(MarkedRows(Screenshot(QStringLiteral("login-again")), Origin(kLoginWindow), kAddressField), 0)
        << "the typed address is still there";
    EXPECT_TRUE(FilesHolding(m_world.root(), QStringLiteral("pw-Secret-wrong")).isEmpty());
    EXPECT_TRUE(FilesHolding(m_world.root(), kRefreshToken).isEmpty());
    // CANCEL ends the program.
    ASSERT_NO_FATAL_FAILURE(ClickIn(kLoginWindow, 175, 162));
    ASSERT_TRUE(m_program.waitForFinished(kExitMs)) << Log();
    EXPECT_EQ(m_program.exitCode(), 0);
    ExpectNoSecretInTheLog();
    EXPECT_FALSE(m_world.logText().contains("pw-Secret-wrong"));
}

namespace {

// What ffprobe reads in the stream the ingest saved.
struct StreamRead {
    QString videoCodec, audioCodec;
    int width = 0, height = 0, rate = 0, channels = 0;
    double fps = 0, duration = 0, firstVideo = -1;
    std::vector<double> videoTimes; // in the file's order
};
StreamRead ProbeStream(const QString &file)
{
    StreamRead r;
    const QJsonObject o = QJsonDocument::fromJson(RunForOutput(QStringLiteral("ffprobe"),
                                                               {"-v", "error", "-show_streams", "-show_format",
                                                                "-show_entries", "packet=pts_time,codec_type", "-of",
                                                                "json", file})
                                                      .toUtf8())
                              .object();
    for (const QJsonValue &v : o.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value(QStringLiteral("codec_type")).toString() == QLatin1String("video")) {
            r.videoCodec = s.value(QStringLiteral("codec_name")).toString();
            r.width = s.value(QStringLiteral("width")).toInt();
            r.height = s.value(QStringLiteral("height")).toInt();
            const QStringList fps = s.value(QStringLiteral("avg_frame_rate")).toString().split(QLatin1Char('/'));
            if (fps.size() == 2 && fps[1].toDouble() > 0)
                r.fps = fps[0].toDouble() / fps[1].toDouble();
        } else {
            r.audioCodec = s.value(QStringLiteral("codec_name")).toString();
            r.rate = s.value(QStringLiteral("sample_rate")).toString().toInt();
            r.channels = s.value(QStringLiteral("channels")).toInt();
        }
    }
    for (const QJsonValue &v : o.value(QStringLiteral("packets")).toArray()) {
        const QJsonObject k = v.toObject();
        if (k.value(QStringLiteral("codec_type")).toString() == QLatin1String("video")) {
            const double t = k.value(QStringLiteral("pts_time")).toString().toDouble();
            r.firstVideo = r.firstVideo < 0 ? t : std::min(r.firstVideo, t);
            r.videoTimes.push_back(t);
        }
    }
    r.duration = o.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    return r;
}

// The text of the first element of that name in an XML file.
QString XmlItem(const QString &file, const char *name)
{
    QXmlStreamReader xml(ReadAll(file));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String(name))
            return xml.readElementText();
    }
    return QString();
}

// Settings of the program's resources copy, before a start.
bool SetGlobal(const QString &resources, const std::vector<std::pair<const char *, QString>> &items)
{
    settings::HarvolySettings s(resources + QLatin1Char('/'));
    s.Load();
    auto g = s.GetGlobal();
    for (const auto &[key, value] : items)
        g->SetItemContent(key, value.toStdString());
    return s.Save();
}

// The preferences window's places: the VIDEO tab, the video bitrate edit on
// its page, SAVE.
const QString kPreferences = QStringLiteral("Preferences");
const QPoint kVideoTab(155, 77);
const QPoint kVideoBitrate(210, 263);
const QPoint kSaveButton(480, 396);

// The stream names the ingest was asked to publish, and the sizes the
// metadata of every connection named.
QStringList PublishedNames(const TestPeerProcess &ingest)
{
    QStringList names;
    for (const QJsonObject &o : IngestLog(ingest)) {
        const QJsonArray values = o.value(QStringLiteral("values")).toArray();
        if (values.size() > 3 && values.at(0).toString() == QLatin1String("publish"))
            names << values.at(3).toString();
    }
    return names;
}
struct Metadata {
    int width = 0, height = 0, videoKbps = 0;
};
std::vector<Metadata> MetadataSent(const TestPeerProcess &ingest)
{
    std::vector<Metadata> out;
    for (const QJsonObject &o : IngestLog(ingest)) {
        const QJsonArray values = o.value(QStringLiteral("values")).toArray();
        if (o.value(QStringLiteral("type")).toInt() != 18 || values.size() < 3 ||
            values.at(1).toString() != QLatin1String("onMetaData"))
            continue;
        Metadata m;
        for (const QJsonValue &p : values.at(2).toObject().value(QStringLiteral("_props")).toArray()) {
            const QString key = p.toArray().at(0).toString();
            const int value = p.toArray().at(1).toInt();
            if (key == QLatin1String("width"))
                m.width = value;
            else if (key == QLatin1String("height"))
                m.height = value;
            else if (key == QLatin1String("videodatarate"))
                m.videoKbps = value;
        }
        out.push_back(m);
    }
    return out;
}

QString SizeText(int width, int height) { return QStringLiteral("%1x%2").arg(width).arg(height); }

} // namespace

class FromTheWindowsLive : public FromTheWindows
{
protected:
    void SetUp() override
    {
        if (!InPrivateNetwork())
            GTEST_SKIP() << "no private network namespace for the ports 1935 and 80";
        FromTheWindows::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::printf("desk: %s\n", m_pulse.ready() ? "the sound comes from a private PulseAudio's sine source"
                                                  : "no PulseAudio: the sound is the synthetic tone");
    }

    // The fake ingest on the fixed ports, with the publishing login;
    // extra: its behaviour flags.
    void StartIngest(const QStringList &extra = {})
    {
        m_ingest = StartPythonPeer(QuillonTestSourceDir(), QStringLiteral("rtmp_ingest.py"),
                                   QStringList{QStringLiteral("{portfile}"), QStringLiteral("listen=127.0.0.1:1935,127.0.0.1:80"),
                                               QStringLiteral("login=") + kPublishPassword} + extra);
        ASSERT_TRUE(m_ingest && m_ingest->port() != 0) << "the fake ingest did not start";
    }

    // Mouse wheel steps over a combo box: each step is the next (down) or
    // the previous (up) entry, chosen as a click in its list would.
    void Wheel(const QString &title, int x, int y, bool down, int steps)
    {
        const QPoint o = Origin(title);
        ASSERT_GE(o.x(), 0);
        ASSERT_TRUE(m_x.xdotool({"mousemove", QString::number(o.x() + x), QString::number(o.y() + y)}));
        for (int i = 0; i < steps; ++i) {
            ASSERT_TRUE(m_x.xdotool({"click", down ? "5" : "4"}));
            QThread::msleep(200);
        }
    }

    // Set-up: the event and the quality from their lists, GO LIVE, the
    // stream's name and START in the stream settings dialog.
    void GoLive(int eventSteps, int qualitySteps)
    {
        ASSERT_TRUE(Appears(kMainWindow)) << Log();
        QThread::msleep(500);
        ASSERT_NO_FATAL_FAILURE(Wheel(kMainWindow, 160, 86, true, eventSteps));
        ASSERT_NO_FATAL_FAILURE(Wheel(kMainWindow, 140, 410, qualitySteps > 0, std::abs(qualitySteps)));
        ASSERT_NO_FATAL_FAILURE(ClickIn(kMainWindow, 198, 240)); // GO LIVE
    }
    void StartInTheDialog()
    {
        ASSERT_TRUE(Appears(kStreamSettings)) << "no stream settings dialog; log:\n" << Log();
        QThread::msleep(300);
        Screenshot(QStringLiteral("stream-settings"));
        // One entry point of a listed event: the short form, START at y 180.
        ASSERT_NO_FATAL_FAILURE(TypeInto(kStreamSettings, 208, 102, kStreamTitle));
        ASSERT_NO_FATAL_FAILURE(ClickIn(kStreamSettings, 341, 193));
    }

    // A box of the program answered with its first button (Return).
    // The question after a stop: dismissed with Escape, so the recording
    // stays a draft on the service (neither deleted nor published).
    void DismissPostToEvent()
    {
        ASSERT_TRUE(Appears(kPostToEvent)) << "no post-to-event question after the stop; log:\n" << Log();
        QThread::msleep(300);
        ASSERT_NO_FATAL_FAILURE(ClickIn(kPostToEvent, 200, 12)); // the pointer brings the keyboard
        ASSERT_NO_FATAL_FAILURE(Keys({QStringLiteral("Escape")}));
        EXPECT_TRUE(Goes(kPostToEvent));
    }

    void AnswerBox(const QString &title)
    {
        ASSERT_TRUE(Appears(title)) << "no box \"" << title.toStdString() << "\"; log:\n" << Log();
        QThread::msleep(300);
        ASSERT_NO_FATAL_FAILURE(ClickIn(title, 60, 30)); // the pointer brings the keyboard
        ASSERT_NO_FATAL_FAILURE(Keys({QStringLiteral("Return")}));
        EXPECT_TRUE(Goes(title));
    }

    // Preferences from the main window's star, optionally the VIDEO page's
    // bitrate typed, SAVE; the dialog closes.
    void SaveInPreferences(const QString &bitrate = QString())
    {
        ASSERT_NO_FATAL_FAILURE(ClickIn(kMainWindow, 310, 43)); // the star
        ASSERT_TRUE(Appears(kPreferences)) << "no preferences window; log:\n" << Log();
        QThread::msleep(500);
        if (!bitrate.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(ClickIn(kPreferences, kVideoTab.x(), kVideoTab.y()));
            QThread::msleep(300);
            ASSERT_NO_FATAL_FAILURE(TypeInto(kPreferences, kVideoBitrate.x(), kVideoBitrate.y(), bitrate));
            Screenshot(QStringLiteral("preferences-bitrate-typed"));
        }
        ASSERT_NO_FATAL_FAILURE(ClickIn(kPreferences, kSaveButton.x(), kSaveButton.y()));
        ASSERT_TRUE(Goes(kPreferences)) << "the preferences stay open; log:\n" << Log();
        QThread::msleep(500);
    }

    // Yes in "End Broadcast?": the left of two 67 x 20 buttons 10 apart,
    // centred, their tops 56 above the bottom (Return presses neither).
    void PressEndBroadcastYes(QDateTime *pressed = nullptr)
    {
        ASSERT_TRUE(Appears(kEndBroadcast)) << Log();
        QThread::msleep(300);
        const QRect endBox = Geometry(kEndBroadcast);
        if (pressed)
            *pressed = QDateTime::currentDateTimeUtc();
        ASSERT_NO_FATAL_FAILURE(ClickIn(kEndBroadcast, endBox.width() / 2 - 39, endBox.height() - 46));
        EXPECT_TRUE(Goes(kEndBroadcast));
    }

    // The screen, once the control bar's preview shows the programme (its
    // first picture comes a moment after the bar). Regression: without a
    // compositor the bar's shape, taken before its preview showed, or before
    // its first picture while it drew clear pixels, left the preview out,
    // and the preview stayed black.
    QImage ScreenshotOnceThePreviewShows(const QString &name)
    {
        QImage shot;
        const auto previewShows = [&] {
            shot = Screenshot(name);
            const QRect preview = QRect(Geometry(kControlBar).topLeft() + QPoint(5, 5), QSize(112, 88)) & shot.rect();
            for (int y = preview.top(); y <= preview.bottom(); ++y)
                for (int x = preview.left(); x <= preview.right(); ++x)
                    if (qGray(shot.pixel(x, y)) > 48)
                        return true;
            return false;
        };
        EXPECT_TRUE(WaitFor(previewShows, 30000)) << "the control bar's preview stays black";
        return shot;
    }

    // Live for a few seconds, then the tray's Stop confirmed and the
    // post-to-event question dismissed: set-up again.
    void LiveThenStop(const char *shot)
    {
        ASSERT_TRUE(AppearsLive()) << "not live; log:\n" << Log();
        m_live = true;
        QThread::msleep(3000);
        ASSERT_NO_FATAL_FAILURE(ScreenshotOnceThePreviewShows(QString::fromLatin1(shot)));
        ASSERT_NO_FATAL_FAILURE(ChooseFromTrayMenu(QStringLiteral("Stop")));
        ASSERT_NO_FATAL_FAILURE(PressEndBroadcastYes());
        m_live = false;
        ASSERT_TRUE(Goes(kMainWindowLive, kLiveWindowMs)) << "still live; log:\n" << Log();
        ASSERT_NO_FATAL_FAILURE(DismissPostToEvent());
        ASSERT_TRUE(Appears(kMainWindow)) << "not back in set-up";
        QThread::msleep(500);
    }

    // The recordings the program wrote under its home, newest last.
    QStringList Recordings() const
    {
        QStringList found;
        QDirIterator it(m_world.home(), {QStringLiteral("*.mp4")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) {
            return QFileInfo(a).lastModified() < QFileInfo(b).lastModified();
        });
        return found;
    }

    std::unique_ptr<TestPeerProcess> m_ingest;
};

// The whole road in order: login, the main window with the fake's events,
// event and quality chosen, GO LIVE, START, live with the control bar, the
// tray's Stop confirmed, set-up again, the tray's Exit. Then the stream,
// the service's record and the log are read back.
TEST_F(FromTheWindowsLive, LogInGoLiveStopAndExit)
{
    ASSERT_NO_FATAL_FAILURE(StartIngest());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(LogIn(kPassword));
    // The third entry (Evening show; the second is preview only) and the
    // entry above Normal (Mobile, one light profile).
    ASSERT_NO_FATAL_FAILURE(GoLive(2, -1));
    ASSERT_NO_FATAL_FAILURE(StartInTheDialog());

    ASSERT_TRUE(AppearsLive()) << "not live; log:\n" << Log();
    m_live = true;
    EXPECT_TRUE(Appears(kControlBar)) << "no control bar";
    QThread::msleep(4000);
    {
        // The control bar's preview shows the programme: the synthetic
        // camera's picture moves, so two looks a second apart differ there.
        const QRect bar = Geometry(kControlBar);
        const QImage before = ScreenshotOnceThePreviewShows(QStringLiteral("main-live"));
        QThread::msleep(1000);
        const QImage after = Screenshot(QStringLiteral("main-live-later"));
        ASSERT_TRUE(bar.isValid());
        EXPECT_NE(before.copy(bar), after.copy(bar)) << "the control bar's preview stands still";
        QFile::remove(ScreenshotPath(QStringLiteral("main-live-later"), QStringLiteral("main")));
    }
    QThread::msleep(1500);
    ASSERT_NO_FATAL_FAILURE(ChooseFromTrayMenu(QStringLiteral("Stop")));
    // Live until Yes is pressed; the box goes only once the stop is done.
    QDateTime stopAsked;
    ASSERT_NO_FATAL_FAILURE(PressEndBroadcastYes(&stopAsked));
    m_live = false;
    ASSERT_TRUE(Goes(kMainWindowLive, kLiveWindowMs)) << "still live; log:\n" << Log();
    ASSERT_NO_FATAL_FAILURE(DismissPostToEvent());
    ASSERT_TRUE(Appears(kMainWindow)) << "not back in set-up";
    QThread::msleep(500);
    // On the screen's software rasteriser the web views are drawn without
    // OpenGL: the main window, which showed the live page, keeps no GL swap
    // image (a System V segment the size of the window) after the stop.
    const QByteArray log = m_world.logText();
    if (log.contains("Web views: software scene graph")) {
        const QByteArray maps = ReadAll(QStringLiteral("/proc/%1/maps").arg(m_program.processId()));
        for (const QByteArray &line : maps.split('\n')) {
            if (!line.contains("/SYSV"))
                continue;
            const QList<QByteArray> range = line.left(line.indexOf(' ')).split('-');
            const qulonglong bytes = range.value(1).toULongLong(nullptr, 16) - range.value(0).toULongLong(nullptr, 16);
            EXPECT_LT(bytes, 1024u * 1024u) << "a window-sized shared segment after the stop: " << line.toStdString();
        }
    } else {
        ADD_FAILURE() << "no software scene graph on Xvfb's software rasteriser; log:\n" << Log();
    }
    ASSERT_NO_FATAL_FAILURE(ExitFromTheTray());

    // The stream at the chosen level, from time 0, as long as the show: the
    // size the program settled for the level (the encoder's rounding, kept
    // in the level's file), the level's sound, and the pictures at the
    // broadcast's rate, which follows the synthetic camera's 30 per second.
    const QString levelFile = m_world.res() + QStringLiteral("/level_mobile.xml");
    EXPECT_EQ(XmlItem(m_world.res() + QStringLiteral("/quillon_global.xml"), "settings_level"),
              QString::number(settings::SETTINGS_LEVEL_MOBILE));
    const StreamRead s = ProbeStream(m_ingest->dir() + QStringLiteral("/out.flv"));
    EXPECT_EQ(s.videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(s.width, XmlItem(levelFile, "widget_width").toInt());
    EXPECT_EQ(s.height, XmlItem(levelFile, "widget_height").toInt());
    EXPECT_NEAR(s.fps, 30.0, 0.5);
    EXPECT_EQ(s.audioCodec, QStringLiteral("aac"));
    EXPECT_EQ(s.rate, XmlItem(levelFile, "audio_samples_per_seconds").toInt());
    EXPECT_EQ(s.channels, XmlItem(levelFile, "audio_num_channels").toInt());
    EXPECT_NEAR(s.firstVideo, 0.0, 1.0 / 30);
    // Live from the first media the ingest received (its time of day) until
    // Yes was pressed.
    double firstMedia = 0;
    for (const QJsonObject &o : IngestLog(*m_ingest))
        if (o.contains(QStringLiteral("wall"))) {
            firstMedia = o.value(QStringLiteral("wall")).toDouble();
            break;
        }
    ASSERT_GT(firstMedia, 0) << "the ingest received no media";
    const double liveSeconds = stopAsked.toMSecsSinceEpoch() / 1000.0 - firstMedia;
    std::printf("live %.2f s, the stream lasts %.2f s\n", liveSeconds, s.duration);
    EXPECT_NEAR(s.duration, liveSeconds, 1.0);

    // The service saw the road in order.
    const QList<Seen> seen = Requests(*m_service);
    const std::string all = Summary(seen).join('\n').toStdString();
    EXPECT_EQ(Count(seen, "POST", "/tokens"), 1) << all;
    EXPECT_GE(Count(seen, "GET", "/accounts/7/events"), 1) << all;
    EXPECT_GE(Count(seen, "GET", "/accounts/7/draft_events"), 1) << all;
    EXPECT_GE(Count(seen, "GET", "/accounts/7/broadcast_transports"), 1) << all;
    EXPECT_EQ(Count(seen, "POST", "/accounts/7/events/11/broadcasts"), 0) << all;
    ASSERT_EQ(Count(seen, "POST", "/accounts/7/events/12/broadcasts"), 1) << all;
    for (const Seen &r : seen) {
        if (r.path != QLatin1String("/accounts/7/events/12/broadcasts"))
            continue;
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        EXPECT_EQ(body.value(QStringLiteral("stream_title")).toString(), kStreamTitle) << r.body.toStdString();
        EXPECT_TRUE(r.body.contains("\"name\":\"Mobile\"")) << r.body.toStdString();
        EXPECT_FALSE(r.body.contains("\"name\":\"Normal\"")) << r.body.toStdString();
    }
    EXPECT_GE(Count(seen, "DELETE", "/b/5"), 1) << "the broadcast is deleted after the stop\n" << all;
    EXPECT_EQ(Count(seen, "DELETE", "/v/5"), 0) << "the recording stays";
    EXPECT_EQ(Count(seen, "PUT", "/v/5"), 0) << "nor is it published unasked";
    EXPECT_TRUE(AnalyticsEvents(seen).contains(QStringLiteral("Quillon Closing")));
    // The broadcast's screen picture went to the service, which took it, and
    // none is left behind in the temporary folder.
    // Regression: the scenario had no answer for the upload, every upload
    // got a 404, and each broadcast left its pictures there.
    EXPECT_GE(Count(seen, "POST", "/b/5/thumbnails"), 1) << all;
    QStringList pictures;
    QDirIterator it(m_world.tmp(), {QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        pictures << it.next();
    EXPECT_TRUE(pictures.isEmpty()) << pictures.join(' ').toStdString();
    ExpectNoSecretInTheLog();
}

// Bad peers, one start each: an account without an entry point gets the
// account box and stays in set-up with no broadcast made; an ingest that
// refuses the publish brings the root's message and set-up again, with the
// settings whole on disk.
TEST_F(FromTheWindowsLive, BadPeersLeaveTheMainWindowInSetUp)
{
    ASSERT_TRUE(SetGlobal(m_world.res(), {{"tcp_time_out", QStringLiteral("3000")}}));
    QJsonObject noEntry = m_routes;
    noEntry[QStringLiteral("GET /accounts/7/broadcast_transports")] =
        QJsonArray{Answer::Ok("{\"rtmp\":{\"total\":0,\"data\":[]}}").o};
    ASSERT_TRUE(m_service->loadRoutes(noEntry));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(LogIn(kPassword));
    ASSERT_NO_FATAL_FAILURE(GoLive(0, 0));
    ASSERT_NO_FATAL_FAILURE(AnswerBox(QStringLiteral("Tolvane Quillon - Account")));
    EXPECT_FALSE(Shown(kStreamSettings));
    EXPECT_TRUE(Shown(kMainWindow));
    EXPECT_FALSE(Shown(kMainWindowLive));
    ASSERT_NO_FATAL_FAILURE(ExitFromTheTray());
    QList<Seen> seen = Requests(*m_service);
    EXPECT_GE(Count(seen, "GET", "/accounts/7/broadcast_transports"), 1);
    for (const Seen &r : seen)
        EXPECT_FALSE(r.path.endsWith(QLatin1String("/broadcasts"))) << "a broadcast was made";

    ASSERT_NO_FATAL_FAILURE(StartIngest({QStringLiteral("badname")}));
    ASSERT_TRUE(m_service->loadRoutes(m_routes));
    ASSERT_NO_FATAL_FAILURE(StartProgram()); // the remembered user
    ASSERT_NO_FATAL_FAILURE(GoLive(0, 0));
    ASSERT_NO_FATAL_FAILURE(StartInTheDialog());
    ASSERT_NO_FATAL_FAILURE(AnswerBox(QStringLiteral("Connection Error")));
    EXPECT_TRUE(WaitFor([&] { return Shown(kMainWindow) && !Shown(kMainWindowLive); }, 30000)) << Log();
    QThread::msleep(1000);
    EXPECT_FALSE(Shown(kPostToEvent)) << "nothing reached the ingest, so there is nothing to post";
    QThread::msleep(500);
    ASSERT_NO_FATAL_FAILURE(ExitFromTheTray());
    seen = Requests(*m_service);
    EXPECT_EQ(Count(seen, "POST", "/accounts/7/events/11/broadcasts"), 1) << Summary(seen).join('\n').toStdString();
    // Nothing corrupt on disk: every settings file reads as XML and none was
    // put aside as unreadable.
    QDirIterator files(m_world.res(), {QStringLiteral("*.xml"), QStringLiteral("*.bak")}, QDir::Files);
    while (files.hasNext()) {
        const QString file = files.next();
        EXPECT_FALSE(file.endsWith(QLatin1String(".bak"))) << file.toStdString();
        QXmlStreamReader xml(ReadAll(file));
        while (!xml.atEnd())
            xml.readNext();
        EXPECT_FALSE(xml.hasError()) << file.toStdString() << ": " << xml.errorString().toStdString();
    }
    ExpectNoSecretInTheLog();
}

// A new user's road through the preferences: SAVE with nothing changed,
// then live at HD + Medium + Mobile: three connections at once, each stream
// at its level's size as the encoder makes it (the shipped files keep their
// sizes; Medium's 854 x 480 is encoded at 856 x 482, Mobile's 426 x 240 at
// 428 x 242), the metadata saying the encoded size, the highest recorded.
// Then Medium + Mobile, its highest member recorded at 856 x 482. Then the
// bitrate changed in the preferences (the custom level) goes live too. Regressions: the SAVE wrote 854 x 481 into Medium and every
// multi-quality start failed in the encoder; the ingest took one connection
// at a time; the service offered no entry point for Custom.
TEST_F(FromTheWindowsLive, SaveThenLiveAtThreeQualitiesThenTwoThenAtACustomBitrate)
{
    ASSERT_NO_FATAL_FAILURE(StartIngest());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(LogIn(kPassword));
    ASSERT_TRUE(Appears(kMainWindow)) << Log();
    QThread::msleep(800);
    ASSERT_NO_FATAL_FAILURE(SaveInPreferences());
    const QString res = m_world.res();
    const struct {
        const char *file;
        const char *shipped;
    } levels[] = {{"level_hd.xml", "1920x1080"}, {"level_medium.xml", "854x480"}, {"level_mobile.xml", "426x240"}};
    for (const auto &l : levels) {
        const QString file = res + QLatin1Char('/') + QLatin1String(l.file);
        EXPECT_EQ(SizeText(XmlItem(file, "widget_width").toInt(), XmlItem(file, "widget_height").toInt()),
                  QLatin1String(l.shipped))
            << l.file << ": a SAVE without edits keeps the size";
    }

    // From Normal three entries down: HD + Medium + Mobile.
    ASSERT_NO_FATAL_FAILURE(GoLive(2, 3));
    ASSERT_NO_FATAL_FAILURE(StartInTheDialog());
    ASSERT_NO_FATAL_FAILURE(LiveThenStop("main-live-three-qualities"));
    EXPECT_EQ(XmlItem(res + QStringLiteral("/quillon_global.xml"), "settings_level"),
              QString::number(settings::SETTINGS_LEVEL_HD_MEDIUM_MOBILE));

    QStringList names = PublishedNames(*m_ingest);
    names.sort();
    EXPECT_EQ(names, QStringList({"sk-hd-Secret-p", "sk-medium-Secret-p", "sk-mobile-Secret-p"}))
        << "one connection per quality, all at once; log:\n" << Log();
    const QStringList wantSizes{"1920x1080", "428x242", "856x482"};
    QStringList streamed, announced;
    for (int n = 1; n <= 3; ++n) {
        const StreamRead s = ProbeStream(m_ingest->dir() + QStringLiteral("/conn%1.flv").arg(n));
        EXPECT_EQ(s.videoCodec, QStringLiteral("h264")) << "connection " << n;
        EXPECT_EQ(s.audioCodec, QStringLiteral("aac")) << "connection " << n;
        EXPECT_NEAR(s.fps, 30.0, 0.5) << "connection " << n << ": the broadcast's rate";
        EXPECT_GT(s.duration, 2.0) << "connection " << n;
        streamed << SizeText(s.width, s.height);
    }
    for (const Metadata &m : MetadataSent(*m_ingest))
        announced << SizeText(m.width, m.height);
    streamed.sort();
    announced.sort();
    EXPECT_EQ(streamed, wantSizes);
    EXPECT_EQ(announced, wantSizes) << "the metadata say the size encoded";
    QStringList recordings = Recordings();
    ASSERT_EQ(recordings.size(), 1) << "only the highest quality is recorded";
    const StreamRead recorded = ProbeStream(recordings.last());
    EXPECT_EQ(SizeText(recorded.width, recorded.height), QStringLiteral("1920x1080"));
    EXPECT_GT(recorded.duration, 2.0);

    // Two entries up: Medium + Mobile. Regression: the list wrote the
    // encoder's rounding of the level's size (856x482) while its Medium
    // member kept 854x480, no chain was main, and nothing was recorded.
    size_t connectionsBefore = PublishedNames(*m_ingest).size();
    ASSERT_NO_FATAL_FAILURE(GoLive(0, -2));
    ASSERT_NO_FATAL_FAILURE(StartInTheDialog());
    ASSERT_NO_FATAL_FAILURE(LiveThenStop("main-live-two-qualities"));
    EXPECT_EQ(XmlItem(res + QStringLiteral("/quillon_global.xml"), "settings_level"),
              QString::number(settings::SETTINGS_LEVEL_MEDIUM_MOBILE));
    names = PublishedNames(*m_ingest).mid(int(connectionsBefore));
    names.sort();
    EXPECT_EQ(names, QStringList({"sk-medium-Secret-p", "sk-mobile-Secret-p"})) << "log:\n" << Log();
    recordings = Recordings();
    ASSERT_EQ(recordings.size(), 2) << "the highest of two qualities is recorded; log:\n" << Log();
    const StreamRead two = ProbeStream(recordings.last());
    EXPECT_EQ(SizeText(two.width, two.height), QStringLiteral("856x482"));
    EXPECT_EQ(two.videoCodec, QStringLiteral("h264"));
    // 30 a second but where the show's stamps jumped over a lag, as the
    // program logged: a starved clock's gaps are no lost pictures.
    ExpectStampsAsLogged(two.videoTimes, 30.0,
                         StampGapsOf(LastShow(TestLogCapture::MessagesOf(m_world.logText()))), true);
    EXPECT_EQ(two.audioCodec, QStringLiteral("aac"));
    EXPECT_GT(two.rate, 0);
    EXPECT_GT(two.duration, 2.0);

    // The last road: back to Normal, its bitrate changed, SAVE (the custom
    // level becomes current), live again.
    connectionsBefore = PublishedNames(*m_ingest).size();
    const size_t metadataBefore = MetadataSent(*m_ingest).size();
    ASSERT_NO_FATAL_FAILURE(Wheel(kMainWindow, 140, 410, false, 1));
    QThread::msleep(500);
    ASSERT_NO_FATAL_FAILURE(SaveInPreferences(QStringLiteral("900")));
    EXPECT_EQ(XmlItem(res + QStringLiteral("/quillon_global.xml"), "settings_level"),
              QString::number(settings::SETTINGS_LEVEL_CUSTOM));
    ASSERT_NO_FATAL_FAILURE(GoLive(0, 0));
    ASSERT_NO_FATAL_FAILURE(StartInTheDialog());
    ASSERT_NO_FATAL_FAILURE(LiveThenStop("main-live-custom"));
    names = PublishedNames(*m_ingest);
    ASSERT_EQ(size_t(names.size()), connectionsBefore + 1) << "log:\n" << Log();
    EXPECT_EQ(names.last(), QStringLiteral("sk-custom-Secret-p"));
    const StreamRead custom = ProbeStream(m_ingest->dir() + QStringLiteral("/conn%1.flv").arg(names.size()));
    EXPECT_EQ(SizeText(custom.width, custom.height), QStringLiteral("640x360"));
    EXPECT_GT(custom.duration, 2.0);
    const std::vector<Metadata> metadata = MetadataSent(*m_ingest);
    ASSERT_EQ(metadata.size(), metadataBefore + 1);
    EXPECT_EQ(metadata.back().videoKbps, 900);
    recordings = Recordings();
    ASSERT_EQ(recordings.size(), 3);
    EXPECT_EQ(SizeText(ProbeStream(recordings.last()).width, ProbeStream(recordings.last()).height),
              QStringLiteral("640x360"));
    ASSERT_NO_FATAL_FAILURE(ExitFromTheTray());
    ExpectNoSecretInTheLog();
}

namespace {

// The routes with the answers of the named ones held back that long.
QJsonObject Slowed(QJsonObject routes, const QStringList &keys, double seconds)
{
    for (const QString &key : keys) {
        QJsonArray answers = routes.value(key).toArray();
        for (QJsonValueRef answer : answers) {
            QJsonObject o = answer.toObject();
            o[QStringLiteral("delay")] = seconds;
            answer = o;
        }
        routes[key] = answers;
    }
    return routes;
}

} // namespace

namespace {

// Places on the main window a user clicks while it is greyed: the caption
// and the held event list.
const QPoint kMainCaption(150, 30);
const QPoint kMainEventList(160, 86);

} // namespace

// Regression: against a slow service GO LIVE showed nothing for half a
// minute, and the event and quality lists could still be changed meanwhile
// (the broadcast then went to the event chosen last). From the click on the
// waiting window shows and the lists hold; once the attempt ends, live or
// failed, they are the user's again. Regression: a click on the greyed main
// window during the wait put it over the waiting window; and the tray's
// Exit did nothing until the attempt ended. The waiting window stays on top
// until the attempt ends, and Exit ends the attempt in order: a broadcast
// being created is deleted once the service has made it, nothing goes live,
// the program ends.
TEST_F(FromTheWindowsLive, ASlowServiceShowsTheWorkAndHoldsTheLists)
{
    // Clicks on the main window while the waiting window shows: the waiting
    // window comes above it before the attempt ends, and stays there while
    // shown. The attempt ends as the service's broadcast is taken (the root
    // then runs the start with windows of its own).
    const auto clickTheMainWindow = [&](const char *when) {
        const auto created = [&] { return m_world.logText().count("APIModule::SetCurrentBroadcast Setting Broadcast"); };
        const qsizetype createdBefore = created();
        const auto ended = [&] { return created() > createdBefore; };
        for (const QPoint &at : {kMainCaption, kMainEventList}) {
            SCOPED_TRACE(when);
            if (ended())
                break;
            ASSERT_NO_FATAL_FAILURE(ClickIn(kMainWindow, at.x(), at.y()));
            int waitingAt = -1, mainAt = -1; // the places seen last
            bool over = false;
            EXPECT_TRUE(WaitFor([&] {
                waitingAt = StackingPlace(kWaiting);
                mainAt = StackingPlace(kMainWindow);
                over = waitingAt >= 0 && mainAt >= 0 && waitingAt > mainAt;
                return over || ended();
            }, kWindowMs));
            EXPECT_TRUE(over) << "the main window covers the waiting window after a click at " << at.x() << ","
                              << at.y() << " until the attempt ends (places " << waitingAt << ", " << mainAt << ")";
            for (int i = 0; i < 3; ++i) {
                QThread::msleep(150);
                EXPECT_TRUE(Over(kWaiting, kMainWindow) || !Shown(kWaiting) || ended()) << "sample " << i;
            }
        }
    };

    ASSERT_NO_FATAL_FAILURE(StartIngest());
    // Room for the tray's Exit while the service creates the broadcast.
    ASSERT_TRUE(SetGlobal(m_world.res(), {{"api_call_timeout", QStringLiteral("15000")}}));
    // The creation slower than the rest: the clicks after START land in its
    // wait even on a busy machine.
    const QJsonObject slow = Slowed(Slowed(m_routes, {"PUT /refresh/rt-Secret-5c1", "GET /accounts/7/broadcast_transports"}, 3.0),
                                    {"POST /accounts/7/events/11/broadcasts"}, 8.0);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(LogIn(kPassword));
    ASSERT_TRUE(Appears(kMainWindow)) << Log();
    ASSERT_TRUE(Goes(kWaiting)) << "the start-up's waiting window stays";
    ASSERT_TRUE(m_service->loadRoutes(slow));
    QThread::msleep(500);

    ASSERT_NO_FATAL_FAILURE(ClickIn(kMainWindow, 198, 240)); // GO LIVE
    EXPECT_TRUE(WaitFor([&] { return Shown(kWaiting); }, 1000)) << "no sign of work a second after GO LIVE";
    clickTheMainWindow("before the stream settings");
    Screenshot(QStringLiteral("slow-service-waiting-after-a-click"));
    // The other event and the quality above, as the lists would take them.
    ASSERT_NO_FATAL_FAILURE(Wheel(kMainWindow, 160, 86, true, 2));
    ASSERT_NO_FATAL_FAILURE(Wheel(kMainWindow, 140, 410, false, 1));
    ASSERT_NO_FATAL_FAILURE(StartInTheDialog());
    EXPECT_TRUE(WaitFor([&] { return Shown(kWaiting); }, 1000)) << "no sign of work a second after START";
    clickTheMainWindow("after START");
    ASSERT_NO_FATAL_FAILURE(LiveThenStop("slow-service-live"));
    QList<Seen> seen = Requests(*m_service);
    EXPECT_EQ(Count(seen, "GET", "/accounts/7/events/12/availability"), 0) << Summary(seen).join('\n').toStdString();
    ASSERT_EQ(Count(seen, "POST", "/accounts/7/events/11/broadcasts"), 1) << Summary(seen).join('\n').toStdString();
    for (const Seen &r : seen)
        if (r.path == QLatin1String("/accounts/7/events/11/broadcasts")) {
            EXPECT_TRUE(r.body.contains("\"name\":\"Normal\"")) << r.body.toStdString();
        }

    // A creation that fails after the wait gives the lists back.
    QJsonObject failing = slow;
    failing[QStringLiteral("POST /accounts/7/events/11/broadcasts")] = QJsonArray{Answer::Status(500).delay(3.0).o};
    ASSERT_TRUE(m_service->loadRoutes(failing));
    ASSERT_NO_FATAL_FAILURE(ClickIn(kMainWindow, 198, 240)); // GO LIVE
    EXPECT_TRUE(WaitFor([&] { return Shown(kWaiting); }, 1000)) << "no sign of work a second after GO LIVE";
    ASSERT_NO_FATAL_FAILURE(StartInTheDialog());
    ASSERT_NO_FATAL_FAILURE(AnswerBox(QStringLiteral("Tolvane Quillon - Error Creating Broadcast")));
    EXPECT_TRUE(Goes(kWaiting, 2000)) << "the waiting window outlives the attempt";
    ASSERT_TRUE(m_service->loadRoutes(m_routes));
    ASSERT_NO_FATAL_FAILURE(GoLive(2, 0)); // the other event, from the list again
    ASSERT_TRUE(Appears(kStreamSettings)) << "no stream settings dialog; log:\n" << Log();
    seen = Requests(*m_service);
    EXPECT_EQ(Count(seen, "GET", "/accounts/7/events/12/availability"), 1) << Summary(seen).join('\n').toStdString();

    // Exit from the tray while the broadcast is being created (long enough
    // for the menu on a busy machine): the creation answers, the broadcast
    // it made is deleted, nothing goes live, the program ends.
    ASSERT_TRUE(m_service->loadRoutes(Slowed(m_routes, {"POST /accounts/7/events/12/broadcasts"}, 8.0)));
    const qsizetype publishedBefore = PublishedNames(*m_ingest).size();
    ASSERT_NO_FATAL_FAILURE(StartInTheDialog());
    ASSERT_TRUE(WaitFor([&] { return Shown(kWaiting); }, kWindowMs)) << Log();
    ASSERT_NO_FATAL_FAILURE(ExitFromTheTray());
    EXPECT_TRUE(m_world.logText().contains("the go-live attempt ended for the quit")) << Log();
    seen = Requests(*m_service);
    EXPECT_EQ(Count(seen, "POST", "/accounts/7/events/12/broadcasts"), 1) << Summary(seen).join('\n').toStdString();
    EXPECT_EQ(Count(seen, "DELETE", "/b/5"), 1) << "the broadcast made meanwhile stays\n"
                                                << Summary(seen).join('\n').toStdString() << "\nlog:\n" << Log();
    EXPECT_EQ(PublishedNames(*m_ingest).size(), publishedBefore) << "the attempt went live";

    // Exit from the tray while the service is asked for the entry points
    // (slower than the exit's bound): the wait ends at once, nothing is
    // created, the program ends.
    ASSERT_TRUE(m_service->loadRoutes(Slowed(m_routes, {"GET /accounts/7/broadcast_transports"}, 40.0)));
    const qsizetype endedBefore = m_world.logText().count("the go-live attempt ended for the quit");
    ASSERT_NO_FATAL_FAILURE(StartProgram()); // the remembered user
    ASSERT_TRUE(Appears(kMainWindow)) << Log();
    ASSERT_TRUE(Goes(kWaiting)) << "the start-up's waiting window stays";
    QThread::msleep(500);
    ASSERT_NO_FATAL_FAILURE(ClickIn(kMainWindow, 198, 240)); // GO LIVE
    ASSERT_TRUE(WaitFor([&] { return Shown(kWaiting); }, kWindowMs)) << Log();
    ASSERT_NO_FATAL_FAILURE(ExitFromTheTray());
    EXPECT_EQ(m_world.logText().count("the go-live attempt ended for the quit"), endedBefore + 1) << Log();
    seen = Requests(*m_service); // since the routes were loaded
    EXPECT_GE(Count(seen, "GET", "/accounts/7/broadcast_transports"), 1) << Summary(seen).join('\n').toStdString();
    for (const Seen &r : seen)
        EXPECT_FALSE(r.path.endsWith(QLatin1String("/broadcasts"))) << "a broadcast was asked for";
}

// Regression: a log-out the service forced at GO LIVE (the token refused)
// brought the login window back holding the typed address and password,
// one click from logging in again. It comes back as the tray's Logoff
// leaves it: both fields empty.
TEST_F(FromTheWindowsLive, ALogOutForcedAtGoLiveLeavesTheLoginWindowEmpty)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(LogIn(kPassword, false));
    ASSERT_TRUE(Appears(kMainWindow)) << Log();
    QJsonObject refusing = m_routes;
    refusing[QStringLiteral("PUT /refresh/rt-Secret-5c1")] =
        QJsonArray{Answer::Status(400, "{\"error\":\"invalid_grant\"}").o};
    ASSERT_TRUE(m_service->loadRoutes(refusing));
    ASSERT_NO_FATAL_FAILURE(GoLive(0, 0));
    ASSERT_NO_FATAL_FAILURE(AnswerBox(QStringLiteral("Tolvane Quillon - Error Authentication")));
    ASSERT_TRUE(Appears(kLoginWindow)) << Log();
    EXPECT_FALSE(Shown(kMainWindow));
    EXPECT_FALSE(Shown(kWaiting));
    QThread::msleep(500);
    const QImage shot = Screenshot(QStringLiteral("login-after-forced-log-out"));
    EXPECT_EQ(MarkedRows(shot, Origin(kLoginWindow), kAddressField), 0) << "the address is still there";
    EXPECT_EQ(MarkedRows(shot, Origin(kLoginWindow), kPasswordField), 0) << "the password is still there";
    ExpectNoSecretInTheLog();
}
