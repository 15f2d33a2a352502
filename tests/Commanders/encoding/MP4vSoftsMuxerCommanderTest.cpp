// The kit muxer stage: it passes the media on untouched, names a file under
// the Movies folder (and writes none), keeps the chunk folder inside Movies,
// and makes no writer when the broadcast already failed or the kit is not
// chosen.

#include "Commanders/encoding/MP4vSoftsMuxerCommander.h"

#include "Control/AudioFrame.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/commands/ChainCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/WindowCommands.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"
#include "support/TempHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

class MP4vSoftsMuxerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The Movies folder must lie under the temporary home, so anything the muxer creates there
        // is seen by Files() and removed with the home.
        m_movies = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
        ASSERT_TRUE(m_movies.startsWith(m_home.path()));
        // Only starting and stopping progress texts are kept, with a prefix to tell them apart.
        // The hook owns and deletes every posted command.
        SetPostCommandFunction([this](Command *c) {
            std::lock_guard<std::mutex> g(m_mutex);
            if (auto *p = dynamic_cast<ShowStartingProgressCmd *>(c))
                m_texts.push_back("start: " + p->m_text);
            if (auto *p = dynamic_cast<ShowStoppingProgressCmd *>(c))
                m_texts.push_back("stop: " + p->m_text);
            delete c;
        });
        m_muxer.ConnectTo(m_sink, 0, 0);
        m_muxer.ConnectTo(m_sink, 1, 1);
        // Packets alive before the test; each case must come back to this count, showing the muxer
        // passes on or frees everything.
        m_baseline = LivePackets();
    }
    void TearDown() override
    {
        // Both global hooks are reset, so later tests do not call into a destroyed fixture.
        SetBroadcastErrorCodeFunction({});
        SetPostCommandFunction({});
    }
    // savetofile and UseVsoftMp4 feed the start's decision to make a writer, and chunks is what
    // the writer later reports as chunks().
    void Configure(bool saveToFile, int useVsoft, bool chunks = false)
    {
        auto g = m_settings.store().GetGlobal();
        g->Set(settings::gkey::savetofile, saveToFile);
        g->SetItemContent("UseVsoftMp4", std::to_string(useVsoft));
        g->Set(settings::gkey::enableMP4chunks, chunks);
    }
    void Start()
    {
        // Every start and stop goes to both pins, one command each.
        for (int pin : {0, 1})
            m_muxer.ReceiveCommandPacketTarget(NewLiveCommand(CMD_START), pin);
    }
    void Stop()
    {
        for (int pin : {0, 1})
            m_muxer.ReceiveCommandPacketTarget(NewLiveCommand(CMD_STOP), pin);
    }
    std::vector<QString> Texts()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_texts;
    }
    // Every file below the home folder.
    QStringList Files() const
    {
        QStringList out;
        // Hidden files are listed too, so a dot-file would also fail the no-file check.
        QDirIterator it(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        return out;
    }

    TempHome m_home;
    QString m_movies;
    PrivateSettings m_settings;
    RecordingSink m_sink;
    // Declared after the settings and the sink, so it is built after them and destroyed before
    // them.
    MP4vSoftsMuxerCommander m_muxer{nullptr, "MP4vSoftsMuxerCommander"};
    int m_baseline = 0;
    std::mutex m_mutex;
    std::vector<QString> m_texts; // guarded by m_mutex
};

TEST_F(MP4vSoftsMuxerTest, StartNamesAFileWhenChosenAndMediaAlwaysPasses)
{
    // A writer appears only when saving to a file, the kit is chosen, and no earlier error came in
    // this start. A kit value of 1 gives writer mode 1, while 7, above 4, gives mode 0.
    struct Case {
        const char *name;
        bool saveToFile;
        int useVsoft;
        int errorCode; // the root's first error of this broadcast
        bool writer;
        int mode; // the writer's mode
    } cases[] = {
        {"kit chosen", true, 1, 0, true, 1},
        {"kit mode above 4 gives mode 0", true, 7, 0, true, 0},
        {"not saving to a file", false, 1, 0, false, 0},
        {"kit not chosen", true, 0, 0, false, 0},
        {"an earlier error in this start", true, 1, 8, false, 0},
    };
    // One channel, a mono rate of 64 and a stereo rate of 128 show which rate the writer picks:
    // 64.
    auto general = m_settings.store().GetGeneralLevel();
    general->SetItemContent("audio_num_channels", "1");
    general->SetItemContent("audio_bitrate_mono", "64");
    general->SetItemContent("audio_bitrate", "128");
    general->SetItemContent("widget_width", "1280");
    general->SetItemContent("widget_height", "720");
    general->SetItemContent("keyFramesEvery", "48");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Configure(c.saveToFile, c.useVsoft);
        // The error hook answers with the case's code, so only the nonzero case sees an earlier
        // error.
        SetBroadcastErrorCodeFunction([&c] { return c.errorCode; });
        // A fresh capture for each case, so the log counts below see only this start.
        TestLogCapture log;
        const size_t before = Texts().size();
        Start();
        ASSERT_EQ(m_muxer.hasWriter(), c.writer);
        if (c.writer) {
            EXPECT_EQ(Texts().back(), "start: Starting file writer");
            const QString name = m_muxer.fileName();
            // The name must be Movies/Quillon- followed by eight digits, a dash, six digits and
            // .mp4; the Movies path is escaped so it matches literally.
            EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(m_movies) +
                                           "/Quillon-\\d{8}-\\d{6}\\.mp4$")
                            .match(name)
                            .hasMatch())
                << name.toStdString();
            EXPECT_EQ(log.count("MP4vSoftsMuxerCommander: Open mp4 File " + name), 1);
            EXPECT_EQ(log.count("no file is written"), 1) << "the start says it records nothing";
            const MP4VsoftWriter *w = m_muxer.writer();
            EXPECT_EQ(w->fileName(), name.toStdString());
            EXPECT_EQ(w->channels(), 1);
            EXPECT_EQ(w->audioBitrate(), 64) << "mono bitrate for one channel";
            EXPECT_EQ(w->width(), 1280);
            EXPECT_EQ(w->height(), 720);
            EXPECT_EQ(w->keyFramesEvery(), 48);
            EXPECT_EQ(w->mode(), c.mode);
            // Chunks stay off because Configure defaults them to false.
            EXPECT_FALSE(w->chunks());
        } else {
            EXPECT_EQ(Texts().size(), before) << "no progress text";
        }

        // Media passes unchanged on its own pin, also audio that came on the
        // video pin.
        auto *video = NewLiveMedia(Packet::PAK_VIDEO, 3, 16);
        std::memset(video->GetData(), 0x5A, 16);
        // Audio that came on the video pin must still leave on pin 0 and keep its audio type.
        Packet *strayAudio = NewLiveMedia(Packet::PAK_AUDIO, 4, 8);
        Packet *audio = NewLiveMedia(Packet::PAK_AUDIO, 5, 8);
        const size_t sinkBefore = m_sink.size();
        m_muxer.ReceivePacket(video, 0);
        m_muxer.ReceivePacket(strayAudio, 0);
        m_muxer.ReceivePacket(audio, 1);
        const auto items = m_sink.snapshot();
        // Exactly three new items: nothing is dropped, duplicated or held back, with or without a
        // writer.
        ASSERT_EQ(items.size(), sinkBefore + 3);
        EXPECT_EQ(items[sinkBefore].pin, 0);
        EXPECT_EQ(items[sinkBefore].frame, 3u);
        EXPECT_EQ(items[sinkBefore + 1].pin, 0);
        EXPECT_EQ(items[sinkBefore + 1].type, int(Packet::PAK_AUDIO));
        EXPECT_EQ(items[sinkBefore + 2].pin, 1);

        Stop();
        EXPECT_FALSE(m_muxer.hasWriter());
        EXPECT_EQ(Texts().back(), "stop: Closing MP4 Muxer");
        EXPECT_TRUE(Files().isEmpty()) << "no file anywhere: " << Files().join(' ').toStdString();
        // Back to the baseline, so the muxer keeps no packet after passing it on.
        EXPECT_EQ(LivePackets(), m_baseline);
    }
}

// Regression: the writer was told the stored size while the encoder makes
// another of it (an odd height raised by one, a width to a multiple of 4),
// so the file would say a size its pictures do not have.
TEST_F(MP4vSoftsMuxerTest, TheWriterGetsTheEncodedSize)
{
    // The expected sizes are what the encoder makes from the stored ones: 1280x721 becomes
    // 1280x722, and 854x480 becomes 856x482.
    struct Case {
        const char *name;
        const char *width, *height; // stored
        int encodedWidth, encodedHeight;
    } cases[] = {
        {"as stored", "1280", "720", 1280, 720},
        {"odd height", "1280", "721", 1280, 722},
        {"width not a multiple of 4", "854", "480", 856, 482},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto general = m_settings.store().GetGeneralLevel();
            general->SetItemContent("widget_width", c.width);
            general->SetItemContent("widget_height", c.height);
        }
        Configure(true, 1);
        Start();
        ASSERT_TRUE(m_muxer.hasWriter());
        EXPECT_EQ(m_muxer.writer()->width(), c.encodedWidth);
        EXPECT_EQ(m_muxer.writer()->height(), c.encodedHeight);
        Stop();
    }
}

TEST_F(MP4vSoftsMuxerTest, ChunkFolderStaysInsideMovies)
{
    // 300 characters, more than kFolderNameMax, to show the folder name is cut to that length.
    const QString longName(300, QLatin1Char('x'));
    struct Case {
        const char *name;
        QString stream;
        QString folder; // below Movies; empty: Movies itself
    } cases[] = {
        {"plain", "live-hd", "live-hd"},
        {"a user name with a marker", "bob%10000", "bob_10000"},
        {"climbing out", "../../etc", "_.._etc"},
        {"only dots", "..", ""},
        {"a path", "/tmp/x", "_tmp_x"},
        {"empty", "", ""},
        {"too long", longName, longName.left(MP4vSoftsMuxerCommander::kFolderNameMax)},
    };
    // With chunks on, each start derives a folder below Movies from the stream name, as the table
    // pairs show. For example, bob%10000 becomes bob_10000 and /tmp/x becomes _tmp_x, while ".."
    // and an empty name give Movies itself.
    Configure(true, 1, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The name arrives by command before the start.
        SetStreamNameCmd name(c.stream);
        m_muxer.execCommand(&name);
        Start();
        const QString expected = c.folder.isEmpty() ? m_movies : m_movies + '/' + c.folder;
        EXPECT_EQ(QFileInfo(m_muxer.fileName()).path(), expected);
        // The folder exists after the start, even though no file is written into it.
        EXPECT_TRUE(QFileInfo(expected).isDir());
        EXPECT_TRUE(m_muxer.writer()->chunks());
        Stop();
    }
    QDir movies(m_movies);
    // canonicalFilePath resolves links, so a folder that leads outside Movies would fail this
    // check.
    for (const QString &entry : movies.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(QFileInfo(movies.filePath(entry)).canonicalFilePath().startsWith(m_movies + '/'));
}

TEST_F(MP4vSoftsMuxerTest, ConfigurationAfterTheStartReachesTheWriter)
{
    Configure(true, 1);
    // The byte values only need to be recognisable after the sender's vectors are overwritten.
    std::vector<uint8_t> sps{0x67, 0x42, 0xC0, 0x1E}, pps{0x68, 0xCE, 0x3C, 0x80}, asc{0x12, 0x10};
    SendSpsPpsCmd early(sps.data(), 4, pps.data(), 4);
    // Sent before the start, so this configuration must not reach the writer the start makes.
    m_muxer.execCommand(&early);
    Start();
    const MP4VsoftWriter *w = m_muxer.writer();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->sps(), nullptr) << "configuration before the start is discarded";

    SendSpsPpsCmd params(sps.data(), 4, pps.data(), 4);
    SendAudioConfigCmd audio(asc.data(), 2);
    m_muxer.execCommand(&params);
    m_muxer.execCommand(&audio);
    // The writer holds the node's copies, not the sender's buffers.
    sps.assign(4, 0);
    asc.assign(2, 0);
    ASSERT_EQ(w->spsLength(), 4);
    EXPECT_EQ(std::vector<uint8_t>(w->sps(), w->sps() + 4), (std::vector<uint8_t>{0x67, 0x42, 0xC0, 0x1E}));
    // pps was not overwritten, so comparing with the vector itself is enough.
    EXPECT_EQ(std::vector<uint8_t>(w->pps(), w->pps() + 4), pps);
    ASSERT_EQ(w->audioConfLength(), 2);
    EXPECT_EQ(std::vector<uint8_t>(w->audioConf(), w->audioConf() + 2), (std::vector<uint8_t>{0x12, 0x10}));
    Stop();
}

} // namespace
