#pragma once
// What a window test needs: the offscreen platform (chosen by TestMain
// unless the environment chose another), a registered root over private
// settings whose UI root is the fake of FakeUIFactory (so the controller
// under test is added by the test itself), the modal answerer that records
// and answers every box, and screenshots into build/screenshots/<family>/.
// A window test mirrors its family: tests/ui/<family>/.

#include "support/RootTestSupport.h"
#include "support/Screenshots.h"

#include <QGuiApplication>
#include <QWidget>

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
