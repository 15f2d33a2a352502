// bench-libs: toolkit
// The nine-slice resize of the window skin to a full-HD window, beside one
// scaled QPainter::drawImage of the same skin to the same size (the least a
// window background could cost). Target: within 1.5x of the single draw.
#include "toolkit/WindowImages.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

const QImage &Skin()
{
    static const QImage skin(QStringLiteral(":/res/transp/CustomWindow/background.png"));
    return skin;
}

void BM_ImageCroppingResize(benchmark::State &state)
{
    const QImage &skin = Skin();
    for (auto _ : state) {
        QImage out = ImageCroppingResize(skin, 1920, 1080, 34, 64, 34, 64);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_ImageCroppingResize)->Unit(benchmark::kMicrosecond);

void BM_QPainterScaledDraw(benchmark::State &state)
{
    const QImage &skin = Skin();
    for (auto _ : state) {
        QImage out(1920, 1080, skin.format());
        out.fill(0);
        QPainter p(&out);
        p.drawImage(QRectF(0, 0, 1920, 1080), skin, QRectF(skin.rect()));
        p.end();
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_QPainterScaledDraw)->Unit(benchmark::kMicrosecond);

} // namespace
