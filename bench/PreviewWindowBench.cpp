// bench-libs: toolkit PkgConfig::SWSCALE
// The preview widget taking programme pictures as the preview node sends
// them (1920 x 1080, 32 bits, two cards in turn, 30 a second), beside the
// least a Qt program would do with libswscale. Per picture, ours: setImage,
// the repaint request delivered on this (the main) thread, and the
// widget's drawing of its buffer through a painter kept open. Reference:
// sws_scale to RGB32 at the view size into a reused image (SWS_POINT beside
// interpolation 0, SWS_BILINEAR beside 3), then QPainter::drawImage of it
// onto an image of the view's size.
//
// One benchmark per case; its time is our thread CPU time per picture (the
// best of five rounds of 300 pictures), and its counters: ref_us, the
// reference's; ratio, ours over the reference (target: at most 0.5);
// ours_pct_at_30 and ref_pct_at_30, the share of one core in per cent at
// 30 pictures a second; allocs, our allocations per picture once warm
// (target: 0). The label names the case and says MISSED when it misses a
// target; the separate window as large as the picture is measured for the
// record.
#include "toolkit/PreviewWindow.h"

#include "BenchMain.h"
#include "CountAllocations.h"
#include "CpuTime.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <string>
#include <vector>

// Draws the widget's buffer as its paint does (a friend of the widget).
struct PreviewWindowProbe
{
    static void Draw(PreviewWindow &w, QPainter &painter) { w.drawPicture(painter, w.rect()); }
};

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kPictures = 300; // ten seconds of programme
constexpr int kRounds = 5;
constexpr int kWarmUp = 30;

struct Case
{
    const char *name;
    int viewWidth, viewHeight;
    bool forceAlpha;
    int mode;       // the widget's interpolation
    int swsFlags;   // the reference's
    bool target;    // whether the 0.5 target applies
};

// Two cards the preview node might send in turn: colour bars and a ramp.
std::vector<std::vector<uint8_t>> Cards()
{
    std::vector<std::vector<uint8_t>> cards(2, std::vector<uint8_t>(size_t(kWidth) * kHeight * 4));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t *a = &cards[0][(size_t(y) * kWidth + x) * 4];
            const int bar = x * 7 / kWidth;
            a[0] = (bar & 1) ? 200 : 16;
            a[1] = (bar & 2) ? 200 : 16;
            a[2] = (bar & 4) ? 200 : 16;
            a[3] = 0;
            uint8_t *b = &cards[1][(size_t(y) * kWidth + x) * 4];
            b[0] = uint8_t(x * 255 / kWidth);
            b[1] = uint8_t(y * 255 / kHeight);
            b[2] = uint8_t((x + y) & 0xff);
            b[3] = 0;
        }
    return cards;
}

struct Side
{
    double cpuPerPicture = 1e9; // seconds, best round
    double allocsPerPicture = 0;
};

Side Ours(const Case &c, std::vector<std::vector<uint8_t>> &cards)
{
    PreviewWindow w(nullptr);
    w.resize(c.viewWidth, c.viewHeight);
    QResizeEvent resize(QSize(c.viewWidth, c.viewHeight), QSize());
    QCoreApplication::sendEvent(&w, &resize);
    QImage target(c.viewWidth, c.viewHeight, QImage::Format_RGB32);
    QPainter painter(&target);
    auto picture = [&](int i) {
        w.setImage(reinterpret_cast<char *>(cards[size_t(i % 2)].data()), kWidth, kHeight, 32, false, c.forceAlpha,
                   c.mode);
        QCoreApplication::sendPostedEvents(&w); // the repaint request, taken as the main thread does
        PreviewWindowProbe::Draw(w, painter);
    };
    for (int i = 0; i < kWarmUp; ++i)
        picture(i);
    Side side;
    long allocs = 0;
    for (int round = 0; round < kRounds; ++round) {
        const long before = AllocationCount().load();
        const double start = ThreadCpuSeconds();
        for (int i = 0; i < kPictures; ++i)
            picture(i);
        side.cpuPerPicture = std::min(side.cpuPerPicture, (ThreadCpuSeconds() - start) / kPictures);
        allocs += AllocationCount().load() - before;
    }
    side.allocsPerPicture = double(allocs) / (kRounds * kPictures);
    benchmark::DoNotOptimize(target.constBits());
    return side;
}

// False when libswscale has no such scaler: then there is no reference.
bool Reference(const Case &c, std::vector<std::vector<uint8_t>> &cards, Side &side)
{
    SwsContext *ctx = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, c.viewWidth, c.viewHeight, AV_PIX_FMT_BGRA,
                                     c.swsFlags, nullptr, nullptr, nullptr);
    if (!ctx)
        return false;
    QImage scaled(c.viewWidth, c.viewHeight, QImage::Format_RGB32);
    QImage target(c.viewWidth, c.viewHeight, QImage::Format_RGB32);
    QPainter painter(&target);
    auto picture = [&](int i) {
        const uint8_t *src[4] = {cards[size_t(i % 2)].data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {kWidth * 4, 0, 0, 0};
        uint8_t *dst[4] = {scaled.bits(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {int(scaled.bytesPerLine()), 0, 0, 0};
        sws_scale(ctx, src, srcStride, 0, kHeight, dst, dstStride);
        painter.drawImage(0, 0, scaled);
    };
    for (int i = 0; i < kWarmUp; ++i)
        picture(i);
    for (int round = 0; round < kRounds; ++round) {
        const double start = ThreadCpuSeconds();
        for (int i = 0; i < kPictures; ++i)
            picture(i);
        side.cpuPerPicture = std::min(side.cpuPerPicture, (ThreadCpuSeconds() - start) / kPictures);
    }
    benchmark::DoNotOptimize(target.constBits());
    sws_freeContext(ctx);
    return true;
}

const BenchProgramSetUp kApplication([](int &argc, char **argv) -> std::shared_ptr<void> {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_shared<QApplication>(argc, argv);
});

const Case kCases[] = {
    {"bar preview 112x63, nearest, alpha forced", 112, 63, true, 0, SWS_POINT, true},
    {"separate window 960x540 (half a 1080p screen), smooth", 960, 540, false, 3, SWS_BILINEAR, true},
    {"separate window 1920x1080 (copy), for the record", 1920, 1080, false, 3, SWS_BILINEAR, false},
};

void BM_PreviewWindow(benchmark::State &state, const Case &c)
{
    static std::vector<std::vector<uint8_t>> cards = Cards();
    for (auto _ : state) {
        const Side ours = Ours(c, cards);
        Side ref;
        if (!Reference(c, cards, ref)) {
            state.SkipWithError("libswscale has no such scaler");
            return;
        }
        state.SetIterationTime(ours.cpuPerPicture);
        const double ratio = ours.cpuPerPicture / ref.cpuPerPicture;
        state.counters["ref_us"] = ref.cpuPerPicture * 1e6;
        state.counters["ratio"] = ratio;
        state.counters["ours_pct_at_30"] = ours.cpuPerPicture * 30 * 100;
        state.counters["ref_pct_at_30"] = ref.cpuPerPicture * 30 * 100;
        state.counters["allocs"] = ours.allocsPerPicture;
        const bool missed = ratio > 0.5 || ours.allocsPerPicture > 0;
        state.SetLabel(std::string(c.name) + (!c.target ? "" : missed ? ": MISSED" : ": targets met"));
    }
}
BENCHMARK_CAPTURE(BM_PreviewWindow, bar_112x63, kCases[0])
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_PreviewWindow, window_960x540, kCases[1])
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_PreviewWindow, window_1920x1080, kCases[2])
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1);

} // namespace
