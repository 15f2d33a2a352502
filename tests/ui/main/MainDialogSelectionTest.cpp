// The set-up page's choices on the real controller and main window, offscreen:
// the event list from ChannelsInfoCmd and its choice, the quality list over
// the shipped level files with the real H.264 encoder node answering, the
// video-source list over synthetic capture devices through the real capture
// manager, hot-plug, the input-source, camera and screen buttons, and the
// certified-devices link through the desktop's URL handler.

#include "ui/main/MainDialogCommander.h"
#include "support/MainDialogInside.h"

#include "Codec/H264vSoftsEncoder.h"
#include "Commanders/encoding/BroadcastCommander.h"
#include "Commanders/encoding/H264vSoftsEncoderCommander.h"
#include "Commanders/encoding/MuxBroadcastCommander.h"
#include "Control/CommandIds.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/ChainCommands.h"
#include "Control/commands/DeviceCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/VideoCommands.h"
#include "Control/commands/WindowCommands.h"
#include "capture/CaptureManager.h"
#include "core/SettingsQueries.h"
#include "platform/SyntheticCaptureDevices.h"
#include "support/CommandRecorder.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/UrlCatcher.h"
#include "support/WebServiceFake.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/ComboBox.h"
#include "toolkit/ComboBoxDelegate.h"
#include "toolkit/DeviceListModel.h"
#include "toolkit/Menu.h"
#include "toolkit/StyledComboBox.h"
#include "tools/HotKeyControllerMac.h"
#include "ui/main/MainWindow.h"
#include "settings/SecretStore.h"
#include "web/APIModule.h"
#include "web/WebChannel.h"

#include <QAbstractItemView>
#include <QFile>
#include <QPixmap>
#include <QTextDocument>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Fields = CommandRecorder::Fields;

// The device-configuration dialog's stand-in: answers with a fixed result
// and notes what the tray menu and hot key 1 looked like while it ran.
class DeviceConfigAnswer : public CommandTarget
{
public:
    DeviceConfigAnswer() : CommandTarget(nullptr, "DeviceConfigAnswer", false) {}
    void execCommand(Command *cmd) override
    {
        if (cmd->type() != cmd_id::ShowDeviceConfigCmd)
            return;
        auto *config = static_cast<ShowDeviceConfigCmd *>(cmd);
        config->m_changed = changed;
        parents.push_back(config->m_parent);
        if (probe)
            probe();
    }
    bool changed = false;
    std::vector<QWidget *> parents;
    std::function<void()> probe;
};

PlatformCaptureDevice Camera(const std::string &id, const std::string &name, const std::string &model = "")
{
    return {id, model, name};
}

// The face button's right icon, which it keeps to itself.
struct FaceIcon : Button
{
    static QIcon Button::*member() { return &FaceIcon::rightIcon; }
};

// A model id of the certified list.
const char kCertifiedModel[] = "VendorID_1133 ProductID_2093";

class MainDialogSelectionTest : public WindowFixture
{
protected:
    MainDialogSelectionTest() : WindowFixture("main") {}

    void SetUp() override
    {
        WindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The synthetic devices become the system's capture source before the capture manager is
        // created and installed, so the manager, and IdOf through it, list only the devices each
        // test sets.
        devices = std::make_shared<SyntheticCaptureDevices>();
        SetSystemCaptureDevices(devices);
        manager = std::make_shared<CaptureManager>();
        SetCaptureManager(manager);

        recorder = std::make_shared<CommandRecorder>();
        // Each applied video setting is flattened into a row of numbers in this order: height,
        // width, fps, vbr, bitrate, quality or CPU, key-frame interval and the three profile
        // flags. The frame rate is scaled by 1000 and truncated so a fractional rate compares as
        // an integer, e.g. 29.97 becomes 29970.
        recorder->Watch<ApplyVideoSettingsCmd>([](const ApplyVideoSettingsCmd &c) {
            return Fields{c.m_height,       c.m_width, static_cast<long long>(c.m_fps * 1000), c.m_vbr,
                          c.m_bitrate,      c.m_qualityOrCpu, c.m_keyFrameInterval, c.m_highProfile,
                          c.m_fastRateControl, c.m_higherProfile};
        });
        recorder->Watch<SendChannelNameToGameCmd>([](const SendChannelNameToGameCmd &c) { return Fields{c.m_value}; });
        // The commander is owned by the root once added; only a raw pointer is kept, and it stays
        // valid for as long as the root lives.
        auto node = std::make_shared<MainDialogCommander>(root, "MainDialogCommander");
        dialog = node.get();
        encoder = std::make_shared<H264vSoftsEncoderCommander>(root, "H264vSoftsEncoderCommander");
        config = std::make_shared<DeviceConfigAnswer>();
        root->addCommandTarget(node);
        root->addCommandTarget(encoder);
        root->addCommandTarget(config);
        root->addCommandTarget(recorder);
    }

    void TearDown() override
    {
        // The badges are cleared before the window fixture is torn down, and the manager is
        // uninstalled and released before the synthetic source it reads from is removed, which is
        // the reverse of the set-up order.
        SetCertifiedBadges(QImage(), QImage());
        WindowFixture::TearDown();
        SetCaptureManager(nullptr);
        manager.reset();
        SetSystemCaptureDevices(nullptr);
    }

    // The fixture's root is not initialised, so it made no certified badges:
    // the shipped image stands in for the icon and the list's badges.
    void Start()
    {
        // The order matters: initialize builds the window first, the icon and list badges are then
        // replaced, and the source list is rebuilt so its rows pick up the new badges. Clearing
        // the recorder last means a test counts only the commands its own actions send.
        dialog->initialize();
        QPixmap badge(QStringLiteral(":/res/transp/button/sertified/sertified.png"));
        // If the resource is missing, a plain 60 by 16 dark green pixmap is used, so the certified
        // icon and badges are never null and the badge checks still mean something.
        if (badge.isNull()) {
            badge = QPixmap(60, 16);
            badge.fill(Qt::darkGreen);
        }
        // Inside gives the test access to the commander's internal fields; this one holds the icon
        // drawn on the face button for a certified device.
        Inside(dialog).m_certifiedIcon = QIcon(badge);
        SetCertifiedBadges(badge.toImage(), badge.toImage());
        dialog->UpdateVideoSourceCombo();
        recorder->clear();
    }

    // The identifier the capture manager gives the device of that name.
    static std::string IdOf(const std::string &name)
    {
        // The id is looked up in the manager's list rather than taken from the platform path,
        // because the tests compare against whatever id the manager assigns. An unknown name
        // records a non-fatal failure and returns an empty id, so the test goes on.
        std::vector<CaptureDeviceInfo> list;
        GetCaptureDeviceList(list);
        for (const CaptureDeviceInfo &d : list)
            if (d.m_name == name)
                return d.m_id;
        ADD_FAILURE() << "no device " << name;
        return std::string();
    }
    void StoreDevice(const std::string &id)
    {
        // The stored choice lives in the global capture_device setting; both the list rebuild and
        // the hot-plug handling read it and rewrite it.
        global()->Set(settings::gkey::capture_device, QString::fromStdString(id));
    }

    MainWindow *main() const { return dialog->mainWindow(); }
    ComboBox *sources() const { return main()->m_comboVideoSource; }

    // Counts how often a command type appears in the recorder's ordered list of types, so a test
    // can check that a command was sent once, or never.
    int Count(int type) const
    {
        int n = 0;
        for (int t : recorder->types())
            n += t == type;
        return n;
    }

    QStringList SourceTexts() const
    {
        QStringList out;
        // The loop has no upper bound: it stops at the first row getItem cannot fill. The result
        // therefore includes the trailing "No Camera" row.
        for (int row = 0;; ++row) {
            QString text, id;
            if (!sources()->getItem(row, text, id))
                return out;
            out << text;
        }
    }

    QStringList ChannelTexts() const
    {
        QStringList out;
        for (int i = 0; i < main()->m_comboChannel->count(); ++i)
            out << main()->m_comboChannel->itemText(i);
        return out;
    }

    QString StoredDevice() { return global()->Get(settings::gkey::capture_device); }

    // The shared pointers keep the device source, manager, recorder, encoder node and answer
    // target alive for the whole test; the root holds only the targets added to it.
    std::shared_ptr<SyntheticCaptureDevices> devices;
    std::shared_ptr<CaptureManager> manager;
    std::shared_ptr<CommandRecorder> recorder;
    std::shared_ptr<H264vSoftsEncoderCommander> encoder;
    std::shared_ptr<DeviceConfigAnswer> config;
    MainDialogCommander *dialog = nullptr; // owned by the root
};

// ---- Events ----

struct ChannelCase
{
    const char *name;
    bool showPreview;
    bool previewOnly;
    const char *storedId;
    std::vector<WebChannel> channels;
    QStringList texts;
    int row;
    const char *storedAfter;
};

TEST_F(MainDialogSelectionTest, EventFillTable)
{
    Start();
    // From the expected texts: a channel shows as "full name [short name]"; one flagged like Beta
    // shows "[draft]"; one with an empty short name, like Gamma, shows its numeric id instead.
    const WebChannel a(11, "a", "Alpha", 7, false), b(22, "b", "Beta", 7, true), c(33, "", "Gamma", 7, false);
    const QString preview = Inside(dialog).m_previewOnlyCaption;
    const std::vector<WebChannel> three{a, b, c};
    // When preview-only mode is shown, the preview item sits at row 1, after the first event, so
    // Gamma ends up at row 3.
    const QStringList threeTexts{"Alpha [a]", preview, "Beta [draft]", "Gamma [33]"};
    // Traced cases: id 33 is listed, so row 3 is chosen and 33 is kept. With the mode off, the
    // preview-only flag still makes the fill pick row 0 and store 11. Choosing preview gives row 1
    // and leaves 33. An unlisted id 99 falls back to row 0 and stores 11. With no events, 99 stays
    // stored.
    const ChannelCase cases[] = {
        {"three events, stored id listed", true, false, "33", three, threeTexts, 3, "33"},
        {"preview-only mode off", false, true, "33", three, {"Alpha [a]", "Beta [draft]", "Gamma [33]"}, 0, "11"},
        {"preview only chosen", true, true, "33", three, threeTexts, 1, "33"},
        {"stored id no longer listed", true, false, "99", three, threeTexts, 0, "11"},
        {"no events", true, false, "99", {}, {preview}, 0, "99"},
        {"no events, no preview item", false, false, "99", {}, {}, -1, "99"},
    };
    for (const ChannelCase &k : cases) {
        SCOPED_TRACE(k.name);
        auto g = global();
        g->Set(settings::gkey::show_preview_only_mode, k.showPreview);
        g->Set(settings::gkey::rtmp_preview_only, k.previewOnly);
        g->RtmpHarvolyChannel(QString::fromLatin1(k.storedId));
        // The chat tab is enabled first, so the check below that it ends up disabled proves the
        // fill itself turned it off.
        main()->m_btnTabChat->setEnabled(true);

        // The list is passed by pointer, so k.channels must outlive the synchronous Exec call,
        // which the loop variable does.
        Exec(ChannelsInfoCmd(&k.channels));

        QComboBox *combo = main()->m_comboChannel;
        EXPECT_EQ(k.texts, ChannelTexts());
        EXPECT_EQ(k.row, combo->currentIndex());
        EXPECT_EQ(QString::fromLatin1(k.storedAfter), global()->RtmpHarvolyChannel());
        const bool any = !k.texts.isEmpty();
        // The channel box and the broadcast button are enabled exactly when the box has at least
        // one row, and the preview item alone counts as a row.
        EXPECT_EQ(any, combo->isEnabled());
        EXPECT_EQ(any, main()->m_btnBroadcast->isEnabled());
        EXPECT_FALSE(main()->m_btnTabChat->isEnabled());
        // The preview row carries "preview_id" as its data; every other row carries its event's
        // numeric id. The index into three skips the preview row when it is shown: row 3 maps to
        // three[2], Gamma with id 33, and row 0 always maps to three[0].
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemText(i) == preview)
                EXPECT_EQ(QStringLiteral("preview_id"), combo->itemData(i).toString());
            else
                EXPECT_EQ(three[size_t(i < 1 ? 0 : (k.showPreview ? i - 1 : i))].id, combo->itemData(i).toULongLong());
        }
    }
}

// Choosing a row in the channel box: whether the stored id changes, whether the preview-only flag
// is set, whether the game is told, and whether the choice is saved to disk.
TEST_F(MainDialogSelectionTest, ChoosingAnEvent)
{
    Start();
    const std::vector<WebChannel> events{WebChannel(11, "a", "Alpha", 7, false), WebChannel(22, "b", "Beta", 7, false)};
    const std::vector<WebChannel> none;
    struct Case
    {
        const char *name;
        const std::vector<WebChannel> *channels;
        int row;
        bool game;
        const char *storedAfter;
        bool previewOnlyAfter;
    } cases[] = {
        {"preview item alone keeps the stored id", &none, 0, false, "55", true},
        {"preview item with events stores the first", &events, 1, false, "11", true},
        {"a normal event", &events, 2, true, "22", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        global()->Set(settings::gkey::show_preview_only_mode, true);
        global()->Set(settings::gkey::rtmp_preview_only, false);
        // The id is stored again after the list arrives, because the fill itself may rewrite an
        // unlisted id; the choice has to start from a known 55.
        global()->RtmpHarvolyChannel(QStringLiteral("55"));
        Exec(ChannelsInfoCmd(k.channels));
        global()->RtmpHarvolyChannel(QStringLiteral("55"));
        // With the game button checked, one SendChannelNameToGameCmd with the single field 1 is
        // expected; with it unchecked, none is expected.
        main()->m_btnGame->setChecked(k.game);
        recorder->clear();
        TestLogCapture log;

        // A user's choice both moves the current index and fires the activated slot, so the test
        // does both, in that order.
        main()->m_comboChannel->setCurrentIndex(k.row);
        dialog->oncomboChannelActivated(k.row);

        EXPECT_FALSE(log.matching(QStringLiteral("Combo channels selected")).isEmpty());
        EXPECT_EQ(QString::fromLatin1(k.storedAfter), global()->RtmpHarvolyChannel());
        EXPECT_EQ(k.previewOnlyAfter, global()->Get(settings::gkey::rtmp_preview_only));
        EXPECT_EQ(k.game ? std::vector<Fields>{{1}} : std::vector<Fields>{},
                  recorder->fieldsOf<SendChannelNameToGameCmd>());
        // Saved: a fresh store over the files reads the same.
        settings::HarvolySettings reread(m_dir.path() + QLatin1Char('/'));
        reread.Load();
        EXPECT_EQ(QString::fromLatin1(k.storedAfter), reread.GetGlobal()->RtmpHarvolyChannel());
    }
}

// The refresh button through the real web client against the loopback fake.
TEST_F(MainDialogSelectionTest, RefreshSendsTheParsedListOrAnEmptyOne)
{
    // The fake service is shared by the test process and serves the answers loaded into it, in
    // order, for each route.
    webfake::Service *service = webfake::SharedService();
    ASSERT_NE(nullptr, service) << "the fake web service did not start";
    // Tokens are kept in a file under the test directory, and both the API and OAuth servers point
    // at the fake, before the dialog starts.
    settings::SecretStore::Instance().UseFileStore(m_dir.path() + QStringLiteral("/private"));
    global()->Set(settings::gkey::ApiServer, service->base());
    global()->Set(settings::gkey::OAuthServer, service->base());
    Start();
    APIModule *api = APIModule::getInstance();
    // The API host is set after the server settings change, so the web client talks to the fake's
    // base address.
    api->SetApiHost();
    api->SetTokens({QStringLiteral("acc"), QStringLiteral("ref")});
    // The token lookup yields account 7 and the account lookup fills in the user, which is why the
    // event routes below are under /accounts/7.
    ASSERT_TRUE(service->load({{"GET /tokens/acc", {webfake::Answer::Ok("{\"account_id\":7}")}},
                               {"GET /accounts/7",
                                {webfake::Answer::Ok("{\"id\":7,\"username\":\"ann\",\"plan_id\":3}")}}}));
    ASSERT_TRUE(api->GetUserInfoFromToken());
    global()->Set(settings::gkey::show_preview_only_mode, true);
    global()->Set(settings::gkey::rtmp_preview_only, false);

    // The events route answers first with one event and then with an empty list; the drafts route
    // answers with one draft whose empty short name is shown as "[draft]".
    const QByteArray events = "{\"data\":[{\"id\":11,\"short_name\":\"a\",\"full_name\":\"Alpha\"}]}";
    const QByteArray drafts = "{\"data\":[{\"id\":22,\"short_name\":\"\",\"full_name\":\"Beta\"}]}";
    const QByteArray empty = "{\"data\":[]}";
    struct Case
    {
        const char *name;
        webfake::Routes routes;
        QStringList texts;
        bool parsed;
    } cases[] = {
        {"events and drafts",
         {{"GET /accounts/7/events", {webfake::Answer::Ok(events), webfake::Answer::Ok(empty)}},
          {"GET /accounts/7/draft_events", {webfake::Answer::Ok(drafts)}}},
         {"Alpha [a]", Inside(dialog).m_previewOnlyCaption, "Beta [draft]"},
         true},
        {"failure",
         {{"GET /accounts/7/events", {webfake::Answer::Status(500)}},
          {"GET /accounts/7/draft_events", {webfake::Answer::Status(500)}}},
         {Inside(dialog).m_previewOnlyCaption},
         false},
        {"garbage",
         {{"GET /accounts/7/events", {webfake::Answer::Ok("<html>")}},
          {"GET /accounts/7/draft_events", {webfake::Answer::Ok("<html>")}}},
         {Inside(dialog).m_previewOnlyCaption},
         false},
    };
    // Each case loads its own routes, then presses refresh. A ChannelsInfoCmd is sent even on a
    // 500 or on unparsable bodies, and it then carries an empty list, so only the preview item
    // remains. The two log banners that bracket a parsed list appear only on success.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(service->load(k.routes));
        recorder->clear();
        TestLogCapture log;
        dialog->onbtnRefreshClicked(false);
        EXPECT_EQ(1, Count(cmd_id::ChannelsInfoCmd)) << "sent in every case";
        EXPECT_EQ(k.texts, ChannelTexts());
        EXPECT_EQ(k.parsed, log.contains(QStringLiteral("*------parsed event list----*")));
        EXPECT_EQ(k.parsed, log.contains(QStringLiteral("*-----------------------------*")));
    }
}

// ---- Qualities ----

TEST_F(MainDialogSelectionTest, QualityListRowsTextsAndCurrentRow)
{
    // The list always offers the same seven levels. A current level that is not offered, such as
    // HIGH or GAME, shows row 0 without the stored level being changed.
    Start();
    struct Case
    {
        settings::SettingsLevelType current;
        int row;
    } cases[] = {
        {settings::SETTINGS_LEVEL_MOBILE, 0},
        {settings::SETTINGS_LEVEL_NORMAL, 1},
        {settings::SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE, 5},
        {settings::SETTINGS_LEVEL_CUSTOM, 6},
        {settings::SETTINGS_LEVEL_HIGH, 0}, // not listed: row 0 shows, the level stays
        {settings::SETTINGS_LEVEL_GAME, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.current);
        m_settings->SetCurrentSettingsLevel(k.current);
        Exec(UpdateQualityComboCmd());
        QComboBox *combo = main()->m_comboQuality;
        std::vector<int> levels;
        for (int i = 0; i < combo->count(); ++i)
            levels.push_back(combo->itemData(i).toInt());
        // Row order is Mobile, Normal, Medium + Mobile, High + Medium + Mobile, HD + Medium +
        // Mobile, HD + High + Medium + Mobile, then Custom, matching the levels chosen in the
        // recording test below.
        EXPECT_EQ((std::vector<int>{0, 1, 5, 6, 7, 8, 10}), levels);
        EXPECT_EQ(k.row, combo->currentIndex());
        EXPECT_EQ(k.current, m_settings->GetCurrentSettingsLevel());
    }

    // The texts: the level's name and its audio plus video kbit/s, summed
    // over the members of a multi-quality level.
    auto kbps = [this](settings::SettingsLevelType t) {
        // A level's figure is its general audio bitrate plus its H.264 video bitrate; for a
        // multi-quality level the figure is summed over its member levels.
        return m_settings->GetGeneralLevel(t)->Audio_bitrate() + m_settings->GetH264Level(t)->Video_bitrate();
    };
    QComboBox *combo = main()->m_comboQuality;
    EXPECT_EQ(QStringLiteral("Normal Quality (%1Kbps)").arg(kbps(settings::SETTINGS_LEVEL_NORMAL)), combo->itemText(1));
    int sum = 0;
    const auto members = m_settings->GetMultiQualityProfiles(settings::SETTINGS_LEVEL_MEDIUM_MOBILE);
    for (settings::SettingsLevelType member : members)
        sum += kbps(member);
    EXPECT_EQ(QStringLiteral("Medium + Mobile (%1Kbps)").arg(sum), combo->itemText(2));

    // A level file without the bitrate items shows 0 and chooses without error.
    m_settings->GetH264Level(settings::SETTINGS_LEVEL_MOBILE)->SetItemContent("video_bitrate", "");
    auto general = m_settings->GetGeneralLevel(settings::SETTINGS_LEVEL_MOBILE);
    general->SetItemContent("audio_bitrate", "");
    general->SetItemContent("audio_bitrate_mono", "");
    Exec(UpdateQualityComboCmd());
    EXPECT_EQ(QStringLiteral("Mobile Quality (0Kbps)"), combo->itemText(0));
    dialog->oncomboQualityActivated(0);
    EXPECT_EQ(settings::SETTINGS_LEVEL_MOBILE, m_settings->GetCurrentSettingsLevel());
}

// The popup's width is the widest item text or 120 pixels, whichever is larger, plus 16. With
// 2-pixel text every item is narrower, giving 136. With 40-pixel text whose widest item measures
// 300, the width is 316.
TEST_F(MainDialogSelectionTest, QualityListWidthFollowsTheWidestText)
{
    Start();
    QAbstractItemView *view = main()->m_comboQuality->view();
    QFont tiny = view->font();
    tiny.setPixelSize(2);
    view->setFont(tiny);
    dialog->UpdateQualityCombo();
    EXPECT_EQ(136, view->width()) << "every text narrower than 120 pixels";

    QFont wide = view->font();
    wide.setPixelSize(40);
    view->setFont(wide);
    dialog->UpdateQualityCombo();
    const QFontMetrics metrics(wide);
    int widest = 0;
    for (int i = 0; i < main()->m_comboQuality->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(main()->m_comboQuality->itemText(i)));
    ASSERT_GT(widest, 120);
    EXPECT_EQ(widest + 16, view->width());
}

TEST_F(MainDialogSelectionTest, ChoosingAQualityAsksTheEncoderAndApplies)
{
    // Worked rounding: 1278 is raised by 2 to 1280, a multiple of 4. The height is raised by the
    // same 2 to 723, then to the even 724.
    Start();
    // Odd sizes: the encoder rounds them up (width to a multiple of 4, the
    // height by as much, then to even).
    auto general = m_settings->GetGeneralLevel(settings::SETTINGS_LEVEL_NORMAL);
    general->SetItemContent("widget_width", "1278");
    general->SetItemContent("widget_height", "721");
    general->SetItemContent("keyFramesEvery", "60");
    general->SetItemContent("quality_or_cpu", "3");
    auto h264 = m_settings->GetH264Level(settings::SETTINGS_LEVEL_NORMAL);
    h264->SetItemContent("video_bitrate", "900");
    h264->SetItemContent("vbr", "true");
    h264->SetItemContent("high_profile", "true");
    h264->SetItemContent("fast_rc", "true");
    // The edits are saved to the level files, and the current level is moved to MOBILE, so that
    // choosing row 1 (Normal) is a real change.
    m_settings->Save();
    m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_MOBILE);
    dialog->UpdateQualityCombo();
    TestLogCapture log;

    // The slot is called directly with row 1. The encoder node is asked first, through
    // TryToApplyVideoSettingsCmd, and the rounded size it answers with is written back into the
    // level before ApplyVideoSettingsCmd goes out.
    dialog->oncomboQualityActivated(1);

    EXPECT_FALSE(log.matching(QStringLiteral("Combo quality selected")).isEmpty());
    EXPECT_EQ(settings::SETTINGS_LEVEL_NORMAL, m_settings->GetCurrentSettingsLevel());
    settings::HarvolySettings reread(m_dir.path() + QLatin1Char('/'));
    reread.Load();
    EXPECT_EQ(settings::SETTINGS_LEVEL_NORMAL, reread.GetCurrentSettingsLevel()) << "saved";

    EXPECT_EQ("1280", general->GetItemContent("widget_width"));
    EXPECT_EQ("724", general->GetItemContent("widget_height"));
    // The rounded size is written back, yet the level does not count as customized, so it is not
    // treated as a user's custom level afterwards.
    EXPECT_FALSE(general->IsCustomized()) << "the encoder's rounding is not a user's change";
    const long long fps = static_cast<long long>(general->Frames_per_second() * 1000);
    // Expected values in recorder order: height 724, width 1280, the scaled fps, vbr 1, bitrate
    // 900, quality or CPU 3, key-frame interval 60, high profile 1, then 0 and 0.
    EXPECT_EQ((std::vector<Fields>{{724, 1280, fps, 1, 900, 3, 60, 1, 0, 0}}),
              recorder->fieldsOf<ApplyVideoSettingsCmd>());
    const std::vector<int> types = recorder->types();
    // If either type is missing, find returns end(). A missing Try then compares as not less than
    // Apply, so the check also fails when the try was never sent.
    const auto tried = std::find(types.begin(), types.end(), int(cmd_id::TryToApplyVideoSettingsCmd));
    const auto applied = std::find(types.begin(), types.end(), int(cmd_id::ApplyVideoSettingsCmd));
    EXPECT_LT(tried, applied);
}

// Regression: Medium + Mobile chosen in the list took the encoder's rounding
// of its size (856x482) while its Medium member kept 854x480, so no chain was
// main and a broadcast with save-to-file on recorded nothing. Every level the
// list offers, chosen as a user chooses it, records exactly one chain: its
// own, or the highest member's, at the size that member is encoded at.
TEST_F(MainDialogSelectionTest, EveryQualityChosenInTheListRecordsOneChain)
{
    Start();
    // Save-to-file is on and only the highest quality is to be recorded, so starting a broadcast
    // must tell exactly one chain to record.
    global()->SetItemContent("savetofile", "true");
    global()->SetItemContent("record_only_highest", "true");
    struct Case
    {
        settings::SettingsLevelType level; // the row chosen
        settings::SettingsLevelType recorded;
        // The expected sizes follow the encoder's rounding, e.g. 426x240 becomes 428x242 and
        // 854x480 becomes 856x482.
        const char *size; // as recorded
    } cases[] = {
        {settings::SETTINGS_LEVEL_MOBILE, settings::SETTINGS_LEVEL_MOBILE, "428x242"},
        {settings::SETTINGS_LEVEL_NORMAL, settings::SETTINGS_LEVEL_NORMAL, "640x360"},
        {settings::SETTINGS_LEVEL_MEDIUM_MOBILE, settings::SETTINGS_LEVEL_MEDIUM, "856x482"},
        {settings::SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE, settings::SETTINGS_LEVEL_HIGH, "1280x720"},
        {settings::SETTINGS_LEVEL_HD_MEDIUM_MOBILE, settings::SETTINGS_LEVEL_HD, "1920x1080"},
        {settings::SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE, settings::SETTINGS_LEVEL_HD, "1920x1080"},
        {settings::SETTINGS_LEVEL_CUSTOM, settings::SETTINGS_LEVEL_CUSTOM, "640x360"},
    };
    // The fan-out commander is built without a parent. Its observer records, per chain, every
    // SaveToFileCmd value and every SetProfileLevelTypeCmd level sent when a broadcast starts.
    MuxBroadcastCommander fanOut(nullptr, "MuxBroadcastCommander");
    std::map<int, std::vector<bool>> saved;  // chain -> SaveToFileCmd values
    std::map<int, std::vector<int>> carries; // chain -> SetProfileLevelTypeCmd levels
    fanOut.SetChainCommandObserver([&](int chain, const Command &cmd) {
        if (cmd.type() == cmd_id::SaveToFileCmd)
            saved[chain].push_back(static_cast<const SaveToFileCmd &>(cmd).m_save);
        else if (cmd.type() == cmd_id::SetProfileLevelTypeCmd)
            carries[chain].push_back(static_cast<const SetProfileLevelTypeCmd &>(cmd).m_level);
    });
    QComboBox *combo = main()->m_comboQuality;
    for (const Case &c : cases) {
        SCOPED_TRACE(settings::LEVELS_NAMES[c.level].name);
        Exec(UpdateQualityComboCmd());
        // The row is found by its level data rather than by position, and activated is emitted the
        // way a user's pick fires it, so the real slot connection is exercised.
        const int row = combo->findData(int(c.level));
        ASSERT_GE(row, 0);
        combo->setCurrentIndex(row);
        emit combo->activated(row);
        ASSERT_EQ(c.level, m_settings->GetCurrentSettingsLevel());

        saved.clear();
        carries.clear();
        // The maps are cleared first, so only this start's commands count. A recording chain is
        // one whose only SaveToFileCmd value is true.
        fanOut.OnStartCommandPacket(nullptr);
        std::vector<int> recording;
        for (const auto &[chain, values] : saved)
            if (values == std::vector<bool>{true})
                recording.push_back(chain);
        ASSERT_EQ(recording.size(), 1u) << "chains told to record";
        const int chain = recording.front();
        EXPECT_EQ(carries[chain], std::vector<int>{int(c.recorded)});
        // The recorded level's encoded size is computed from the current settings, after the
        // choice above may have written the rounded size back.
        const H264vSoftsEncoder::Size size = H264vSoftsEncoder::LevelEncodedSize(*m_settings, c.recorded);
        EXPECT_EQ(QStringLiteral("%1x%2").arg(size.width).arg(size.height), QLatin1String(c.size));
    }
}

TEST_F(MainDialogSelectionTest, GameButtonChangesNoQuality)
{
    // Pressing the game button changes neither the current level nor the selected row, and sends
    // no ApplyVideoSettingsCmd, for both a custom and a listed level.
    Start();
    for (settings::SettingsLevelType level : {settings::SETTINGS_LEVEL_CUSTOM, settings::SETTINGS_LEVEL_NORMAL}) {
        SCOPED_TRACE(level);
        m_settings->SetCurrentSettingsLevel(level);
        dialog->UpdateQualityCombo();
        const int row = main()->m_comboQuality->currentIndex();
        recorder->clear();
        dialog->onbtnGameClicked(true);
        EXPECT_EQ(level, m_settings->GetCurrentSettingsLevel());
        EXPECT_EQ(row, main()->m_comboQuality->currentIndex());
        EXPECT_EQ(0, Count(cmd_id::ApplyVideoSettingsCmd));
    }
}

// ---- Video sources ----

TEST_F(MainDialogSelectionTest, VideoSourceListTable)
{
    devices->SetDevices(PlatformMediaType::Video,
                        {Camera("/dev/video3", "cam"), Camera("/dev/video1", "Camera"), Camera("/dev/video2", "CAM"),
                         Camera("/dev/video4", "b cam"), Camera("/dev/video5", "C cam"),
                         Camera("/dev/video6", "Zoom", kCertifiedModel)});
    StoreDevice(IdOf("C cam"));
    Start();
    // Six devices plus the "No Camera" row make seven rows. The certified device is read from the
    // list's first entry, so its shown name is taken from the list itself.
    ASSERT_EQ(7u, Inside(dialog).m_videoSources.size() + 1);
    const QString zoom = QString::fromStdString(Inside(dialog).m_videoSources[0].m_name);
    EXPECT_TRUE(Inside(dialog).m_videoSources[0].m_certified);
    // Certified first; then without case, a prefix before the longer name,
    // equal names in the manager's order.
    EXPECT_EQ(QStringList({"1. " + zoom, "2. b cam", "3. C cam", "4. cam", "5. CAM", "6. Camera", "No Camera"}),
              SourceTexts());
    EXPECT_EQ(6, Inside(dialog).m_noCameraRow);
    for (int row = 0; row < 7; ++row) {
        SCOPED_TRACE(row);
        DeviceListModel *model = sources()->model();
        // MarkIconRole holds the badge; it must be a valid, non-null icon on row 0 and either
        // missing or null on every other row.
        const QVariant mark = model->data(model->index(row, 0), DeviceListModel::MarkIconRole);
        EXPECT_EQ(row == 0, mark.isValid() && !mark.value<QIcon>().isNull()) << "only the certified row has the badge";
    }

    struct Case
    {
        const char *name;
        std::string stored;
        int row;
        std::string selected;
        QString toolTip;
        int changes;
    } cases[] = {
        {"by stored id", IdOf("C cam"), 2, IdOf("C cam"), "C cam", 0},
        {"none", "none", 6, "none", "No Camera", 0},
        {"an id gone", "/dev/video9", 0, IdOf("Zoom"), zoom, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        StoreDevice(k.stored);
        // The setting and the commander's selected id are set together, because the rebuild reads
        // both.
        Inside(dialog).m_selectedDeviceId = k.stored;
        recorder->clear();
        dialog->UpdateVideoSourceCombo();
        EXPECT_EQ(k.row, sources()->currentRow());
        EXPECT_EQ(k.selected, Inside(dialog).m_selectedDeviceId);
        EXPECT_EQ(QString::fromStdString(k.selected), StoredDevice());
        EXPECT_EQ(k.toolTip, sources()->toolTip());
        EXPECT_EQ(k.changes, Count(cmd_id::SelectedDeviceChangedCmd));
    }
}

TEST_F(MainDialogSelectionTest, ChoosingAVideoSource)
{
    devices->SetDevices(PlatformMediaType::Video,
                        {Camera("/dev/video1", "Alpha"), Camera("/dev/video2", "Beta", kCertifiedModel)});
    const std::string alpha = IdOf("Alpha"), beta = IdOf("Beta");
    StoreDevice(alpha);
    Start();
    ASSERT_EQ(2u, Inside(dialog).m_videoSources.size());
    ASSERT_EQ(beta, Inside(dialog).m_videoSources[0].m_id) << "certified first";

    struct Case
    {
        const char *name;
        int row;
        std::string selected;
        int changes;
        bool badge;
    } cases[] = {
        {"the stored device again", 1, alpha, 0, false},
        {"a certified device", 0, beta, 1, true},
        {"no camera", 2, "none", 1, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        recorder->clear();
        TestLogCapture log;
        sources()->setCurrentRow(k.row);
        dialog->oncomboVideoSourceOccured();
        EXPECT_FALSE(log.matching(QStringLiteral("Combo video source selected")).isEmpty());
        EXPECT_EQ(k.selected, Inside(dialog).m_selectedDeviceId);
        EXPECT_EQ(QString::fromStdString(k.selected), StoredDevice());
        EXPECT_EQ(k.changes, Count(cmd_id::SelectedDeviceChangedCmd));
        // The right icon is protected, so it is reached through the member pointer from FaceIcon;
        // it is set only while a certified device is chosen.
        EXPECT_EQ(k.badge, !(sources()->m_button->*FaceIcon::member()).isNull());
        // The box and the width it keeps for its closed button stay at 329 pixels whichever row is
        // chosen.
        EXPECT_EQ(329, sources()->width());
        EXPECT_EQ(329, sources()->m_buttonWidth);
    }

    // The inputs flag narrows the box and its closed width.
    const QRect before = sources()->geometry();
    dialog->UpdateVideoSourceComboButton(false, true);
    // Only the width changes, to 214; the position and height are kept.
    EXPECT_EQ(QRect(before.x(), before.y(), 214, before.height()), sources()->geometry());
    EXPECT_EQ(214, sources()->m_buttonWidth);
}

// Changes arrive as the capture layer's watcher posts them (a notice of the
// device source) or, for the states it does not post here, as the command.
TEST_F(MainDialogSelectionTest, HotPlugTable)
{
    const std::vector<PlatformCaptureDevice> two{Camera("/dev/video1", "Alpha"), Camera("/dev/video2", "Beta")};
    const std::vector<PlatformCaptureDevice> three{Camera("/dev/video1", "Alpha"), Camera("/dev/video2", "Beta"),
                                                   Camera("/dev/video7", "Gamma")};
    devices->SetDevices(PlatformMediaType::Video, three);
    // The manager's ids are captured up front, while all three devices are listed, because after
    // the list changes IdOf could no longer find a removed device.
    const std::map<std::string, std::string> id{
        {"Alpha", IdOf("Alpha")}, {"Beta", IdOf("Beta")}, {"Gamma", IdOf("Gamma")}};
    Start();
    ASSERT_TRUE(devices->Listening());
    // Alpha and Beta, Beta chosen. The watcher reports only what came or
    // went, in one notice each way.
    const auto reset = [&] {
        Inside(dialog).m_live = Inside(dialog).m_preferencesOpen = false;
        devices->SetDevices(PlatformMediaType::Video, two);
        devices->PostNotice(true);
        devices->PostNotice(false);
        PostedCommandRunner::Drain();
        Inside(dialog).m_selectedDeviceId = id.at("Beta");
        StoreDevice(id.at("Beta"));
        dialog->UpdateVideoSourceCombo();
    };
    reset();
    ASSERT_EQ(1, sources()->currentRow());

    const std::vector<PlatformCaptureDevice> alphaOnly{Camera("/dev/video1", "Alpha")};
    const std::vector<PlatformCaptureDevice> betaOnly{Camera("/dev/video2", "Beta")};
    const QStringList unchanged{"1. Alpha", "2. Beta", "No Camera"};
    struct Case
    {
        const char *name;
        bool live, preferences;
        // A case with a device list goes through the watcher's notice; one with an empty list
        // sends DeviceStateEventCmd for Beta with the given state instead.
        std::vector<PlatformCaptureDevice> after; // with a notice; empty: the command below instead
        bool connected;
        int state; // of the command
        const char *selected; // by name
        QStringList texts;
        bool flag;
        int changes;
    } cases[] = {
        {"live: flag only", true, false, alphaOnly, false, 0, "Beta", unchanged, true, 0},
        {"preferences open: ignored", false, true, three, true, 0, "Beta", unchanged, false, 0},
        {"stopped: ignored", false, false, {}, false, 2, "Beta", unchanged, false, 0},
        {"unknown state: ignored", false, false, {}, false, 7, "Beta", unchanged, false, 0},
        {"connected: selected", false, false, three, true, 0, "Gamma", {"1. Alpha", "2. Beta", "3. Gamma", "No Camera"},
         false, 1},
        {"selected disconnected: the first remaining", false, false, alphaOnly, false, 0, "Alpha",
         {"1. Alpha", "No Camera"}, false, 1},
        {"another disconnected: kept", false, false, betaOnly, false, 0, "Beta", {"1. Beta", "No Camera"}, false, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Inside(dialog).m_live = k.live;
        Inside(dialog).m_preferencesOpen = k.preferences;
        Inside(dialog).m_deviceListChangedWhileLive = false;
        recorder->clear();

        if (k.after.empty()) {
            Exec(DeviceStateEventCmd(id.at("Beta"), k.state));
        } else {
            devices->SetDevices(PlatformMediaType::Video, k.after);
            devices->PostNotice(k.connected);
            // Notices are posted, not handled at once; Drain runs them, so the checks below see
            // the handled result.
            PostedCommandRunner::Drain();
        }

        EXPECT_EQ(id.at(k.selected), Inside(dialog).m_selectedDeviceId);
        EXPECT_EQ(QString::fromStdString(id.at(k.selected)), StoredDevice());
        EXPECT_EQ(k.texts, SourceTexts());
        EXPECT_EQ(k.flag, Inside(dialog).m_deviceListChangedWhileLive);
        EXPECT_EQ(k.changes, Count(cmd_id::SelectedDeviceChangedCmd));

        // reset runs after every case, so the next case again starts from Alpha and Beta with Beta
        // chosen.
        reset();
    }

    // The rebuild after a broadcast clears the flag.
    Inside(dialog).m_deviceListChangedWhileLive = true;
    dialog->UpdateVideoSourceCombo();
    EXPECT_FALSE(Inside(dialog).m_deviceListChangedWhileLive);
}

TEST_F(MainDialogSelectionTest, MarkupAndLongNamesShowAsPlainText)
{
    // Names carrying markup, and a 300-character name, are listed in full as plain text; the
    // tooltip escapes the markup, so parsing it as HTML gives back the original name.
    const std::string markup = "<b>Bold</b> & <i>cam</i>";
    const std::string longName(300, 'x');
    devices->SetDevices(PlatformMediaType::Video, {Camera("/dev/video1", markup), Camera("/dev/video2", longName)});
    StoreDevice(IdOf(markup));
    Start();
    EXPECT_EQ(QStringList({QString::fromStdString("1. " + markup), QString::fromStdString("2. " + longName),
                           "No Camera"}),
              SourceTexts());
    const QString tip = sources()->toolTip();
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_EQ(QString::fromStdString(markup), shown.toPlainText().trimmed()) << tip.toStdString();

    const std::vector<WebChannel> events{
        WebChannel(11, QString::fromStdString(markup), QString::fromStdString(longName), 7, false)};
    Exec(ChannelsInfoCmd(&events));
    // Channel names are not escaped or shortened either: the row reads the full name, then the
    // short name in brackets.
    EXPECT_EQ(QString::fromStdString(longName + " [" + markup + "]"), main()->m_comboChannel->itemText(0));
}

// ---- Buttons and the link ----

TEST_F(MainDialogSelectionTest, InputSourceButton)
{
    Start();
    // The hot-key controller must exist, because the log check below relies on the hot keys being
    // loaded again after the dialog closes.
    HotKeyControllerMac *keys = Inside(dialog).m_hotKeyController;
    ASSERT_NE(nullptr, keys);
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed);
        global()->Set(settings::gkey::device_rate, false);
        config->changed = changed;
        bool trayDuring = true;
        // The probe runs while the configuration command is being handled, so it sees the exit
        // action as it is during the dialog; the tray menu is expected to be enabled again
        // afterwards.
        config->probe = [&] { trayDuring = main()->m_exitAction->isEnabled(); };
        TestLogCapture log;
        dialog->onbtnInputSourcesClicked(false);
        EXPECT_TRUE(log.contains(QStringLiteral("hot key 1 not registered"))) << "the hot keys are loaded again";
        EXPECT_FALSE(trayDuring) << "the tray menu is off while the dialog runs";
        EXPECT_TRUE(main()->m_exitAction->isEnabled());
        ASSERT_FALSE(config->parents.empty());
        // The configuration dialog is given the main window as its parent.
        EXPECT_EQ(static_cast<QWidget *>(main()), config->parents.back());
        EXPECT_EQ(changed, global()->Get(settings::gkey::device_rate));
    }
}

TEST_F(MainDialogSelectionTest, CameraAndScreenButtons)
{
    Start();
    for (bool checked : {false, true}) {
        TestLogCapture log;
        // The camera button stores its checked state in capture_webcam and logs the press.
        dialog->onbtnCameraClicked(checked);
        EXPECT_EQ(checked, global()->Get(settings::gkey::capture_webcam));
        EXPECT_FALSE(log.matching(QStringLiteral("Button camera pressed")).isEmpty());
    }
    global()->Set(settings::gkey::capture_game, true);
    TestLogCapture log;
    dialog->onbtnScreenClicked(true);
    EXPECT_FALSE(log.matching(QStringLiteral("Button screen pressed")).isEmpty());
    // With game capture on, the screen button sends exactly DisableGameModeCmd and then
    // StartRepaintTimerCmd, clears capture_game and saves it to disk.
    EXPECT_EQ((std::vector<int>{cmd_id::DisableGameModeCmd, cmd_id::StartRepaintTimerCmd}), recorder->types());
    EXPECT_FALSE(global()->Get(settings::gkey::capture_game));
    settings::HarvolySettings reread(m_dir.path() + QLatin1Char('/'));
    reread.Load();
    EXPECT_FALSE(reread.GetGlobal()->Get(settings::gkey::capture_game)) << "saved";
}

TEST_F(MainDialogSelectionTest, CertifiedDevicesLinkOpensTheDocument)
{
    Start();
    // The link is the content server's base address plus a fixed document path, opened through the
    // desktop's URL handler, which the catcher records instead of opening.
    global()->Set(settings::gkey::ContentServer, QStringLiteral("https://content.example.test"));
    UrlCatcher catcher;
    dialog->oncomboVideoSourceUrlOccured();
    ASSERT_EQ(1u, catcher.opened.size());
    EXPECT_EQ(QUrl(QStringLiteral("https://content.example.test/quillon/Wrenmark-Certified-Devices.pdf")),
              catcher.opened[0]);
}

TEST_F(MainDialogSelectionTest, ScreenshotsOfTheSetUpPage)
{
    devices->SetDevices(PlatformMediaType::Video, {Camera("/dev/video1", "Desk camera"),
                                                   Camera("/dev/video2", "Studio camera", kCertifiedModel)});
    StoreDevice(IdOf("Studio camera"));
    Start();
    const std::vector<WebChannel> events{WebChannel(11, "weekly", "Weekly show", 7, false),
                                         WebChannel(22, "", "Launch", 7, true)};
    Exec(ChannelsInfoCmd(&events));
    // The window is shown on the set-up page and the test waits until it is exposed, so grab
    // paints the real layout; the first shot is clipped to the 396 by 460 face.
    main()->show();
    main()->switchToPage(MainWindow::PageSetUp);
    main()->m_comboChannel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main()));
    const QRect face(0, 0, 396, 460);
    SaveScreenshot(QStringLiteral("setup_page_filled"), main()->grab(face).toImage(), m_family);
    // Pressing the list button opens the source list; processing events lets it show before the
    // full-window shot and the visibility check.
    sources()->btnShowListViewPressed();
    QCoreApplication::processEvents();
    SaveScreenshot(QStringLiteral("video_source_list_open"), main()->grab().toImage(), m_family);
    EXPECT_TRUE(sources()->m_listView->isVisible());
}

} // namespace
