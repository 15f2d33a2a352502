// The program live at a quality level: the stream and the recording carry
// the level's size, rate and sound and the screen in order; a multi-quality
// level publishes one stream per member, each with its own size, key
// interval and H.264 level, made by one layered encoder or one per member.
// The demonstration, run by hand, keeps a chosen level's streams and
// recording for a look.

#include "settings/LevelSettings.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <set>

#include "GoLive.h"

namespace golive {

TEST_F(GoLive, HdLevelStreamAndRecordingCarryTheScreenInOrder)
{
    TestLogCapture log;
    ASSERT_NO_FATAL_FAILURE(LiveAt(SETTINGS_LEVEL_HD, {{SETTINGS_LEVEL_HD, "HD"}}));
    QElapsedTimer live;
    live.start();
    Run(8000);
    const double seconds = live.elapsed() / 1000.0;
    ASSERT_TRUE(PostStop()) << "stopped";
    EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.boxes.front().text.toStdString();
    EXPECT_EQ(PublishedName(*m_ingests[0]), m_points[0].primaryStream);

    const LevelPicture level = PictureOf(*m_settings, SETTINGS_LEVEL_HD);
    const StampGaps gaps = StampGapsOf(log.messages());
    ExpectLevelVideo(Flv(0), level, seconds, QuietShow(), gaps);
    ExpectLevelSound(Flv(0), level);
    const QStringList mp4 = Recordings();
    ASSERT_EQ(mp4.size(), 1) << mp4.join(' ').toStdString();
    ExpectLevelVideo(mp4[0], level, seconds, QuietShow(), gaps);
    ExpectLevelSound(mp4[0], level);
    EXPECT_EQ(DecodeErrors(mp4[0]), QString());
}

namespace {

// The stream's onMetaData fields, by name.
QJsonObject MetaData(const TestPeerProcess &ingest)
{
    QJsonObject fields;
    for (const QJsonObject &o : IngestLog(ingest)) {
        const QJsonArray values = o.value("values").toArray();
        if (values.size() < 3 || values.at(1).toString() != QLatin1String("onMetaData"))
            continue;
        for (const QJsonValue &pair : values.at(2).toObject().value("_props").toArray())
            fields[pair.toArray().at(0).toString()] = pair.toArray().at(1);
        break;
    }
    return fields;
}

// Checks that the encoder node forced a key picture at every multiple of
// `interval` from the first picture on and nowhere else. The encoder's
// scene detection adds keys of its own (a stall makes the next picture a
// new scene), rightly and anywhere, so the stream's keys alone cannot tell.
// The node logs at the stop how many it forced in how many pictures (one
// line per encoder node, picked by its interval): with a key in the stream
// at every multiple, as many forced as there are multiples leaves none
// forced elsewhere.
void ExpectKeysEvery(const Probe &p, int interval, const QStringList &log)
{
    ASSERT_GT(interval, 0);
    static const QRegularExpression forcedLine(
        QStringLiteral("^H264vSoftsEncoderCommander: (\\d+) key pictures forced in (\\d+) pictures, one every (\\d+)$"));
    long long forced = -1, encoded = -1;
    for (const QString &m : log)
        if (const auto f = forcedLine.match(m); f.hasMatch() && f.captured(3).toInt() == interval) {
            forced = f.captured(1).toLongLong();
            encoded = f.captured(2).toLongLong();
        }
    ASSERT_GE(forced, 0) << "no encoder node logged its keys at an interval of " << interval;
    EXPECT_EQ(forced, std::max(encoded - 1, 0LL) / interval)
        << "key pictures forced in " << encoded << " pictures: the multiples of " << interval << " only";
    std::set<size_t> keys(p.videoKeys.begin(), p.videoKeys.end());
    std::string missing, all;
    for (size_t at = 0; at < p.videoTimes.size(); at += size_t(interval))
        if (!keys.count(at))
            missing += ' ' + std::to_string(at);
    for (size_t k : p.videoKeys)
        all += ' ' + std::to_string(k);
    EXPECT_TRUE(missing.empty()) << "forced key pictures missing at" << missing << "; keys at" << all;
}

} // namespace

void GoLive::ExpectMultiQualityMembers(const std::vector<MemberStream> &expected)
{
    std::vector<Member> members;
    for (const MemberStream &e : expected)
        members.push_back(e.member);
    m_settings->SetCurrentSettingsLevel(SETTINGS_LEVEL_HD_MEDIUM_MOBILE);
    Ingests(members);
    if (HasFatalFailure())
        return;
    TestLogCapture log;
    StartProgram();
    ASSERT_TRUE(PostStart()) << "live";
    Run(6000);
    ASSERT_TRUE(PostStop()) << "stopped";
    EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.boxes.front().text.toStdString();
    const QStringList messages = log.messages();

    for (size_t k = 0; k < expected.size(); ++k) {
        const MemberStream &e = expected[k];
        SCOPED_TRACE(e.member.quality);
        EXPECT_EQ(PublishedName(*m_ingests[k]), m_points[k].primaryStream);
        const Probe p = ProbeFile(Flv(k));
        const Probe::Stream *video = p.of("video");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->width, e.width);
        EXPECT_EQ(video->height, e.height);
        // A flat screen needs less than the level's rate; the stream
        // announces that rate and stays under its ceiling.
        const int levelKbps = m_settings->GetH264Level(e.member.level)->Video_bitrate();
        EXPECT_EQ(MetaData(*m_ingests[k]).value("videodatarate").toInt(), levelKbps);
        const double kbps = p.duration > 0 ? p.videoBytes * 8.0 / p.duration / 1000.0 : 0;
        EXPECT_GT(kbps, 0.0);
        EXPECT_LT(kbps, levelKbps * 1.5);

        std::printf("%-8s %5dx%-5d %6.2f fps  %zu key pictures in %zu  level %d\n", e.member.quality, video->width,
                    video->height, video->fps, p.videoKeys.size(), p.videoTimes.size(), video->level);
        EXPECT_NEAR(video->fps, e.fps, 0.5);
        ASSERT_GE(p.videoKeys.size(), 3u) << "key pictures";
        EXPECT_EQ(p.videoKeys.front(), 0u) << "the stream starts with a key picture";
        ExpectKeysEvery(p, e.keyInterval, messages);
        EXPECT_EQ(video->level, e.h264Level);
    }
}

// The layered way (the default): one encoder makes every member from the
// same pictures, so all go out at the picture rate of the highest member
// and with the key interval of the level itself. The encoder is set up
// from the main member's presets: the smallest stream, the base one,
// signals that preset's H.264 level, the others the encoder's own layer
// level; a picture wider than 1300 or taller than 800 pixels gets 5.1.
// Each member's size is rounded as a single encoder rounds it.
TEST_F(GoLive, MultiQualityLevelPublishesOneStreamPerMember)
{
    const int keys = m_settings->GetGeneralLevel(SETTINGS_LEVEL_HD_MEDIUM_MOBILE)->KeyFramesEvery();
    ExpectMultiQualityMembers({{{SETTINGS_LEVEL_HD, "HD"}, 1920, 1080, 30, keys, 51},
                               {{SETTINGS_LEVEL_MEDIUM, "Medium"}, 856, 482, 30, keys, 41},
                               {{SETTINGS_LEVEL_MOBILE, "Mobile"}, 428, 242, 30, keys, 40}});
}

// One encoder per member: each keeps the key interval of its own level file
// and the H.264 level of its own preset; the pictures still come at the
// rate of the highest member, so every member goes out at that rate. Each
// encoder rounds its width up to a multiple of 4 and the height by as much.
TEST_F(GoLive, PerProfileEncodersKeepEachMembersKeyIntervalAndLevel)
{
    m_settings->GetGlobal()->Set(gkey::parallel_stream, false);
    ExpectMultiQualityMembers({{{SETTINGS_LEVEL_HD, "HD"}, 1920, 1080, 30, 60, 51},
                               {{SETTINGS_LEVEL_MEDIUM, "Medium"}, 856, 482, 30, 50, 31},
                               {{SETTINGS_LEVEL_MOBILE, "Mobile"}, 428, 242, 30, 30, 21}});
}

// The run scripts/golive-local.sh shows: QUILLON_GOLIVE_OUT names the folder
// that keeps the streams and the recordings, QUILLON_GOLIVE_SECONDS how long
// the broadcast runs (10) and QUILLON_GOLIVE_LEVEL the quality level, by the
// suffix of its settings file ("hd", "hdmedmob") or its number (the HD one).
// It prints one line per file it kept.
TEST_F(GoLive, DISABLED_Demonstration)
{
    const QString out = qEnvironmentVariable("QUILLON_GOLIVE_OUT");
    ASSERT_FALSE(out.isEmpty()) << "QUILLON_GOLIVE_OUT names no folder";
    ASSERT_TRUE(QDir().mkpath(out));
    const int seconds = qEnvironmentVariableIntValue("QUILLON_GOLIVE_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("QUILLON_GOLIVE_SECONDS") : 10;
    SettingsLevelType level = SETTINGS_LEVEL_HD;
    const QString asked = qEnvironmentVariable("QUILLON_GOLIVE_LEVEL").toLower();
    bool number = false;
    const int n = asked.toInt(&number);
    for (const LevelNameEntry &row : LEVELS_NAMES)
        if ((number && int(row.type) == n) || (!number && QLatin1String(row.suffix) == QLatin1Char('_') + asked))
            level = row.type;
    const std::vector<SettingsLevelType> profiles =
        m_settings->IsMultiQualityLevel(level) ? m_settings->GetMultiQualityProfiles(level)
                                               : std::vector<SettingsLevelType>{level};
    // The service names each quality as the level without " Quality".
    std::vector<QByteArray> names;
    for (SettingsLevelType p : profiles)
        names.push_back(QByteArray(LEVELS_NAMES[p].name).replace(" Quality", ""));
    std::vector<Member> members;
    for (size_t k = 0; k < profiles.size(); ++k)
        members.push_back({profiles[k], names[k].constData()});
    m_settings->SetCurrentSettingsLevel(level);
    Ingests(members);
    StartProgram();
    ASSERT_TRUE(PostStart()) << "live";
    Run(seconds * 1000);
    ASSERT_TRUE(PostStop()) << "stopped";
    for (const auto &box : m_boxes.boxes)
        std::printf("message: %s: %s\n", qPrintable(box.title), qPrintable(box.text));
    for (size_t k = 0; k < members.size(); ++k) {
        const QString kept = QStringLiteral("%1/stream-%2.flv").arg(out, QString::fromLatin1(LEVELS_NAMES[profiles[k]].suffix).mid(1));
        QFile::remove(kept);
        QFile::copy(Flv(k), kept);
        std::printf("stream %s (%s, name %s): %s\n", LEVELS_NAMES[profiles[k]].name, qPrintable(m_points[k].primaryHost),
                    qPrintable(PublishedName(*m_ingests[k])), qPrintable(kept));
    }
    for (const QString &mp4 : Recordings()) {
        const QString kept = out + QLatin1Char('/') + QFileInfo(mp4).fileName();
        QFile::remove(kept);
        QFile::copy(mp4, kept);
        std::printf("recording: %s\n", qPrintable(kept));
    }
    std::fflush(stdout);
}

} // namespace golive
