// The fan-out to the per-profile broadcast chains: which chains a start
// wires and on which pins, the settings each chain's broadcast node is sent,
// where media, command packets and codec configuration go, and the start
// stamp. The chains are the real nodes; packets are caught by rewiring the
// node's outputs to a recording sink after the start.

#include "Commanders/encoding/AudioVideoMuxerCommander.h"
#include "Commanders/encoding/BroadcastCommander.h"
#include "Commanders/encoding/MuxBroadcastCommander.h"
#include "Commanders/encoding/SinkCommander.h"

#include "Control/CommandIds.h"
#include "Control/Packet.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/commands/ChainCommands.h"
#include "Control/commands/ConnectionCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/RecordingCommands.h"
#include "support/LogCapture.h"
#include "support/LoopbackBroadcast.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"
#include "support/TempHome.h"
#include "support/WebServiceFake.h"
#include "web/APIModule.h"
#include "web/HttpHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace settings;

// Default member lists give the chains Medium, Mobile, High, HD in this order.
constexpr int kMedium = 0, kMobile = 1, kHigh = 2, kHd = 3;

// One delivery seen by CatchSink. The packet is deleted as soon as it is recorded, so this pointer
// may only be compared with another address and must never be read through.
struct Caught {
    int pin;
    int profile;
    int code; // 0 for media
    const Packet *packet;
};

// Stands in for every downstream node. Each packet it gets is recorded with its pin, profile and
// command code and then deleted, so LivePacketCounter returns to zero once the node has handed
// everything on.
class CatchSink : public CommandTarget
{
public:
    CatchSink() : CommandTarget(nullptr, "CatchSink", false) {}
    void ReceivePacket(Packet *p, int pin) override
    {
        // Media has no command code, so code 0 marks the item as media.
        items.push_back({pin, p->GetProfile(), 0, p});
        delete p;
    }
    void ReceiveCommandPacket(Packet *p, int pin) override
    {
        items.push_back({pin, p->GetProfile(), CommandPacket::CodeOf(p), p});
        // The data pointer is taken before the delete so the test can check that every copy
        // carries the original packet's buffer.
        buffers.push_back(p->GetData());
        delete p;
    }
    std::vector<Caught> items;
    std::vector<const unsigned char *> buffers;
};

// What one broadcast node was told at a start.
struct Told {
    // Each vector grows by one for each command of that kind that one chain's broadcast node
    // receives. A vector of size one therefore means the command was sent exactly once at that
    // start.
    std::vector<bool> stream, save;
    std::vector<int> level;
    std::vector<QString> channel, startTime, folder;
    std::vector<int> identifier;
};

// Each test gets a temporary home and private settings. The user name is set to "bob" and the
// channel to "chan7".
class MuxBroadcastTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stops the test before any settings are made if the temporary home could not be created.
        ASSERT_TRUE(m_home.isValid());
        m_settings = std::make_unique<PrivateSettings>();
        Global()->User_name(QStringLiteral("bob"));
        Global()->RtmpHarvolyChannel(QStringLiteral("chan7"));
    }
    SettingsHandler<GlobalSettings> Global() { return m_settings->store().GetGlobal(); }
    HarvolySettings &Store() { return m_settings->store(); }

    // Writes the quality member list for the given list key, then reloads the multi-quality
    // levels. Without the reload, the chains would still be built from the old list.
    void SetMembers(const char *list, const std::vector<std::string> &names)
    {
        Global()->SetValuesList(list, "quality", names);
        Store().LoadMultiQualityLevels();
    }
    // The level stores its picture size as text, so the numbers are converted with to_string.
    void SetSize(SettingsLevelType level, int w, int h)
    {
        auto g = Store().GetGeneralLevel(level);
        g->SetItemContent("widget_width", std::to_string(w));
        g->SetItemContent("widget_height", std::to_string(h));
    }

    std::unique_ptr<MuxBroadcastCommander> NewNode()
    {
        auto node = std::make_unique<MuxBroadcastCommander>(nullptr, "MuxBroadcastCommander");
        // Records every command sent to a chain's broadcast node under that chain's index.
        // SendSpsPpsCmd and InitRTMPWriterCmd both count as codec configuration and are appended
        // to m_configured in arrival order. Any other command type fails the test.
        node->SetChainCommandObserver([this](int chain, const Command &cmd) {
            Told &t = m_told[chain];
            switch (cmd.type()) {
            case cmd_id::StreamToAkamaiCmd: t.stream.push_back(static_cast<const StreamToAkamaiCmd &>(cmd).m_stream); break;
            case cmd_id::SaveToFileCmd: t.save.push_back(static_cast<const SaveToFileCmd &>(cmd).m_save); break;
            case cmd_id::SetProfileLevelTypeCmd:
                t.level.push_back(static_cast<const SetProfileLevelTypeCmd &>(cmd).m_level);
                break;
            case cmd_id::SetHarvolyChannelCmd: {
                const auto &c = static_cast<const SetHarvolyChannelCmd &>(cmd);
                t.channel.push_back(c.m_channel);
                t.startTime.push_back(c.m_startTime);
                t.identifier.push_back(c.m_streamIdentifier);
                break;
            }
            case cmd_id::SetUserNameFolderCmd:
                t.folder.push_back(static_cast<const SetUserNameFolderCmd &>(cmd).m_folder);
                break;
            case cmd_id::SendSpsPpsCmd:
            case cmd_id::InitRTMPWriterCmd: m_configured.push_back(chain); break;
            default: ADD_FAILURE() << "unexpected command " << cmd.typeStr();
            }
        });
        return node;
    }
    // Sets the level, clears m_told so that only this start's commands are seen, then starts with
    // a null packet. m_configured is not cleared here.
    void Start(MuxBroadcastCommander &node, SettingsLevelType level)
    {
        Store().SetCurrentSettingsLevel(level);
        m_told.clear();
        node.OnStartCommandPacket(nullptr);
    }
    // node out pin -> index of the chain whose wrapper it feeds (-1: none).
    static std::map<int, int> Wiring(const MuxBroadcastCommander &node)
    {
        std::map<int, int> out;
        // Pins 0 to 11 are scanned, which covers four chains of two pins with room to spare.
        // Unconnected pins are left out of the map. A pin wired to something other than a wrapper
        // maps to -1. For example, pin 4 feeding chain 3's input 0 gives 3*10+0 = 30.
        for (int pin = 0; pin < 12; ++pin) {
            const PinConnection *c = node.outPin(pin);
            if (!c)
                continue;
            out[pin] = -1;
            for (size_t i = 0; i < node.chains().size(); ++i)
                if (c->target == node.chains()[i].wrapper.get())
                    out[pin] = int(i) * 10 + c->inPin;
        }
        return out;
    }
    // Every chain's inner links are in place exactly when it is active.
    static void ExpectChainLinks(const MuxBroadcastCommander &node, const std::vector<bool> &linked)
    {
        // A chain is linked when its wrapper's output 0 reaches the interleaver and the
        // broadcaster's output 4 reaches the sink. The wrapper kind is checked only for linked
        // chains.
        for (size_t i = 0; i < node.chains().size(); ++i) {
            SCOPED_TRACE(i);
            const MuxBroadcastProfile &c = node.chains()[i];
            const PinConnection *w = c.wrapper->outPin(0);
            const PinConnection *b = c.broadcaster->outPin(4);
            EXPECT_EQ(w && w->target == c.interleaver.get(), bool(linked[i]));
            EXPECT_EQ(b && b->target == c.sink.get(), bool(linked[i]));
            if (linked[i]) {
                EXPECT_EQ(c.wrapper->kind(), node_kind::ThreadWrapperMuxer);
            }
        }
    }
    // Moves the node's outputs to the sink, keeping the pin numbers.
    static void CatchOutputs(MuxBroadcastCommander &node, CatchSink &sink)
    {
        // Only pins 0 to 7 are moved, which is enough for four active chains. Each pin is
        // disconnected before being reconnected, so it ends with the sink as its only target.
        for (int pin = 0; pin < 8; ++pin) {
            if (!node.outPin(pin))
                continue;
            node.Disconnect(pin);
            node.ConnectTo(sink, pin, pin);
        }
    }

    TempHome m_home;
    std::unique_ptr<PrivateSettings> m_settings;
    std::map<int, Told> m_told;
    // m_configured is never cleared by Start, so it builds up over the whole test.
    std::vector<int> m_configured; // chains sent codec configuration
};

// With the default member lists there are four chains, in the order Medium, Mobile, High, HD. None
// is active before a start, and each owns its wrapper and sink.
TEST_F(MuxBroadcastTest, ChainsFollowTheMemberListsAndAreChildren)
{
    auto node = NewNode();
    ASSERT_EQ(node->chains().size(), 4u);
    const SettingsLevelType expected[] = {SETTINGS_LEVEL_MEDIUM, SETTINGS_LEVEL_MOBILE, SETTINGS_LEVEL_HIGH,
                                          SETTINGS_LEVEL_HD};
    for (size_t i = 0; i < 4; ++i) {
        const MuxBroadcastProfile &c = node->chains()[i];
        EXPECT_EQ(c.level, expected[i]);
        EXPECT_FALSE(c.active);
        EXPECT_STREQ(c.wrapper->name(), "AudioVideoMixerThreadWrapperCommander");
        EXPECT_EQ(c.sink->kind(), node_kind::SinkCommander);
    }
    EXPECT_EQ(node->kind(), node_kind::MuxBroadcastCommander);
}

TEST_F(MuxBroadcastTest, StartWiresTheChosenChains)
{
    // The expected wiring of one start. main is the expected mainIndex, or -1 when no chain is
    // main.
    struct Case {
        const char *name;
        SettingsLevelType level;
        std::vector<std::string> members; // of level 7; empty: shipped lists
        std::map<int, int> wiring;         // out pin -> chain*10 + wrapper in
        std::vector<bool> linked;
        // In the cases below, active chains get consecutive pin pairs in chain order. A single
        // level uses chain 0 whatever its own level is. In the three-member case, Medium takes
        // pins 0/1 (0, 1), Mobile takes 2/3 (10, 11) and HD takes 4/5 (30, 31).
        int main;
    } cases[] = {
        {"single level uses chain 0 on 0/1", SETTINGS_LEVEL_HD, {}, {{0, 0}, {1, 1}}, {true, false, false, false}, 0},
        {"three members", SETTINGS_LEVEL_HD_MEDIUM_MOBILE, {},
         {{0, 0}, {1, 1}, {2, 10}, {3, 11}, {4, 30}, {5, 31}}, {true, true, false, true}, kHd},
        // Keeps the chain order (the other lists name every level first).
        {"members not first", SETTINGS_LEVEL_HD_MEDIUM_MOBILE, {"Mobile Quality", "HD Quality"},
         {{0, 10}, {1, 11}, {2, 30}, {3, 31}}, {false, true, false, true}, kHd},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The changed list stays in the settings for any later case. No case follows the one that
        // sets it.
        if (!c.members.empty())
            SetMembers("hd_med_mobile", c.members);
        auto node = NewNode();
        Start(*node, c.level);
        EXPECT_EQ(Wiring(*node), c.wiring);
        ExpectChainLinks(*node, c.linked);
        EXPECT_EQ(node->mainIndex(), c.main);
        EXPECT_TRUE(node->isStarted());
    }
}

TEST_F(MuxBroadcastTest, SecondStartRemovesOldLinksAndLeavesDroppedChainUnlinked)
{
    auto node = NewNode();
    // Four active chains use two pins each, so the node has 8 wired outputs.
    Start(*node, SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE);
    EXPECT_EQ(Wiring(*node).size(), 8u);
    node->OnStopCommandPacket();
    // The stop comes before the restart. The new start must leave High and HD with no links and
    // give Medium and Mobile a single set of links each.
    Start(*node, SETTINGS_LEVEL_MEDIUM_MOBILE);
    EXPECT_EQ(Wiring(*node), (std::map<int, int>{{0, 0}, {1, 1}, {2, 10}, {3, 11}}));
    ExpectChainLinks(*node, {true, true, false, false});
    // Each wrapper input has one link only: nothing was doubled.
    for (const MuxBroadcastProfile &c : node->chains())
        EXPECT_EQ(c.wrapper->outPin(1) != nullptr, c.active);
}

TEST_F(MuxBroadcastTest, MainChainFollowsThePictureSize)
{
    {
        // Medium and High share the 1280x720 size and Mobile is smaller. The first such chain in
        // chain order, Medium, becomes mainIndex, and High is flagged main as well. Whether High
        // also saves depends on record_only_highest: it saves when that is false and is told false
        // when it is true.
        SCOPED_TRACE("two members of the main size: the first is main, the other follows record_only_highest");
        SetSize(SETTINGS_LEVEL_MEDIUM, 1280, 720);
        SetSize(SETTINGS_LEVEL_HIGH, 1280, 720);
        SetSize(SETTINGS_LEVEL_MOBILE, 320, 240);
        // Reloads the multi-quality levels so they pick up the member sizes that were just
        // changed.
        Store().LoadMultiQualityLevels();
        Global()->SetItemContent("record_only_highest", "false");
        auto node = NewNode();
        Start(*node, SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE);
        EXPECT_EQ(node->mainIndex(), kMedium);
        EXPECT_TRUE(node->chains()[kHigh].main);
        EXPECT_EQ(m_told[kMedium].save, std::vector<bool>{true});
        EXPECT_EQ(m_told[kHigh].save, std::vector<bool>{true});
        Global()->SetItemContent("record_only_highest", "true");
        Start(*node, SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE);
        EXPECT_EQ(m_told[kMedium].save, std::vector<bool>{true});
        EXPECT_EQ(m_told[kHigh].save, std::vector<bool>{false});
    }
    {
        // Regression: the quality list writes the encoder's rounding into the
        // level, and the member it came from was no longer main.
        SCOPED_TRACE("the level at the encoder's rounding of its largest member's size");
        SetSize(SETTINGS_LEVEL_MEDIUM, 854, 480);
        SetSize(SETTINGS_LEVEL_MOBILE, 426, 240);
        Store().LoadMultiQualityLevels();
        // Set after the reload, so the multi level alone carries the rounded 856x482 while Medium
        // keeps 854x480. Medium must still be found as main and record, with no "no chain records"
        // line logged.
        SetSize(SETTINGS_LEVEL_MEDIUM_MOBILE, 856, 482);
        auto node = NewNode();
        TestLogCapture log;
        Start(*node, SETTINGS_LEVEL_MEDIUM_MOBILE);
        EXPECT_EQ(node->mainIndex(), kMedium);
        EXPECT_EQ(m_told[kMedium].save, std::vector<bool>{true});
        EXPECT_EQ(m_told[kMobile].save, std::vector<bool>{false});
        EXPECT_TRUE(log.matching(QStringLiteral("no chain records")).isEmpty());
    }
    {
        SCOPED_TRACE("no member of the main size: no main chain, and the log says why nothing records");
        SetSize(SETTINGS_LEVEL_MEDIUM, 1280, 720);
        Store().LoadMultiQualityLevels();
        // The level is now 4000 wide while its members are at most 1280. No member matches, so
        // mainIndex is -1, every chain is told save=false, and one log line names the level's
        // size, 4000x720.
        Store().GetGeneralLevel(SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE)->SetItemContent("widget_width", "4000");
        auto node = NewNode();
        TestLogCapture log;
        Start(*node, SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE);
        EXPECT_EQ(node->mainIndex(), -1);
        for (int i : {kMedium, kMobile, kHigh})
            EXPECT_EQ(m_told[i].save, std::vector<bool>{false}) << i;
        const QStringList said = log.matching(QStringLiteral("no chain records"));
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said[0].contains(QStringLiteral("4000x720"))) << said[0].toStdString();
        // When saving to file is off, no recording was asked for, so the "no chain records" line
        // must not appear. The key is set back to true afterwards for the blocks that follow.
        Global()->SetItemContent("savetofile", "false");
        TestLogCapture quiet;
        Start(*node, SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE);
        EXPECT_TRUE(quiet.matching(QStringLiteral("no chain records")).isEmpty()) << "nothing was asked";
        Global()->SetItemContent("savetofile", "true");
    }
    {
        SCOPED_TRACE("the main chain's codec is not H.264: the log says why nothing records");
        Store().LoadMultiQualityLevels();
        // Medium stays main by size, but with this codec value no chain records, and the reason is
        // logged once.
        Store().GetGeneralLevel(SETTINGS_LEVEL_MEDIUM)->SetItemContent("rtmp_video_codec", "2");
        auto node = NewNode();
        TestLogCapture log;
        Start(*node, SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE);
        EXPECT_EQ(node->mainIndex(), kMedium);
        for (int i : {kMedium, kMobile, kHigh})
            EXPECT_EQ(m_told[i].save, std::vector<bool>{false}) << i;
        EXPECT_EQ(log.matching(QStringLiteral("no chain records")).size(), 1);
    }
}

TEST_F(MuxBroadcastTest, SettingsEachChainReceives)
{
    // One start with the three global keys either set or left absent, the level to start, and the
    // SaveToFileCmd value each chain should receive.
    struct Case {
        const char *name;
        const char *saveToFile, *onlyHighest, *previewOnly; // nullptr: key left absent
        SettingsLevelType level;
        std::map<int, bool> save; // chain -> SaveToFileCmd value (absent: none sent)
        bool stream;
    } cases[] = {
        {"single, defaults", nullptr, nullptr, nullptr, SETTINGS_LEVEL_HIGH, {{0, true}}, true},
        {"single, no file, preview only", "false", nullptr, "true", SETTINGS_LEVEL_HIGH, {{0, false}}, false},
        {"multi, defaults: only the main records", nullptr, nullptr, nullptr, SETTINGS_LEVEL_HD_MEDIUM_MOBILE,
         {{kMedium, false}, {kMobile, false}, {kHd, true}}, true},
        {"multi, every profile records", "true", "false", "false", SETTINGS_LEVEL_HD_MEDIUM_MOBILE,
         {{kMedium, true}, {kMobile, true}, {kHd, true}}, true},
        {"multi, no file", "false", "false", "true", SETTINGS_LEVEL_HD_MEDIUM_MOBILE,
         {{kMedium, false}, {kMobile, false}, {kHd, false}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old settings are reset before the new ones are made, so two settings objects never
        // exist at once. The list passed in names the keys left absent.
        m_settings.reset();
        m_settings = std::make_unique<PrivateSettings>(
            std::initializer_list<const char *>{"savetofile", "record_only_highest", "rtmp_preview_only"});
        // The name contains "%1". The expected folder below has it literally, which shows the name
        // is not used as a format argument.
        Global()->User_name(QStringLiteral("al%1ce"));
        Global()->RtmpHarvolyChannel(QStringLiteral("chan7"));
        const std::pair<const char *, const char *> keys[] = {
            {"savetofile", c.saveToFile}, {"record_only_highest", c.onlyHighest}, {"rtmp_preview_only", c.previewOnly}};
        for (const auto &[key, value] : keys) {
            if (value)
                Global()->SetItemContent(key, value);
        }
        auto node = NewNode();
        Start(*node, c.level);
        const bool multi = HarvolySettings::IsMultiQualityLevel(c.level);
        // Exactly the chains listed in the case, and no others, receive commands.
        ASSERT_EQ(m_told.size(), c.save.size());
        const QString stampText = m_told.begin()->second.startTime.at(0);
        const int identifier = m_told.begin()->second.identifier.at(0);
        // The stamp text has the form YYYYMMDD-HHMMSS, which is 15 characters. Every chain must
        // get the same text and the same identifier.
        EXPECT_EQ(stampText.size(), 15);
        for (const auto &[chain, save] : c.save) {
            SCOPED_TRACE(chain);
            const Told &t = m_told[chain];
            EXPECT_EQ(t.stream, std::vector<bool>{c.stream});
            EXPECT_EQ(t.save, std::vector<bool>{save});
            EXPECT_EQ(t.channel, std::vector<QString>{QStringLiteral("chan7")});
            EXPECT_EQ(t.startTime, std::vector<QString>{stampText});
            EXPECT_EQ(t.identifier, std::vector<int>{identifier});
            // In multi mode each chain is told its own level. A single level sends the started
            // level itself, even though chain 0 is built for Medium.
            EXPECT_EQ(t.level, std::vector<int>{multi ? int(node->chains()[chain].level) : int(c.level)});
            // The folder command is sent only in multi mode. Its value is the user name, then the
            // stamp, then "_multibitrate".
            if (multi)
                EXPECT_EQ(t.folder, std::vector<QString>{QStringLiteral("al%1ce") + stampText + "_multibitrate"});
            else
                EXPECT_TRUE(t.folder.empty());
        }
        // Absent keys are written with their defaults.
        for (const auto &[key, value] : keys)
            EXPECT_TRUE(Global()->GetItemValue(key).Text().size() > 0) << key;
        // The broadcast node took them.
        const auto &b = *node->chains()[size_t(m_told.begin()->first)].broadcaster;
        // The first recorded chain's broadcaster holds the streaming flag and start time it was
        // sent.
        EXPECT_EQ(b.streaming(), c.stream);
        EXPECT_EQ(b.startTime(), stampText);
    }
}

// The identifier is the seconds since the start of the year, counting every month as 31 days
// (2678400 s). The total is then cut to its low 24 bits.
TEST_F(MuxBroadcastTest, StartStampAndItsLowBits)
{
    struct Case {
        int mon, day, h, m, s;
        const char *text;
        int id;
    } cases[] = {
        {0, 1, 0, 0, 0, "20260101-000000", 86400},
        {6, 8, 4, 20, 15, "20260708-042015", 0xFFFFFF},
        {6, 8, 4, 20, 16, "20260708-042016", 0},
        {11, 31, 23, 59, 59, "20261231-235959", int((23 * 3600 + 59 * 60 + 59 + 11 * 2678400L + 31 * 86400L) & 0xFFFFFF)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        struct tm t {};
        // Years count from 1900, so 126 is 2026, and months start at 0 (January). In the second
        // case, 6*2678400 + 8*86400 + 4*3600 + 20*60 + 15 = 16777215 = 0xFFFFFF. One second later
        // the sum wraps to 0.
        t.tm_year = 126;
        t.tm_mon = c.mon;
        t.tm_mday = c.day;
        t.tm_hour = c.h;
        t.tm_min = c.m;
        t.tm_sec = c.s;
        const auto stamp = MuxBroadcastCommander::MakeStartStamp(t);
        EXPECT_EQ(stamp.text, QString::fromLatin1(c.text));
        EXPECT_EQ(stamp.identifier, c.id);
    }
}

TEST_F(MuxBroadcastTest, MediaGoesToItsProfilesChain)
{
    TestLogCapture log;
    auto node = NewNode();
    CatchSink sink;
    {
        SCOPED_TRACE("before the start");
        // Before a start the packet is dropped and the "INVALID call" line is logged.
        node->ReceivePacket(NewLiveMedia(Packet::PAK_VIDEO, 1), 0);
    }
    Start(*node, SETTINGS_LEVEL_HD_MEDIUM_MOBILE); // Medium 0/1, Mobile 2/3, HD 4/5
    CatchOutputs(*node, sink);
    struct Case {
        Packet::PACKET_TYPE type;
        // The rule the cases check: video must arrive on input 0 and audio on input 1. The output
        // is two times the profile's position among the active chains, plus 0 for video or 1 for
        // audio. An inactive profile such as High is dropped with the invalid-index line, and a
        // wrong type on a pin is dropped with the "not video"/"not audio" line. In the last case,
        // video on input 3 leaves on output 3 even though its profile, High, is inactive.
        int inPin, profile, outPin; // -1: dropped
    } cases[] = {
        {Packet::PAK_VIDEO, 0, SETTINGS_LEVEL_MEDIUM, 0}, {Packet::PAK_AUDIO, 1, SETTINGS_LEVEL_MEDIUM, 1},
        {Packet::PAK_VIDEO, 0, SETTINGS_LEVEL_MOBILE, 2}, {Packet::PAK_AUDIO, 1, SETTINGS_LEVEL_HD, 5},
        {Packet::PAK_VIDEO, 0, SETTINGS_LEVEL_HD, 4},     {Packet::PAK_VIDEO, 0, SETTINGS_LEVEL_HIGH, -1},
        {Packet::PAK_AUDIO, 0, SETTINGS_LEVEL_HD, -1},    {Packet::PAK_VIDEO, 1, SETTINGS_LEVEL_HD, -1},
        {Packet::PAK_VIDEO, 3, SETTINGS_LEVEL_HIGH, 3},
    };
    for (const Case &c : cases) {
        sink.items.clear();
        Packet *p = NewLiveMedia(c.type, 7);
        p->SetProfile(c.profile);
        node->ReceivePacket(p, c.inPin);
        if (c.outPin < 0) {
            EXPECT_TRUE(sink.items.empty()) << c.profile;
        } else {
            ASSERT_EQ(sink.items.size(), 1u) << c.profile;
            EXPECT_EQ(sink.items[0].pin, c.outPin);
        }
    }
    // Every packet, whether passed on or dropped, was deleted by the node or the sink.
    EXPECT_EQ(LivePacketCounter(), 0);
    const QStringList lines = log.messages();
    for (const char *line :
         {"MuxBroadcastCommander::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)",
          "MuxBroadcastCommander: *** invalid profile index ***", "MuxBroadcastCommander::ReceivePacket ERROR packet is not video",
          "MuxBroadcastCommander::ReceivePacket ERROR packet is not audio"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line;
}

TEST_F(MuxBroadcastTest, CommandPacketCopiesReachEveryChainFirstChainLast)
{
    auto node = NewNode();
    CatchSink sink;
    Start(*node, SETTINGS_LEVEL_HD_MEDIUM_MOBILE);
    CatchOutputs(*node, sink);
    // A command packet goes to every active chain on the pin of the same parity as its input.
    // Copies are sent to Mobile and HD first, and the original goes to Medium, chain 0, last. Each
    // delivery carries its chain's profile, and all of them point at the original buffer.
    for (int inPin : {0, 1}) {
        SCOPED_TRACE(inPin);
        sink.items.clear();
        sink.buffers.clear();
        CommandPacket *p = NewLiveCommand(CMD_TICK, 42);
        const unsigned char *buffer = p->GetData();
        node->ReceiveCommandPacket(p, inPin);
        ASSERT_EQ(sink.items.size(), 3u);
        const int base = inPin;
        EXPECT_EQ(sink.items[0].pin, 2 + base);
        EXPECT_EQ(sink.items[0].profile, SETTINGS_LEVEL_MOBILE);
        EXPECT_EQ(sink.items[1].pin, 4 + base);
        EXPECT_EQ(sink.items[1].profile, SETTINGS_LEVEL_HD);
        EXPECT_EQ(sink.items[2].pin, 0 + base);
        EXPECT_EQ(sink.items[2].profile, SETTINGS_LEVEL_MEDIUM);
        EXPECT_EQ(sink.items[2].packet, p);
        for (const Caught &c : sink.items)
            EXPECT_EQ(c.code, CMD_TICK);
        for (const unsigned char *b : sink.buffers)
            EXPECT_EQ(b, buffer);
    }
    EXPECT_EQ(LivePacketCounter(), 0);
}

TEST_F(MuxBroadcastTest, CodecConfigurationReachesOnlyItsChain)
{
    auto node = NewNode();
    Start(*node, SETTINGS_LEVEL_MEDIUM_MOBILE); // Medium and Mobile active
    const uint8_t sps[] = {0x67, 0x42, 0, 0x1e}, pps[] = {0x68, 0xce};
    const uint8_t record[] = {1, 0x42, 0, 0x1e};
    SendSpsPpsCmd mobile(sps, 4, pps, 2, SETTINGS_LEVEL_MOBILE);
    // Codec configuration goes only to the active chain whose level it names. HD has no active
    // chain, so its command reaches no one. m_configured records the chains in the order of the
    // calls.
    node->execCommand(&mobile);
    InitRTMPWriterCmd medium(record, 4, SETTINGS_LEVEL_MEDIUM);
    node->execCommand(&medium);
    SendSpsPpsCmd hd(sps, 4, pps, 2, SETTINGS_LEVEL_HD); // no active chain: dropped
    node->execCommand(&hd);
    EXPECT_EQ(m_configured, (std::vector<int>{kMobile, kMedium}));
}

// ---- recorded files ----

namespace {

// A chunked name is the chunk file directly under the folder. Any other name is built from its
// parts: with prefix Quillon, time 20260101-101010 and bitrate 1296 it becomes
// Quillon-20260101-101010_1296.mp4, as the rename cases show.
Mp4FileName FileName(const QString &folder, const QString &prefix, const QString &time, const QString &bitrate,
                     bool chunked, const QString &chunkName = QString())
{
    Mp4FileName n;
    n.folder = folder;
    n.prefix = prefix;
    n.timeStamp = time;
    n.bitrate = bitrate;
    n.chunked = chunked;
    if (chunked)
        n.fullName = folder + '/' + chunkName;
    else
        n.BuildFullName();
    return n;
}

// Returns true only when the file opened and every byte was written.
bool Touch(const QString &path, const QByteArray &bytes = "mp4")
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Returns an empty array when the file cannot be opened.
QByteArray Contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(MuxBroadcastTest, RenameGivesRecordedFilesTheNewNamePart)
{
    // The record is renamed even when its file is missing. A chunked recording keeps its name. An
    // empty new part, or a target name that is already taken, leaves both the file and the record
    // unchanged. In the hostile case the separators, the newline and the leading dots become
    // underscores, so the result stays a plain file inside the folder.
    struct Case {
        const char *name;
        bool chunked;
        bool fileThere;        // the recording exists at its path
        bool targetTaken;      // a file already has the new name
        const char *newPart;
        const char *wantFile;  // the file name afterwards ("" = unchanged)
        const char *wantRecord; // the record's file name afterwards
    } cases[] = {
        {"single file", false, true, false, "Evening", "Evening-20260101-101010_1296.mp4",
         "Evening-20260101-101010_1296.mp4"},
        {"chunked: keeps its name", true, true, false, "Evening", "", "00001_chan_20260101-101010_00000.mp4"},
        {"empty name: nothing", false, true, false, "", "", "Quillon-20260101-101010_1296.mp4"},
        {"missing file: skipped", false, false, false, "Evening", "", "Evening-20260101-101010_1296.mp4"},
        {"name taken: refused, old path kept", false, true, true, "Evening", "",
         "Quillon-20260101-101010_1296.mp4"},
        {"hostile name stays in the folder", false, true, false, "../../etc/x\\y\n",
         "___.._etc_x_y_-20260101-101010_1296.mp4", "___.._etc_x_y_-20260101-101010_1296.mp4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        auto node = NewNode();
        const Mp4FileName name = FileName(dir.path(), "Quillon", "20260101-101010", "1296", c.chunked,
                                          "00001_chan_20260101-101010_00000.mp4");
        const QString original = QFileInfo(name.fullName).fileName();
        if (c.fileThere) {
            ASSERT_TRUE(Touch(name.fullName));
        }
        const QString taken = dir.filePath("Evening-20260101-101010_1296.mp4");
        if (c.targetTaken) {
            ASSERT_TRUE(Touch(taken, "other"));
        }
        // Reports one recording for High. The rename then applies to the node's list of recorded
        // files.
        LocalFileNameCmd report(name, SETTINGS_LEVEL_HIGH);
        node->execCommand(&report);
        RenameLocalFileCmd rename(QString::fromUtf8(c.newPart));
        node->execCommand(&rename);

        const std::vector<LocalFileName> files = node->recordedFiles();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].level, SETTINGS_LEVEL_HIGH);
        EXPECT_EQ(files[0].fileName.fullName, dir.filePath(QString::fromUtf8(c.wantRecord)));
        QStringList want;
        if (c.fileThere)
            want << (*c.wantFile ? QString::fromUtf8(c.wantFile) : original);
        if (c.targetTaken)
            want << QStringLiteral("Evening-20260101-101010_1296.mp4");
        want.sort();
        // Hidden files are listed too, so the folder must hold exactly the expected files and
        // nothing else.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), want);
        if (c.targetTaken) {
            EXPECT_EQ(Contents(taken), "other") << "the other file is not replaced";
        }
    }
}

TEST_F(MuxBroadcastTest, FileListCollectsEveryChainAndEmptiesAtStart)
{
    auto node = NewNode();
    Start(*node, SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE);
    std::vector<std::thread> recorders;
    // Four threads report 50 files each at the same time. A total of 200 shows that no report was
    // lost to the concurrent calls.
    for (int chain = 0; chain < 4; ++chain)
        recorders.emplace_back([&, chain] {
            for (int i = 0; i < 50; ++i) {
                LocalFileNameCmd report(FileName("/r", "Quillon", QString::number(i), "1", true, "c.mp4"), chain);
                node->execCommand(&report);
            }
        });
    for (std::thread &t : recorders)
        t.join();
    EXPECT_EQ(node->recordedFiles().size(), 200u);
    node->OnStopCommandPacket();
    EXPECT_EQ(node->recordedFiles().size(), 200u) << "a stop keeps the list for a rename";
    // The list is emptied only by a start.
    Start(*node, SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE);
    EXPECT_TRUE(node->recordedFiles().empty());
}

// ---- lost streams ----

class MuxBroadcastLossTest : public webfake::ServiceTest
{
protected:
    // Points the API and OAuth servers at the fake service. It then starts all four chains and
    // forgets the commands of that start, so m_dropped holds only LoseConnectionCmd targets.
    void SetUp() override
    {
        webfake::ServiceTest::SetUp();
        // If the service's own setup failed, nothing else is built, and TearDown then skips its
        // cleanup.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_home.isValid());
        m_settings = std::make_unique<PrivateSettings>();
        auto global = m_settings->store().GetGlobal();
        for (const auto *key : {&gkey::ApiServer, &gkey::OAuthServer})
            global->Set(*key, s_service->base());
        m_node = std::make_unique<MuxBroadcastCommander>(nullptr, "MuxBroadcastCommander");
        m_node->SetChainCommandObserver([this](int chain, const Command &cmd) {
            if (cmd.type() == cmd_id::LoseConnectionCmd)
                m_dropped.push_back(chain);
        });
        m_settings->store().SetCurrentSettingsLevel(SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE);
        m_node->OnStartCommandPacket(nullptr);
        m_dropped.clear();
    }
    // Cleans up only when SetUp got as far as creating the settings. It clears the current web
    // broadcast and stops the HTTP workers.
    void TearDown() override
    {
        if (m_settings) {
            APIModule::getInstance()->SetCurrentBroadcast(nullptr);
            HttpHandler::StopWorkers();
        }
    }
    // A fresh web broadcast is live; deletions are counted from here on.
    void GoLive()
    {
        GoLiveOnLoopback(*s_service, "u", "p", "s1", "s2");
        // Two OK answers are queued for deleting broadcast 5, so two deletions can succeed.
        ASSERT_TRUE(s_service->load({{"DELETE /b/5", {webfake::Answer::Ok(), webfake::Answer::Ok()}}}));
    }
    int Deletions()
    {
        int n = 0;
        // Counts every DELETE request the fake service has recorded.
        for (const webfake::Request &r : s_service->requests())
            n += r.method == QLatin1String("DELETE");
        return n;
    }
    void Lost(int level)
    {
        NotifyConnectionLostCmd cmd(level);
        m_node->execCommand(&cmd);
    }
    void Back(int level)
    {
        NotifyConnectionLostReconnectSuccessfullCmd cmd(level);
        m_node->execCommand(&cmd);
    }

    TempHome m_home;
    std::unique_ptr<PrivateSettings> m_settings;
    std::unique_ptr<MuxBroadcastCommander> m_node;
    std::vector<int> m_dropped; // chains told to drop their connection, in order
};

// The first loss during a live broadcast deletes it once, ends the live state, and tells every
// chain to drop its connection, in chain order.
TEST_F(MuxBroadcastLossTest, FirstLossDeletesTheBroadcastAndDropsEveryChain)
{
    GoLive();
    TestLogCapture log;
    Lost(SETTINGS_LEVEL_HIGH);
    EXPECT_EQ(Deletions(), 1);
    EXPECT_FALSE(APIModule::getInstance()->IsLive()) << "released";
    EXPECT_EQ(m_dropped, (std::vector<int>{kMedium, kMobile, kHigh, kHd}));
    EXPECT_EQ(log.count("DeleteBroadcast 3"), 1);
    // The other writers' own notices: flag and log line only.
    Lost(SETTINGS_LEVEL_HD);
    Lost(SETTINGS_LEVEL_MEDIUM);
    EXPECT_EQ(Deletions(), 1);
    EXPECT_EQ(m_dropped.size(), 4u);
    EXPECT_EQ(log.count("Lost connection!!!!!!!!!!!!!!!!!!!!!!!!!!!!"), 3);
    for (int level : {SETTINGS_LEVEL_HIGH, SETTINGS_LEVEL_HD, SETTINGS_LEVEL_MEDIUM})
        EXPECT_TRUE(m_node->lost(level)) << level;
    EXPECT_FALSE(m_node->lost(SETTINGS_LEVEL_MOBILE));
}

TEST_F(MuxBroadcastLossTest, FailedReconnectionNeverDeletesTheFreshBroadcast)
{
    GoLive();
    Lost(SETTINGS_LEVEL_HIGH);
    Lost(SETTINGS_LEVEL_HD);
    ASSERT_EQ(Deletions(), 1);
    // The recovery made a new broadcast; HD came back, High keeps failing.
    GoLive();
    Back(SETTINGS_LEVEL_HD);
    m_dropped.clear();
    for (int i = 0; i < 3; ++i)
        Lost(SETTINGS_LEVEL_HIGH);
    EXPECT_EQ(Deletions(), 0);
    EXPECT_TRUE(APIModule::getInstance()->IsLive());
    EXPECT_TRUE(m_dropped.empty()) << "the reconnected chain keeps its connection";
    EXPECT_FALSE(m_node->lost(SETTINGS_LEVEL_HD));
    // A new loss of the reconnected profile is a loss of the new broadcast.
    Lost(SETTINGS_LEVEL_HD);
    EXPECT_EQ(Deletions(), 1);
    EXPECT_EQ(m_dropped.size(), 4u);
}

TEST_F(MuxBroadcastLossTest, NoticesWithoutALiveBroadcastOnlyNoteTheProfile)
{
    TestLogCapture log;
    // With no live broadcast, a loss only sets the profile's flag and logs a line. Nothing is
    // deleted and no chain is dropped.
    Lost(SETTINGS_LEVEL_MOBILE);
    EXPECT_TRUE(m_node->lost(SETTINGS_LEVEL_MOBILE));
    EXPECT_EQ(log.count("Lost connection!!!!!!!!!!!!!!!!!!!!!!!!!!!!"), 1);
    EXPECT_EQ(log.count("DeleteBroadcast 3"), 0);
    EXPECT_TRUE(m_dropped.empty());
    Back(SETTINGS_LEVEL_HD);
    EXPECT_FALSE(m_node->lost(SETTINGS_LEVEL_HD)) << "never lost: stays clear";
    // Levels outside the known range are accepted here without failing the test.
    Lost(99);
    Back(-1);
    m_node->OnStopCommandPacket();
    EXPECT_TRUE(m_node->lost(SETTINGS_LEVEL_MOBILE)) << "a stop keeps the flags";
    m_node->OnStartCommandPacket(nullptr);
    EXPECT_FALSE(m_node->lost(SETTINGS_LEVEL_MOBILE)) << "a start clears them";
}

} // namespace
