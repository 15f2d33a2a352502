// Starting and stopping in this process: a start that the ingest or the
// service fails ends with one message; a stop ends every thread of the tree
// and keeps no frames (with, run by hand, where the memory goes over
// broadcasts); the statistics window while live.

#include "Control/PacketData.h"
#include "core/TestCommander.h"
#include "toolkit/Label.h"
#include "tools/HotKeyControllerMac.h"
#include "ui/UICommander.h"
#include "ui/bar/BroadcastDialogCommander.h"
#include "ui/main/DebugStatsWindow.h"
#include "ui/main/MainDialogCommander.h"
#include "support/MainDialogInside.h"

#include <map>

#include <malloc.h>

#include "GoLive.h"

namespace golive {

namespace {

// The names of the threads that run now, sorted: the program's own (node
// threads are plain QThreads, the others keep the process's name) unless
// every thread is asked for.
QStringList ThreadNames(bool everyThread = false)
{
    const QString process = QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(7);
    QStringList names;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
        {
            const QString name = QString::fromUtf8(comm.readAll()).trimmed();
            if (everyThread || name == QLatin1String("QThread") || name.startsWith(process))
                names << name;
        }
    }
    names.sort();
    return names;
}

// System V shared memory segments mapped into this process.
int SharedSegments()
{
    QFile f(QStringLiteral("/proc/self/maps"));
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("/SYSV")) : -1;
}

} // namespace

TEST_F(GoLive, StopEndsEveryThreadOfTheTreeAndKeepsNoFrames)
{
    // Libraries keep threads for the life of the process once used (Qt's
    // own among the plain QThreads): what the first broadcast leaves behind
    // is the floor, and a second one must leave no more. The frames the
    // packet pool kept for reuse go back to the system with the stop.
    // The screen's shared segments go too, and a root made again holds no
    // more heap, once gone, than the first.
    m_settings->SetCurrentSettingsLevel(SETTINGS_LEVEL_NORMAL);
    QStringList after[2];
    size_t heap[2] = {};
    for (int root = 0; root < 2; ++root) {
        m_ingests.clear();
        Ingests({{SETTINGS_LEVEL_NORMAL, "Normal"}});
        StartProgram();
        ASSERT_TRUE(PostStart()) << "live";
        Run(2000);
        ASSERT_TRUE(PostStop()) << "stopped";
        EXPECT_EQ(PacketData::PooledBufferSize(), 0u) << "pooled after the stop";
        EXPECT_EQ(PacketData::TotalBufferSize(), 0u) << "packet bytes held after the stop";
        EXPECT_EQ(SharedSegments(), 0) << "shared segments mapped after the stop";
        EXPECT_GT(ProbeFile(Flv(0)).videoTimes.size(), 0u);
        PostedCommandRunner::Drain();
        deleteGlobalCommander();
        HttpHandler::StopWorkers();
        WaitFor([] { return false; }, 500);
        after[root] = ThreadNames();
        const struct mallinfo2 m = mallinfo2();
        heap[root] = m.uordblks + m.hblkhd;
    }
    EXPECT_LE(after[1].size(), after[0].size())
        << "after the first: " << after[0].join(' ').toStdString() << "\nafter the second: " << after[1].join(' ').toStdString()
        << "\nevery thread: " << ThreadNames(true).join(' ').toStdString();
    EXPECT_LT(heap[1], heap[0] + (1u << 20)) << "heap bytes in use after the first root " << heap[0] << ", after the second "
                                              << heap[1];
}

namespace {

// Where the process's resident memory is (KiB), from /proc/self/smaps:
// library and other file pages (shared segments among them), the main
// heap, thread stacks (8 MiB reservations), and the rest of the anonymous
// memory (the other threads' heaps and the blocks the C library mapped one
// by one); with the C library's own count beside.
struct MemoryMap {
    long rss = 0, file = 0, anon = 0, mainHeap = 0, stacks = 0, otherAnon = 0;
    long heapInUse = 0, heapFree = 0, mappedBlocks = 0; // malloc's
    int arenas = 0;
    std::map<QString, long> files; // rss by file
    std::map<long, std::pair<int, long>> anonBySize; // mapping KiB -> count, rss
};

MemoryMap ReadMemoryMap()
{
    MemoryMap m;
    QFile f(QStringLiteral("/proc/self/smaps"));
    if (!f.open(QIODevice::ReadOnly))
        return m;
    QString name;
    long size = 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> w = line.simplified().split(' ');
        if (w.isEmpty() || w[0].isEmpty())
            continue;
        if (w[0].contains('-') && !w[0].endsWith(':')) {
            const QList<QByteArray> range = w[0].split('-');
            size = long((range[1].toULongLong(nullptr, 16) - range[0].toULongLong(nullptr, 16)) / 1024);
            name = w.size() > 5 ? QString::fromUtf8(w.mid(5).join(' ')) : QString();
            continue;
        }
        if (w[0] != "Rss:")
            continue;
        const long kb = w.value(1).toLong();
        m.rss += kb;
        if (name.startsWith('/')) {
            m.file += kb;
            m.files[QFileInfo(name).fileName()] += kb;
            continue;
        }
        m.anon += kb;
        if (name == QLatin1String("[heap]"))
            m.mainHeap += kb;
        else if (name.startsWith(QLatin1String("[stack")))
            m.stacks += kb;
        else if (size == 8192)
            m.stacks += kb;
        else
            m.otherAnon += kb;
        auto &bucket = m.anonBySize[size];
        ++bucket.first;
        bucket.second += kb;
    }
#ifdef __GLIBC__
    const struct mallinfo2 mi = mallinfo2();
    m.heapInUse = long(mi.uordblks / 1024);
    m.heapFree = long(mi.fordblks / 1024);
    m.mappedBlocks = long(mi.hblkhd / 1024);
    char *buf = nullptr;
    size_t len = 0;
    if (FILE *s = open_memstream(&buf, &len)) {
        malloc_info(0, s);
        std::fclose(s);
        m.arenas = int(QByteArray(buf, int(len)).count("<heap nr="));
        std::free(buf);
    }
#endif
    return m;
}

void PrintMemoryMap(const char *stage, bool detail = false)
{
    const MemoryMap m = ReadMemoryMap();
    std::printf("mem| %-22s rss %6ld file %6ld anon %6ld = main heap %5ld stacks %5ld other %5ld |"
                " malloc in use %6ld free %6ld mapped %6ld arenas %2d | pooled %5llu live %6llu | threads %d\n",
                stage, m.rss, m.file, m.anon, m.mainHeap, m.stacks, m.otherAnon, m.heapInUse, m.heapFree,
                m.mappedBlocks, m.arenas, (unsigned long long)(PacketData::PooledBufferSize() / 1024),
                (unsigned long long)(PacketData::TotalBufferSize() / 1024), int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()));
    if (!detail)
        return;
    std::vector<std::pair<long, QString>> top;
    for (const auto &[n, kb] : m.files)
        top.push_back({kb, n});
    std::sort(top.rbegin(), top.rend());
    for (size_t i = 0; i < std::min<size_t>(top.size(), 20); ++i)
        std::printf("mem|   file %6ld %s\n", top[i].first, qPrintable(top[i].second));
    for (const auto &[size, v] : m.anonBySize)
        if (v.second > 512)
            std::printf("mem|   anon mappings of %7ld KiB: %3d, rss %6ld\n", size, v.first, v.second);
    std::fflush(stdout);
}

} // namespace

// Where the memory goes: the program idle with every node made, live at
// the High level, after the stop, over broadcasts on one root and on roots
// made again. Prints lines that start with "mem| ".
TEST_F(GoLive, DISABLED_MemoryAcrossBroadcasts)
{
    const int seconds = qEnvironmentVariableIntValue("QUILLON_BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("QUILLON_BENCH_SECONDS") : 6;
    m_settings->GetGlobal()->Set(gkey::savetofile, false);
    m_settings->SetCurrentSettingsLevel(SETTINGS_LEVEL_HIGH);
    PrintMemoryMap("before the root", true);
    for (int root = 0; root < 2; ++root) {
        m_ingests.clear();
        Ingests({{SETTINGS_LEVEL_HIGH, "High"}});
        StartProgram();
        Run(2000);
        PrintMemoryMap(root == 0 ? "idle, first root" : "idle, root made again", true);
        for (int run = 0; run < 3; ++run) {
            ASSERT_TRUE(PostStart()) << "live";
            Run(2000);
            const ProcessCounts before = ReadProcessCounts();
            Run(seconds * 1000);
            const ProcessCounts after = ReadProcessCounts();
            std::printf("mem| live: %.3f CPU-s/s, %.0f page faults/s\n", (after.cpu - before.cpu) / seconds,
                        double(after.faults - before.faults) / seconds);
            PrintMemoryMap("live", run == 0 && root == 0);
            ASSERT_TRUE(PostStop()) << "stopped";
            Run(2000);
            PrintMemoryMap("stopped", run == 2);
        }
        PostedCommandRunner::Drain();
        deleteGlobalCommander();
        HttpHandler::StopWorkers();
        APIModule::getInstance()->SetCurrentBroadcast(nullptr);
        Run(500);
        PrintMemoryMap("root deleted");
    }
}

// Peers that fail the start: the user gets one clear message through the
// message box and the broadcast is over within the time-outs.
TEST_F(GoLive, BadPeersEndTheStartWithAMessage)
{
    struct Case {
        const char *name;
        QStringList ingest;      // the ingest's behaviour
        webfake::Answer created; // the service's answer to the broadcast's creation
        bool serviceFails;
    } cases[] = {
        {"the ingest never answers the publish", {"mute=publish"}, {}, false},
        {"the ingest closes every connection", {"refuse=127.0.1.1:1935,127.0.1.2:1935"}, {}, false},
        {"the service answers 500", {}, webfake::Answer::Status(500, "{\"error\":\"boom\"}"), true},
        {"the service answers garbage", {}, webfake::Answer::Ok("<html>\x01\x02 not json"), true},
    };
    m_settings->SetCurrentSettingsLevel(SETTINGS_LEVEL_NORMAL);
    const int timeOut = m_settings->GetGlobal()->Get(gkey::tcp_time_out);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.boxes.clear();
        m_ingests.clear();
        Ingests({{SETTINGS_LEVEL_NORMAL, "Normal"}}, c.ingest);
        if (c.serviceFails) {
            ASSERT_TRUE(TheServers().service->load({{"GET /tokens/acc", {webfake::Answer::Ok("{\"account_id\":7}")}},
                                                    {"GET /accounts/7", {webfake::Answer::Ok("{\"id\":7,\"username\":\"u\",\"plan_id\":1}")}},
                                                    {"POST /accounts/7/events/9/broadcasts", {c.created}}}));
        }
        StartProgram();
        getGlobalCommander()->execCommandInQtThread(new StartBroadcastRequestCmd);
        const auto &boxes = m_boxes.boxes;
        const bool over = WaitFor([&] { return !boxes.empty() && getGlobalCommander()->broadcast().state() == BS_IDLE; }, 6 * timeOut);
        EXPECT_TRUE(over) << "state " << getGlobalCommander()->broadcast().state() << ", " << m_boxes.boxes.size() << " boxes";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Connection Error"));
        EXPECT_FALSE(boxes[0].text.isEmpty());
        PostedCommandRunner::Drain();
        deleteGlobalCommander();
        APIModule::getInstance()->SetCurrentBroadcast(nullptr);
    }
}

// An ingest that refuses every publish (NetStream.Publish.BadName): the
// program never counts itself live nor sends media into the refusal, the
// user gets one "Connection Error" within the time-outs, and the recording
// of a start that never had a picture leaves nothing on disk.
TEST_F(GoLive, IngestRefusingThePublishEndsTheStartWithAMessage)
{
    m_settings->SetCurrentSettingsLevel(SETTINGS_LEVEL_NORMAL);
    const int timeOut = m_settings->GetGlobal()->Get(gkey::tcp_time_out);
    Ingests({{SETTINGS_LEVEL_NORMAL, "Normal"}}, {QStringLiteral("badname")});
    StartProgram();
    getGlobalCommander()->execCommandInQtThread(new StartBroadcastRequestCmd);
    bool sawLive = false;
    const auto &boxes = m_boxes.boxes;
    const bool over = WaitFor([&] {
        const int state = getGlobalCommander()->broadcast().state();
        sawLive = sawLive || state == BS_LIVE;
        return !boxes.empty() && state == BS_IDLE;
    }, 6 * timeOut);
    EXPECT_TRUE(over) << "state " << getGlobalCommander()->broadcast().state() << ", " << boxes.size() << " boxes";
    EXPECT_FALSE(sawLive);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Connection Error"));
    EXPECT_FALSE(boxes[0].text.isEmpty());

    int refusals = 0, media = 0;
    for (const QJsonObject &o : IngestLog(*m_ingests[0])) {
        refusals += o.value("event").toString() == QLatin1String("publish_refused");
        media += o.value("type").toInt() == 8 || o.value("type").toInt() == 9;
    }
    EXPECT_GT(refusals, 0) << "the ingest was asked to publish";
    EXPECT_EQ(media, 0) << "nothing sent into a refused publish";
    PostedCommandRunner::Drain();
    deleteGlobalCommander();
    EXPECT_EQ(Recordings(), QStringList()) << "no movie without a picture";
    EXPECT_EQ(FilesUnder(m_home.path(), QStringLiteral("*.hdr_tmp")), QStringList());
}

// The control bar's statistics hot key while live: the debug statistics
// window shows and its figures move with the broadcast; the key again
// hides it.
TEST_F(GoLive, StatisticsHotKeyShowsMovingFigures)
{
    // With the program's windows this time: the statistics window is theirs.
    // The hot keys they grab while live hold a connection to the X server,
    // which goes before the process does: every key is let go at the end.
    struct WithWindows {
        WithWindows() { SetUICommanderFactory(&UICommander::Create); }
        ~WithWindows()
        {
            SetUICommanderFactory({});
            HotKeyControllerMac keys;
            for (unsigned int slot = 0; slot < HotKeyControllerMac::kSlotCount; ++slot)
                keys.unregisterHotKey(slot);
        }
    } windows;
    ASSERT_NO_FATAL_FAILURE(LiveAt(SETTINGS_LEVEL_NORMAL, {{SETTINGS_LEVEL_NORMAL, "Normal"}}));
    auto *test = static_cast<TestCommander *>(getGlobalCommander()->testCommander());
    ASSERT_NE(nullptr, test->mainDialogController());
    auto *dialog = static_cast<MainDialogCommander *>(static_cast<CommandTarget *>(test->mainDialogController()));
    DebugStatsWindow *stats = Inside(dialog).m_debugStatsWindow;
    ASSERT_NE(nullptr, stats);
    EXPECT_FALSE(stats->isVisible());

    BroadcastDialogCommander::callbackHotkeyDisplayDebugStatsPressed(nullptr);
    ASSERT_TRUE(WaitFor([&] { return stats->isVisible(); }, 2000));
    Run(500);
    const int frames = stats->m_valFrame->text().toInt();
    const int time = stats->m_valTime->text().toInt();
    Run(1500);
    EXPECT_GT(stats->m_valFrame->text().toInt(), frames);
    EXPECT_GT(stats->m_valTime->text().toInt(), time);
    EXPECT_NE(QStringLiteral("0"), stats->m_valFps->text());
    EXPECT_NE(QStringLiteral("Mem-usage:"), stats->m_lblMemUsage->text()) << "written while visible";

    BroadcastDialogCommander::callbackHotkeyDisplayDebugStatsPressed(nullptr);
    EXPECT_TRUE(WaitFor([&] { return !stats->isVisible(); }, 2000));
    EXPECT_TRUE(StaysLive(100));
    // Ended while live, as the other cases are: a stop would now ask the
    // post-to-event question, which nobody answers here.
    PostedCommandRunner::Drain();
    deleteGlobalCommander();
}

} // namespace golive
