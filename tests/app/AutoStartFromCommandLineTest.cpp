/*
 * Tests that AutoStartFromCommandLine applies the options it recognises to a HarvolySettings,
 * while the run object lives. They also check what the settings hold once it is destroyed and what
 * reaches the settings file on disk. Each table case writes a known Snapshot, saves it and builds
 * a run from an Argv. The expected Snapshot is compared while the run exists, after its
 * destructor, and after a reopen that loads the file the way start-up does. Further tests cover an
 * unknown stored level, a run that is never destroyed, scrambled storage, the password, and the
 * parseParam readers on their own.
 */
#include "app/AutoStartFromCommandLine.h"

#include "Control/DebugLog.h"
#include "support/RootTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using settings::HarvolySettings;
using settings::XmlValue;

// The settings the command line can touch, read the way the rest of the
// program reads them (scrambled texts through their accessors).
struct Snapshot
{
    // Each field is the result of the accessor that Read uses for it, so scrambled texts compare
    // as typed rather than as stored.
    QString user;
    QString password;
    bool rememberUser = false;
    QString event;
    QString live;
    bool previewOnly = false;
    QString channel;
    // settingsLevel is the stored settings_level value; currentLevel is the level the settings
    // object reports as current, which a run can change without changing the stored one.
    int settingsLevel = 0;
    int currentLevel = 0;
    bool noAudioWarning = false;

    // Defaulted comparison, so every field takes part in EXPECT_EQ.
    bool operator==(const Snapshot &) const = default;
};

// Found by gtest, so a failed comparison prints every field instead of raw bytes.
void PrintTo(const Snapshot &s, std::ostream *os)
{
    *os << "{user=" << s.user.toStdString() << " password=" << s.password.toStdString()
        << " remember=" << s.rememberUser << " event=" << s.event.toStdString() << " live=" << s.live.toStdString()
        << " previewOnly=" << s.previewOnly << " channel=" << s.channel.toStdString()
        << " settings_level=" << s.settingsLevel << " current=" << s.currentLevel << " noAudio=" << s.noAudioWarning
        << "}";
}

Snapshot Read(HarvolySettings &settings)
{
    auto g = settings.GetGlobal();
    Snapshot s;
    s.user = g->User_name();
    s.password = g->Password();
    s.rememberUser = g->Get(settings::gkey::remember_user);
    s.event = g->Argument_Event();
    s.live = g->Argument_Live();
    s.previewOnly = g->Get(settings::gkey::rtmp_preview_only);
    s.channel = g->RtmpHarvolyChannel();
    s.settingsLevel = g->Get(settings::gkey::settings_level);
    // The current level comes from the settings object, not from the global item, so a run that
    // changes only the current level shows here and not in settingsLevel.
    s.currentLevel = int(settings.GetCurrentSettingsLevel());
    s.noAudioWarning = g->Get(settings::gkey::NoAudioWarning);
    return s;
}

void Write(HarvolySettings &settings, const Snapshot &s)
{
    // settingsLevel is not written; the round-trip assertion after Write expects
    // SetCurrentSettingsLevel to leave the stored level equal to currentLevel.
    auto g = settings.GetGlobal();
    g->User_name(s.user);
    g->Password(s.password);
    g->Set(settings::gkey::remember_user, s.rememberUser);
    g->Argument_Event(s.event);
    g->Argument_Live(s.live);
    g->Set(settings::gkey::rtmp_preview_only, s.previewOnly);
    g->RtmpHarvolyChannel(s.channel);
    settings.SetCurrentSettingsLevel(settings::SettingsLevelType(s.currentLevel));
    g->Set(settings::gkey::NoAudioWarning, s.noAudioWarning);
}

// An argument vector that outlives the call, with the program's name first.
class Argv
{
public:
    explicit Argv(const std::vector<std::string> &args)
    {
        // The first entry stands for the program's name, so the strings under test start at index
        // 1, where the parser begins.
        m_storage.push_back("Tolvane Quillon");
        m_storage.insert(m_storage.end(), args.begin(), args.end());
        // Pointers are taken only after m_storage has stopped growing, so no reallocation can
        // leave them dangling.
        for (std::string &s : m_storage)
            m_pointers.push_back(s.data());
        // A trailing null, as in a real argv; argc() counts only the strings, so with one option
        // argc is 2.
        m_pointers.push_back(nullptr);
    }
    int argc() const { return int(m_storage.size()); }
    char **argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_storage;
    std::vector<char *> m_pointers;
};

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a missing file and an empty file compare
    // equal.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Settings that differ from every value an option writes, so that each
// change and each restore shows.
Snapshot Before()
{
    // Every field differs from what any case writes, and the level 3 is not produced by any
    // -Quality value.
    Snapshot s;
    s.user = QStringLiteral("olduser");
    s.password = QStringLiteral("oldpass");
    s.rememberUser = false;
    s.event = QStringLiteral("oldevent");
    s.live = QStringLiteral("oldlive");
    s.previewOnly = true;
    s.channel = QStringLiteral("channel seven");
    s.settingsLevel = 3;
    s.currentLevel = 3;
    s.noAudioWarning = true;
    return s;
}

class AutoStartFromCommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test works in its own temporary directory, seeded with the shipped resources and
        // logging to qt.log there.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(CopyShippedResources(m_dir.path()));
        InitializeMsgHandling(logPath());
        // Leaves a loaded settings object ready before each test body runs.
        Reopen();
    }

    // Releases the message handling that SetUp opened on qt.log.
    void TearDown() override { ReleaseMsgHandling(); }

    void Reopen()
    {
        // The path passed ends in a slash; the settings files are looked up under it, so
        // globalPath() points at the file this object saves.
        m_settings = std::make_unique<HarvolySettings>(m_dir.path() + QLatin1Char('/'));
        m_settings->Load();
    }

    // Start-up makes the stored level current.
    void StartLikeTheProgram()
    {
        // Copies the stored settings_level into the current level, so a reopened object reports
        // the level a new start would use.
        m_settings->SetCurrentSettingsLevel(
            settings::SettingsLevelType(m_settings->GetGlobal()->Get(settings::gkey::settings_level)));
    }

    QString logPath() const { return m_dir.path() + QStringLiteral("/qt.log"); }
    QString globalPath() const { return m_dir.path() + QStringLiteral("/quillon_global.xml"); }

    QTemporaryDir m_dir;
    std::unique_ptr<HarvolySettings> m_settings;
};

using Change = std::function<void(Snapshot &)>;
// The change that leaves a Snapshot as it is.
const Change kSame = [](Snapshot &) {};

struct Case
{
    // During the loop, before is applied to Before() and written; during is applied to a copy of
    // that and expected while the run exists; after is applied to another copy and expected once
    // the run is destroyed and again after a reload, without the password.
    const char *name;
    std::vector<std::string> args;
    // Whether run.active() must be true; an inactive run must also leave the file untouched.
    bool active;
    Change before; // applied to Before()
    Change during; // applied to the settings before the run
    Change after;  // applied to the settings before the run
};

Change Level(int level)
{
    // Sets the stored and the current level together, as a run's quality option is expected to
    // report both while it lives.
    return [level](Snapshot &s) { s.settingsLevel = s.currentLevel = level; };
}

Change Then(Change a, Change b)
{
    // Applies a and then b to the same Snapshot, so b wins where both touch a field.
    return [a, b](Snapshot &s) { a(s); b(s); };
}

// Options that were not given used to be "restored" too: -Quality=1 alone
// turned NoAudioWarning off, and -rememberuser=false was never applied.
TEST_F(AutoStartFromCommandLineTest, AppliesOptionsAndPutsBackWhatMustNotOutliveTheRun)
{
    const Change userBob = [](Snapshot &s) { s.user = QStringLiteral("Bob"); s.rememberUser = true; };
    const Change forget = [](Snapshot &s) { s.rememberUser = false; };
    const Change remember = [](Snapshot &s) { s.rememberUser = true; };
    const Change audioOff = [](Snapshot &s) { s.noAudioWarning = false; };
    const Change audioOn = [](Snapshot &s) { s.noAudioWarning = true; };
    // The quality rows pin the mapping: 0 and 1 keep their numbers, 2 to 6 become 5 to 9, other
    // numbers such as 99 or -1 become 1, and text such as abc counts as 0. An after of kSame means
    // the level goes back to what was there before, 0 as well as 3.
    const Case cases[] = {
        {"user name", {"-username=Bob"}, true, kSame, userBob, userBob},
        {"user name in capitals", {"-USERNAME=Bob"}, true, kSame, userBob, userBob},
        {"user name mixed case", {"-UserName=Bob"}, true, kSame, userBob, userBob},
        {"password is for the run only", {"-password=pw-1"}, true, kSame,
         [](Snapshot &s) { s.password = QStringLiteral("pw-1"); }, kSame},
        {"remember user is applied", {"-rememberuser=true"}, true, kSame, remember, remember},
        {"remember user false after user name", {"-rememberuser=false", "-username=Bob"}, true, kSame,
         Then(userBob, forget), Then(userBob, forget)},
        {"event", {"-event=1234"}, true, kSame,
         [](Snapshot &s) { s.event = QStringLiteral("1234"); s.previewOnly = false; }, kSame},
        {"event, preview only was off", {"-event=1234"}, true, [](Snapshot &s) { s.previewOnly = false; },
         [](Snapshot &s) { s.event = QStringLiteral("1234"); }, kSame},
        {"event, first of two counts", {"-event=first", "-EVENT=second"}, true, kSame,
         [](Snapshot &s) { s.event = QStringLiteral("first"); s.previewOnly = false; }, kSame},
        {"event empty", {"-event="}, true, kSame,
         [](Snapshot &s) { s.event.clear(); s.previewOnly = false; }, kSame},
        {"go live", {"-golive=1"}, true, kSame, [](Snapshot &s) { s.live = QStringLiteral("1"); },
         [](Snapshot &s) { s.live = QStringLiteral("1"); }},
        {"go live false still a text", {"-golive=false"}, true, kSame,
         [](Snapshot &s) { s.live = QStringLiteral("false"); }, [](Snapshot &s) { s.live = QStringLiteral("false"); }},
        {"go live empty", {"-golive="}, true, kSame, [](Snapshot &s) { s.live.clear(); },
         [](Snapshot &s) { s.live.clear(); }},
        {"quality 0", {"-Quality=0"}, true, kSame, Level(0), kSame},
        {"quality 1 leaves the audio warning", {"-Quality=1"}, true, kSame, Level(1), kSame},
        {"quality 2", {"-Quality=2"}, true, kSame, Level(5), kSame},
        {"quality 3", {"-Quality=3"}, true, kSame, Level(6), kSame},
        {"quality 4", {"-quality=4"}, true, kSame, Level(7), kSame},
        {"quality 5", {"-QUALITY=5"}, true, kSame, Level(8), kSame},
        {"quality 6", {"-Quality=6"}, true, kSame, Level(9), kSame},
        {"quality 99", {"-Quality=99"}, true, kSame, Level(1), kSame},
        {"quality -1", {"-Quality=-1"}, true, kSame, Level(1), kSame},
        {"quality abc reads as 0", {"-Quality=abc"}, true, kSame, Level(0), kSame},
        {"quality restores level 0", {"-Quality=4"}, true, Level(0), Level(7), kSame},
        {"bare no-audio flag", {"-disablenoaudiowarning"}, true, audioOff, audioOn, kSame},
        {"no-audio TRUE", {"-disablenoaudiowarning=TRUE"}, true, audioOff, audioOn, kSame},
        {"no-audio false keeps the previous true", {"-DisableNoAudioWarning=false"}, true, kSame, audioOff, kSame},
        {"no-audio bad value is not given", {"-disablenoaudiowarning=yes"}, false, kSame, kSame, kSame},
        {"no-audio bad value, bare flag too", {"-disablenoaudiowarning=1", "-disablenoaudiowarning"}, true,
         audioOff, audioOn, kSame},
        {"restart only", {"-restart"}, false, kSame, kSame, kSame},
        {"unrecognised words", {"hello", "-user=x", "-eventx=1", "--golive", "-Quality"}, false, kSame, kSame, kSame},
        {"everything",
         {"-username=u1", "-password=p1", "-rememberuser=false", "-event=e1", "-golive=g1", "-Quality=2",
          "-disablenoaudiowarning=TRUE"},
         true, audioOff,
         [](Snapshot &s) {
             // The expected values under all seven options together; only the user name, remember
             // user and go-live text outlive the run.
             s.user = QStringLiteral("u1");
             s.password = QStringLiteral("p1");
             s.rememberUser = false;
             s.event = QStringLiteral("e1");
             s.previewOnly = false;
             s.live = QStringLiteral("g1");
             s.settingsLevel = s.currentLevel = 5;
             s.noAudioWarning = true;
         },
         [](Snapshot &s) {
             s.user = QStringLiteral("u1");
             s.rememberUser = false;
             s.live = QStringLiteral("g1");
         }},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh settings object per case, so nothing left in memory by an earlier run carries
        // over.
        Reopen();
        Snapshot before = Before();
        c.before(before);
        Write(*m_settings, before);
        m_settings->GetGlobal()->Save();
        // Checks that Write and Read agree before the run, so a later mismatch points at the run
        // and not at these helpers.
        ASSERT_EQ(before, Read(*m_settings));

        // Unsaved in memory: only a save by the run itself puts it on disk.
        m_settings->GetGlobal()->SetItemContent("DOAuthServer", "unsaved-marker");
        // Read after the in-memory marker is set, so any save by the run changes the file and
        // fails the inactive check.
        const QByteArray diskBefore = ReadFile(globalPath());

        Snapshot during = before;
        c.during(during);
        Snapshot after = before;
        c.after(after);

        Argv argv(c.args);
        {
            // Scoped so that the destructor runs before the after comparison.
            AutoStartFromCommandLine run(argv.argc(), argv.argv(), m_settings.get());
            EXPECT_EQ(c.active, run.active());
            EXPECT_EQ(during, Read(*m_settings));
        }
        // Restoring can only happen in the destructor, which has run by now.
        EXPECT_EQ(after, Read(*m_settings));

        if (!c.active) {
            EXPECT_EQ(diskBefore, ReadFile(globalPath())) << "an inactive run saves nothing";
            continue;
        }
        // What the run saved is what a later start finds (the password never
        // reaches the file).
        Reopen();
        // Reopen and then ReLoad, so only what the file holds is read back.
        m_settings->ReLoad();
        StartLikeTheProgram();
        Snapshot stored = after;
        // Every stored snapshot expects an empty password, whatever the run used.
        stored.password.clear();
        EXPECT_EQ(stored, Read(*m_settings));
    }
}

// A stored level that names no quality level comes back as the normal one,
// and the stored text stays as it was.
TEST_F(AutoStartFromCommandLineTest, QualityRestoresAnUnknownStoredLevelAsNormal)
{
    // A current level of HD while the stored text holds 42, a value that names no level.
    m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_HD);
    m_settings->GetGlobal()->SetItemValue("settings_level", XmlValue(42));
    {
        Argv argv({"-Quality=6"});
        AutoStartFromCommandLine run(argv.argc(), argv.argv(), m_settings.get());
        // Quality 6 maps to level 9, the same level as SETTINGS_LEVEL_GAME.
        EXPECT_EQ(settings::SETTINGS_LEVEL_GAME, m_settings->GetCurrentSettingsLevel());
    }
    EXPECT_EQ(settings::SETTINGS_LEVEL_NORMAL, m_settings->GetCurrentSettingsLevel());
    // The 42 is read back as an int with -1 as fallback, so a deleted item would also show.
    EXPECT_EQ(42, m_settings->GetGlobal()->GetItemValue<int>("settings_level", -1));
}

// The temporary options used to be written and put back at exit, so a run
// that was killed left them stored for good.
TEST_F(AutoStartFromCommandLineTest, TemporaryOptionsNeverReachTheFileEvenWhenKilled)
{
    const Snapshot before = Before();
    Write(*m_settings, before);
    m_settings->GetGlobal()->Save();

    // Quality 3 maps to level 6, which the check below expects to equal
    // SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE.
    Argv argv({"-event=e9", "-Quality=3", "-disablenoaudiowarning=false"});
    // Never deleted, as after SIGKILL: nothing is put back.
    auto *killed = new AutoStartFromCommandLine(argv.argc(), argv.argv(), m_settings.get());
    ASSERT_TRUE(killed->active());
    EXPECT_EQ(QStringLiteral("e9"), m_settings->GetGlobal()->Argument_Event());
    EXPECT_EQ(settings::SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE, m_settings->GetCurrentSettingsLevel());
    // A save while the run is still active must write the values from before, not the run's
    // temporary ones.
    m_settings->Save(); // any save during the run

    Reopen();
    m_settings->ReLoad();
    // The reload must give exactly Before() without the password: the event, level and audio
    // warning of the run are absent.
    StartLikeTheProgram();
    Snapshot stored = before;
    stored.password.clear();
    EXPECT_EQ(stored, Read(*m_settings));

    // A change the user makes during the run is stored as usual.
    auto *second = new AutoStartFromCommandLine(argv.argc(), argv.argv(), m_settings.get());
    // The user turns the audio warning on and picks GAME while the run lives; the run had set the
    // warning off and the level to 6.
    m_settings->GetGlobal()->Set(settings::gkey::NoAudioWarning, true);
    m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_GAME);
    // The destructor must not overwrite changes made during the run: GAME stays current.
    delete second;
    EXPECT_EQ(settings::SETTINGS_LEVEL_GAME, m_settings->GetCurrentSettingsLevel());
    m_settings->Save();
    Reopen();
    m_settings->ReLoad();
    EXPECT_TRUE(m_settings->GetGlobal()->Get(settings::gkey::NoAudioWarning));
    // 9 is the stored number of SETTINGS_LEVEL_GAME, the same level quality 6 gives.
    EXPECT_EQ(9, m_settings->GetGlobal()->Get(settings::gkey::settings_level));
    (void)killed;
}

TEST_F(AutoStartFromCommandLineTest, NoArgumentsDoNothing)
{
    Argv argv({});
    // Only the program's name is present, so nothing is parsed and the run reports inactive.
    AutoStartFromCommandLine run(argv.argc(), argv.argv(), m_settings.get());
    EXPECT_FALSE(run.active());
}

// The texts the main dialog reads through the scrambling accessors are
// stored scrambled, never as typed.
TEST_F(AutoStartFromCommandLineTest, EventAndGoLiveAreStoredScrambled)
{
    Argv argv({"-event=event-4711", "-golive=go-4711", "-username=user-4711"});
    AutoStartFromCommandLine run(argv.argc(), argv.argv(), m_settings.get());
    auto g = m_settings->GetGlobal();
    EXPECT_EQ(QStringLiteral("event-4711"), g->Argument_Event());
    EXPECT_EQ(QStringLiteral("go-4711"), g->Argument_Live());
    const QByteArray disk = ReadFile(globalPath());
    // The file is read while the run lives, so the run has already saved; no stored text may
    // contain the typed digits.
    EXPECT_FALSE(disk.contains("4711")) << disk.toStdString();
    // The raw item content must differ from the typed text, while the accessor above returns it as
    // typed.
    EXPECT_NE("event-4711", g->GetItemContent("argument_event"));
}

// The password of the command line is used for this run's login only: not
// in the settings file, not in the log, and gone once the run has ended.
TEST_F(AutoStartFromCommandLineTest, PasswordNeverReachesDiskOrLog)
{
    // Starts with an empty password, so the empty value checked after the run shows that it was
    // not kept.
    m_settings->GetGlobal()->Password(QString());
    {
        Argv argv({"-username=someone", "-password=secretXYZ", "-golive=1"});
        AutoStartFromCommandLine run(argv.argc(), argv.argv(), m_settings.get());
        EXPECT_EQ(QStringLiteral("secretXYZ"), m_settings->GetGlobal()->Password());
        // A save while the password is in memory must still leave it out of the file.
        m_settings->Save();
        EXPECT_FALSE(ReadFile(globalPath()).contains("secretXYZ"));
    }
    EXPECT_TRUE(m_settings->GetGlobal()->Password().isEmpty());
    m_settings->Save();
    // A known line is logged and flushed, so the log is shown to be written before it is searched
    // for the password.
    DebugLog("AutoStartFromCommandLineTest: the log is open");
    DebugLogFlush();
    EXPECT_FALSE(ReadFile(globalPath()).contains("secretXYZ"));
    const QByteArray log = ReadFile(logPath());
    ASSERT_TRUE(log.contains("the log is open"));
    EXPECT_FALSE(log.contains("secretXYZ"));
    Reopen();
    m_settings->ReLoad();
    // After a reload from disk the password is still empty.
    EXPECT_TRUE(m_settings->GetGlobal()->Password().isEmpty());
}

TEST(AutoStartParse, BoolOptionReaders)
{
    // found is the expected return value and s.found; value is checked only when found.
    struct Case
    {
        const char *name;
        std::vector<std::string> args;
        bool found;
        bool value;
    };
    // Only true and false in any case, or the bare name, count; any other value makes the option
    // not found, even when a valid one follows it.
    const Case cases[] = {
        {"true", {"-flag=true"}, true, true},
        {"TRUE", {"-FLAG=TRUE"}, true, true},
        {"False", {"-flag=False"}, true, false},
        {"bad value", {"-flag=1"}, false, false},
        {"bad value stops at the first", {"-flag=yes", "-flag=true"}, false, false},
        {"bare flag", {"-flag"}, true, true},
        {"bare flag in capitals", {"-FLAG"}, true, true},
        {"flag with more text", {"-flags"}, false, false},
        {"the program's name is not an argument", {}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Argv argv(c.args);
        AutoStartSetting s;
        // The name includes the equals sign; the bare-flag rows show that the name without it also
        // matches, while -flags does not.
        s.name = QStringLiteral("-flag=");
        s.type = QMetaType::Bool;
        EXPECT_EQ(c.found, parseParam(argv.argc(), argv.argv(), &s));
        EXPECT_EQ(c.found, s.found);
        if (c.found) {
            EXPECT_EQ(c.value, s.value.toBool());
        }
    }
    // argv[0] is never read as an option, even when it looks like one.
    std::string self = "-flag=true";
    char *only[] = {self.data(), nullptr};
    bool value = false;
    // The bool overload takes the name last and gets argc 1, so only argv[0] is present, which
    // holds a valid option that must be skipped.
    EXPECT_FALSE(parseParam(1, only, &value, QStringLiteral("-flag=")));
}

} // namespace
