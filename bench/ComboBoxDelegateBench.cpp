// bench-libs: toolkit
// The combo box's item painter drawing several hundred marked rows (skinned
// highlights, certified badges, shadowed captions) beside QItemDelegate
// painting the same model. Target: within 2x of the standard delegate.
#include "toolkit/ComboBoxDelegate.h"
#include "toolkit/DeviceListModel.h"

#include "BenchMain.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 500;

// Painting text needs the application object (fonts), on the offscreen platform.
const BenchProgramSetUp kApplication([](int &argc, char **argv) -> std::shared_ptr<void> {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_shared<QApplication>(argc, argv);
});

DeviceListModel &Model()
{
    static DeviceListModel *model = [] {
        auto *m = new DeviceListModel(nullptr);
        QPixmap mark(4, 4);
        mark.fill(Qt::white);
        QIcon icon(mark);
        for (int i = 0; i < kRows; ++i)
            m->addItem(QStringLiteral("Certified camera %1").arg(i), icon, QStringLiteral("id%1").arg(i));
        return m;
    }();
    return *model;
}

void PaintRows(benchmark::State &state, const QItemDelegate &delegate)
{
    DeviceListModel &model = Model();
    QImage target(240, 24, QImage::Format_ARGB32_Premultiplied);
    QListView view;
    QStyleOptionViewItem opt;
    opt.initFrom(&view);
    opt.rect = QRect(0, 0, 240, 24);
    for (auto _ : state) {
        QPainter p(&target);
        for (int row = 0; row < kRows; ++row) {
            // Every tenth row hovered, every 25th selected, as in an open list.
            opt.state = QStyle::State_Enabled;
            if (row % 10 == 3)
                opt.state |= QStyle::State_MouseOver;
            if (row % 25 == 7)
                opt.state |= QStyle::State_Selected;
            delegate.paint(&p, opt, model.index(row, 0));
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ComboBoxDelegate(benchmark::State &state)
{
    SetCertifiedBadges(QImage(QStringLiteral(":/res/transp/button/sertified/sertified.png")),
                       QImage(QStringLiteral(":/res/transp/button/sertified/sertified_h.png")));
    PaintRows(state, ComboBoxDelegate());
}
BENCHMARK(BM_ComboBoxDelegate)->Unit(benchmark::kMillisecond);

void BM_QItemDelegate(benchmark::State &state)
{
    PaintRows(state, QItemDelegate());
}
BENCHMARK(BM_QItemDelegate)->Unit(benchmark::kMillisecond);

} // namespace

