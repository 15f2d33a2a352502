/*
 * Holds two installed functions, a test answerer and the program's real box, each in a
 * function-local static. AskModal asks the answerer first when one is set. Otherwise it takes the
 * answer for nobody at once, with a log line, on a headless platform, during a quit, or where no
 * box was installed, and only then shows the box.
 */
#include "Control/ModalAnswerer.h"

#include "Control/CommandTarget.h"
#include "Control/DebugLog.h"

#include <QCoreApplication>
#include <QVariant>

namespace {

ModalAnswerFn &Answerer()
{
    static ModalAnswerFn fn; // main thread only
    return fn;
}

ModalAnswerFn &Box()
{
    static ModalAnswerFn fn; // main thread only
    return fn;
}

} // namespace

void SetModalAnswerer(ModalAnswerFn answerer)
{
    Answerer() = std::move(answerer);
}

void SetModalBox(ModalAnswerFn box)
{
    Box() = std::move(box);
}

bool HasModalAnswerer()
{
    return bool(Answerer());
}

bool IsHeadlessPlatform()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Read as a property so that the framework links Qt Core alone; a
    // core-only application has no platform and shows no window.
    if (!app || !app->inherits("QGuiApplication"))
        return true;
    const QString p = app->property("platformName").toString();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

bool NobodyToAsk()
{
    return IsHeadlessPlatform() || QuitUnderWay();
}

int AskModal(const ModalQuestion &q)
{
    if (Answerer())
        return Answerer()(q);

    // With custom buttons the answer is an index (unansweredCustom, where -1 means dismissed);
    // otherwise it is a standard button value. For example, buttons {"1","12"} with
    // unansweredCustom -1 are logged as "none (dismissed)".
    const bool custom = !q.customButtons.isEmpty();
    const int answer = custom ? q.unansweredCustom : q.defaultButton;
    // The log names the answer: a custom button by its text.
    const QString named = !custom ? QString::number(answer)
                          : answer >= 0 && answer < q.customButtons.size() ? q.customButtons[answer]
                                                                           : QStringLiteral("none (dismissed)");
    const QString asked = q.title.isEmpty() ? q.text : q.title;
    // The checks run in a fixed order: headless, then quit, then a missing box. Each of them
    // returns the same answer and differs only in its log line.
    if (IsHeadlessPlatform()) {
        DebugLog("no person to answer \"%s\" on a headless run: taking the default answer %s", asked, named);
        return answer;
    }
    if (QuitUnderWay()) {
        DebugLog("no box while the program quits: \"%s\" takes the default answer %s", asked, named);
        return answer;
    }
    if (!Box()) {
        DebugLog("no box to ask \"%s\" in this program: taking the default answer %s", asked, named);
        return answer;
    }
    DebugLog("showing the box \"%s\"", q.title.isEmpty() ? q.text : q.title);
    return Box()(q);
}
