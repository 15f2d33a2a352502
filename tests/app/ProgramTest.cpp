// Runs the real program on the offscreen platform in its private world
// (support/ProgramWorld.h).

#include "support/ProgramWorld.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "support/NodeTestSupport.h"
#include "support/QtPrinters.h"
#include "QuillonTestPaths.h"

#include <csignal>
#include <functional>

namespace {

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(kProgram)) << "build the TolvaneQuillon target first: " << kProgram.toStdString();
        ASSERT_TRUE(world.ok());
    }

    void StartAndWaitForLoop(QProcess &p, const QStringList &args = {}) { StartProgramAndWaitForLoop(world, p, args); }
    static void StartAndWaitForLoop(const ProgramWorld &world, QProcess &p) { StartProgramAndWaitForLoop(world, p); }
    void TerminateAndExpectCleanExit(QProcess &p, int signal = SIGTERM) { TerminateProgramAndExpectCleanExit(world, p, signal); }
    static void TerminateAndExpectCleanExit(const ProgramWorld &world, QProcess &p)
    {
        TerminateProgramAndExpectCleanExit(world, p);
    }

    // Runs the program to its end without a signal (a start that fails).
    int RunToEnd(QProcess &p, const QStringList &args = {})
    {
        world.start(p, args);
        if (!p.waitForFinished(kStartMs)) {
            ADD_FAILURE() << "still running; log:\n" << world.logText().toStdString();
            return -1;
        }
        return p.exitCode();
    }

    ProgramWorld world;
};

TEST_F(ProgramTest, StartsBuildsTheTreeAndEndsOnSigterm)
{
    QProcess p;
    KillOnExit guard{p};
    StartAndWaitForLoop(p);
    if (HasFatalFailure())
        return;
    TerminateAndExpectCleanExit(p);

    const QByteArray log = world.logText();
    EXPECT_TRUE(log.contains("------- PROGRAM START -------")) << log.toStdString();
    EXPECT_TRUE(log.contains("Program ver Mac: 1.0.25"));
    EXPECT_TRUE(log.contains("Allocation Maximum size 3584 mb"));
    EXPECT_LT(log.indexOf("PROGRAM START"), log.indexOf("PROGRAM END"));

    // The root's own children, in the order every command reaches them.
    const QStringList rootChildren = {
        QStringLiteral("TestkCommander"),        QStringLiteral("UICommander"),
        QStringLiteral("MeasureCommander"),      QStringLiteral("EncoderCommander"),
        QStringLiteral("ProcessorCommander"),    QStringLiteral("SourceCommander"),
        QStringLiteral("UpdateCommander"),       QStringLiteral("FrameGrabberCommander"),
        QStringLiteral("ReconnectCommander"),    QStringLiteral("MuxBroadcastCommander"),
    };
    // The UI root's, in the order every command reaches them.
    const QStringList uiChildren = {
        QStringLiteral("ControlBarDialogCommander"),      QStringLiteral("QualitySuggestionCommander"),
        QStringLiteral("LoginCommander"),                 QStringLiteral("LoginCommander"),
        QStringLiteral("BeforeYouStartCommander"),        QStringLiteral("PostToChannelCommander"),
        QStringLiteral("CroppingBoxCommander"),           QStringLiteral("DeviceConfigWndCommander"),
        QStringLiteral("AudioMixerCommander"),            QStringLiteral("ColorCorrectionWindowCommander"),
        QStringLiteral("SaveRecordingWindowCommander"),   QStringLiteral("SettingsCommander"),
        QStringLiteral("UpdateBoxCommander"),             QStringLiteral("MainDialogCommander"),
        QStringLiteral("LoginCommander"),
    };
    // Children of children log the same line (the audio grabber has a frame
    // clock of its own), so each line counts for the node whose
    // initialisation is running.
    QMap<QString, QStringList> childrenOf;
    QStringList running;
    const QByteArray started = "CommandTarget::initialize started, ";
    const QByteArray finished = "CommandTarget::initialize finished, ";
    const QByteArray child = "CommandTarget::initialize child, ";
    auto after = [](const QByteArray &line, const QByteArray &marker) {
        const qsizetype at = line.indexOf(marker);
        return at < 0 ? QString() : QString::fromUtf8(line.mid(at + marker.size()).trimmed());
    };
    for (const QByteArray &line : log.split('\n')) {
        if (!after(line, started).isEmpty())
            running << after(line, started);
        else if (!after(line, finished).isEmpty() && !running.isEmpty())
            running.removeLast();
        else if (!after(line, child).isEmpty() && !running.isEmpty())
            childrenOf[running.last()] << after(line, child);
    }
    EXPECT_EQ(rootChildren, childrenOf.value(QStringLiteral("GlobalCommander")));
    EXPECT_EQ(uiChildren, childrenOf.value(QStringLiteral("UICommander")));
    // Without a remembered user the login window replaces the waiting one.
    EXPECT_TRUE(log.contains("execCommand(ShowWindowsCmd) to \"UICommander\" enter"));
    EXPECT_TRUE(log.contains("Hide WAITING_WINDOW"));
    EXPECT_TRUE(log.contains("CommandTarget::initialize started, GlobalCommander"));
    EXPECT_TRUE(log.contains("CommandTarget::initialize finished, GlobalCommander"));

    EXPECT_TRUE(QFile::exists(world.res() + QStringLiteral("/systeminfo.log")));
    // The lock goes with the process.
    EXPECT_TRUE(QDir(world.runtime()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty())
        << QDir(world.runtime()).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
}

TEST_F(ProgramTest, PresetMissingEverywhereStopsTheStart)
{
    const QString name = QStringLiteral("v4enc_game_spiking.cfg");
    ASSERT_TRUE(QFile::remove(world.res() + QLatin1Char('/') + name));
    ASSERT_TRUE(QFile::remove(world.res() + QStringLiteral("/defaults/") + name));

    QProcess p;
    KillOnExit guard{p};
    const int code = RunToEnd(p);
    EXPECT_NE(0, code);
    EXPECT_EQ(QProcess::NormalExit, p.exitStatus());

    const QByteArray log = world.logText();
    const QByteArray expected =
        "Application::CheckSettings File " + (world.res() + QLatin1Char('/') + name).toUtf8() + " not exists";
    EXPECT_TRUE(log.contains(expected)) << log.toStdString();
    EXPECT_EQ(1, log.count("not exists")) << "the check stops at the first missing file";
    // The "Error - Files" box was answered, not left waiting for a person.
    EXPECT_TRUE(log.contains("no person to answer")) << log.toStdString();
    EXPECT_TRUE(log.contains("Error - Files")) << log.toStdString();
    EXPECT_FALSE(log.contains("CommandTarget::initialize")) << "the tree must not be built";
    EXPECT_FALSE(QFile::exists(world.res() + QLatin1Char('/') + name));
}

TEST_F(ProgramTest, MissingPresetIsRestoredFromDefaults)
{
    const QString name = QStringLiteral("v4enc_hd.cfg");
    const QByteArray shipped = ReadAll(world.res() + QStringLiteral("/defaults/") + name);
    ASSERT_FALSE(shipped.isEmpty());
    ASSERT_TRUE(QFile::remove(world.res() + QLatin1Char('/') + name));

    QProcess p;
    KillOnExit guard{p};
    StartAndWaitForLoop(p);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(shipped, ReadAll(world.res() + QLatin1Char('/') + name));
    TerminateAndExpectCleanExit(p, SIGINT); // Ctrl+C in a terminal
    EXPECT_FALSE(world.logText().contains("not exists"));
}

// A global file the program cannot use is replaced by the shipped one; the
// user's file is kept beside it.
TEST_F(ProgramTest, UnusableGlobalFileIsReplacedAndKept)
{
    struct Case
    {
        const char *name;
        QByteArray (*spoil)(QByteArray);
    };
    const Case cases[] = {
        {"another version",
         [](QByteArray text) {
             text.replace("<version>1.0.25</version>", "<version>0.9.7</version>");
             return text.replace("<language_id>eng</language_id>", "<language_id>kept_marker</language_id>");
         }},
        {"unreadable", [](QByteArray text) { return text.left(text.indexOf("<language_id>")) + "<kept_marker"; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramWorld own;
        ASSERT_TRUE(own.ok());
        const QString global = own.res() + QStringLiteral("/quillon_global.xml");
        const QByteArray shipped = ReadAll(global);
        ASSERT_TRUE(shipped.contains("<version>1.0.25</version>"));
        const QByteArray spoilt = c.spoil(shipped);
        ASSERT_TRUE(spoilt.contains("kept_marker"));
        ASSERT_TRUE(WriteAll(global, spoilt));

        QProcess p;
        KillOnExit guard{p};
        StartAndWaitForLoop(own, p);
        if (HasFatalFailure())
            return;
        TerminateAndExpectCleanExit(own, p);

        EXPECT_EQ(spoilt, ReadAll(global + QStringLiteral(".bak")));
        const QByteArray now = ReadAll(global);
        EXPECT_TRUE(now.contains("<version>1.0.25</version>")) << now.left(200).toStdString();
        EXPECT_TRUE(now.contains("<language_id>eng</language_id>"));
        EXPECT_FALSE(own.logText().contains("Check xml version failed"));
    }
}

TEST_F(ProgramTest, SecondInstanceEndsAtOnceAndFirstRunsOn)
{
    QProcess first;
    KillOnExit guardFirst{first};
    StartAndWaitForLoop(first);
    if (HasFatalFailure())
        return;

    // The refused copy must leave the first one's lock intact: a later copy
    // is refused as well, also one whose environment names another runtime
    // folder or none (the lock used to live there, so such a copy ran on
    // the same settings).
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        QProcess second;
        KillOnExit guardSecond{second};
        QProcessEnvironment env = world.environment();
        if (attempt == 1)
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        if (attempt == 2)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), world.tmp());
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.setWorkingDirectory(world.root());
        second.start(kProgram, {});
        ASSERT_TRUE(second.waitForFinished(kStartMs)) << "the second instance did not end";
        EXPECT_EQ(QProcess::NormalExit, second.exitStatus());
        EXPECT_NE(0, second.exitCode());
        EXPECT_TRUE(second.readAll().contains("second application instance can not run"));
    }

    EXPECT_EQ(QProcess::Running, first.state());
    EXPECT_TRUE(CatchesQuitSignals(first.processId()));
    TerminateAndExpectCleanExit(first);
    // Only the first wrote a start line: the second never opened the log.
    EXPECT_EQ(1, world.logText().count("------- PROGRAM START -------"));
}

// A start that ended with "Error - Files" used to save at exit, replacing
// the user's unreadable file by an empty skeleton.
TEST_F(ProgramTest, FailedStartsLeaveTheUsersFileAsItWas)
{
    const QString global = world.res() + QStringLiteral("/quillon_global.xml");
    const QByteArray spoilt = ReadAll(global).left(300) + "<unfinished";
    ASSERT_TRUE(WriteAll(global, spoilt));
    ASSERT_TRUE(QFile::remove(world.res() + QStringLiteral("/defaults/quillon_global.xml")));

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        QProcess p;
        KillOnExit guard{p};
        EXPECT_NE(0, RunToEnd(p));
        EXPECT_TRUE(world.logText().contains("Error - Files"));
        EXPECT_EQ(spoilt, ReadAll(global));
        EXPECT_EQ(spoilt, ReadAll(global + QStringLiteral(".bak")));
    }
    EXPECT_FALSE(QFile::exists(global + QStringLiteral(".bak.1"))) << "the same damage is kept once";
}

// A kill during a settings save left its temporary file in the settings
// folder for good; the next start removes those and only those, never the
// user's own copies beside them.
TEST_F(ProgramTest, NextStartRemovesWhatAKilledSettingsSaveLeft)
{
    const QString res = world.res() + QLatin1Char('/');
    const QByteArray half = ReadAll(res + QStringLiteral("quillon_global.xml")).left(200);
    const QStringList leftovers = {QStringLiteral("quillon_global.xml.quillon-saving-q8ZtR2"),
                                   QStringLiteral("level_hd.xml.quillon-saving-0aB9xY")};
    // The user's own copies beside the settings.
    const QStringList kept = {QStringLiteral("level_hd.xml.bak"), QStringLiteral("notes.txt.0aB9xY"),
                              QStringLiteral("quillon_global.xml.backup"), QStringLiteral("level_hd.xml.before"),
                              QStringLiteral("notes.xml.2024v1")};
    for (const QString &name : leftovers + kept)
        ASSERT_TRUE(WriteAll(res + name, half));

    QProcess p;
    KillOnExit guard{p};
    StartAndWaitForLoop(p);
    if (HasFatalFailure())
        return;
    for (const QString &name : leftovers)
        EXPECT_FALSE(QFile::exists(res + name)) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_EQ(half, ReadAll(res + name)) << name.toStdString();
    EXPECT_TRUE(world.logText().contains("removed quillon_global.xml.quillon-saving-q8ZtR2, left by an interrupted settings save"));
    TerminateAndExpectCleanExit(p);
}

// Regression: with nobody to answer, the crash warnings at start-up took
// their first button, Retry: the quit then saved every guard and the camera
// crash list cleared. Nobody's answer is Cancel, which keeps them.
TEST_F(ProgramTest, CrashWarningsNobodyAnswersKeepTheGuardsAndTheCameraList)
{
    const QString global = world.res() + QStringLiteral("/quillon_global.xml");
    QByteArray text = ReadAll(global);
    const QByteArrayList guards = {"directx10_render_crash_fail", "opengl_crash_fail", "directx9_crash_fail",
                                   "directx10_crash_fail", "mac_cgdisplay_crash_fail"};
    for (const QByteArray &guard : guards) {
        const QByteArray clear = "<" + guard + ">false</" + guard + ">";
        ASSERT_TRUE(text.contains(clear)) << guard.constData();
        text.replace(clear, "<" + guard + ">true</" + guard + ">");
    }
    const QByteArray id = "<id>crashed-cam</id>", name = "<name>Front camera</name>";
    ASSERT_TRUE(text.contains("<camera_crash_id></camera_crash_id>") && text.contains("<camera_crash_name></camera_crash_name>"));
    text.replace("<camera_crash_id></camera_crash_id>", "<camera_crash_id>" + id + "</camera_crash_id>");
    text.replace("<camera_crash_name></camera_crash_name>", "<camera_crash_name>" + name + "</camera_crash_name>");
    ASSERT_TRUE(WriteAll(global, text));

    QProcess p;
    KillOnExit guard{p};
    StartAndWaitForLoop(p);
    if (HasFatalFailure())
        return;
    TerminateAndExpectCleanExit(p);

    const QByteArray log = world.logText();
    for (const char *title : {"Tolvane Quillon - Error OpenGL", "Tolvane Quillon - Camera Crash"}) {
        EXPECT_TRUE(log.contains("\"" + QByteArray(title) + "\" on a headless run: taking the default answer Cancel"))
            << title << "; log:\n" << log.toStdString();
    }
    const QByteArray saved = ReadAll(global);
    for (const QByteArray &guard : guards)
        EXPECT_TRUE(saved.contains("<" + guard + ">true</" + guard + ">")) << guard.constData();
    EXPECT_TRUE(saved.contains(id) && saved.contains(name)) << saved.toStdString();
}

TEST_F(ProgramTest, PasswordFromTheCommandLineIsNeverWritten)
{
    QProcess p;
    KillOnExit guard{p};
    StartAndWaitForLoop(p, {QStringLiteral("-password=secretXYZ"), QStringLiteral("-username=someone")});
    if (HasFatalFailure())
        return;
    TerminateAndExpectCleanExit(p);

    ASSERT_TRUE(world.logText().contains("PROGRAM END"));
    // Every file the run could have written: settings, logs, secret store,
    // crash folder.
    QDirIterator it(world.root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        ++files;
        EXPECT_FALSE(ReadAll(path).contains("secretXYZ")) << path.toStdString();
    }
    EXPECT_GT(files, 23);
}

} // namespace
