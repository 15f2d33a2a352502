#pragma once
// What a window test needs: the offscreen platform (chosen by TestMain
// unless the environment chose another), a registered root over private
// settings whose UI root is the fake of FakeUIFactory (so the controller
// under test is added by the test itself), the modal answerer that records
// and answers every box, screenshots into build/screenshots/<family>/, and
// what a window paints of a region.
// A window test mirrors its family: tests/ui/<family>/.

#include "support/RootTestSupport.h"
#include "support/Screenshots.h"

#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QWidget>

// What a widget paints (of region, at its own place), over nothing.
inline QImage Painted(QWidget *w, const QRegion &region = QRegion(), QWidget::RenderFlags flags = QWidget::DrawChildren)
{
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    w->render(&img, region.boundingRect().topLeft(), region, flags);
    return img;
}

inline bool AllTransparent(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0)
                return false;
    return true;
}

class WindowFixture : public RootFixture
{
protected:
    explicit WindowFixture(const char *family) : m_family(QString::fromLatin1(family)) {}

    void SetUp() override
    {
        // An X11 window test runs its windows in a child (support/XcbChild.h).
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        RootFixture::SetUp();
    }

    // The answer the next message box gets (its button's index).
    void AnswerBoxesWith(int index) { m_boxes.answerIndex = index; }
    const std::vector<BoxRecorder::Box> &boxes() const { return m_boxes.boxes; }

    // The window as it paints now, saved as <family>/<name>.png.
    QImage Shot(QWidget *window, const QString &name)
    {
        const QImage image = window->grab().toImage();
        SaveScreenshot(name, image, m_family);
        return image;
    }

    const QString m_family;
};
