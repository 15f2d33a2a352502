/*
 * Tests the post-to-event window and the save-recording window by sending their commands through
 * the command root and answering each dialog from inside its own modal loop with OnShown, which
 * polls the top-level widgets. Each case then checks the fields the command carries back and the
 * exact requests the loopback fake web service recorded. The fixture builds the client's current
 * broadcast from a creation answer that points at the fake, and puts a recorder, the two
 * controllers and AfterStopStep under the root. Each case calls Serve before it runs, so the
 * request record holds only that run's requests. A subclass swaps the controllers for the
 * program's own UI root to drive the post-to-event question from a real stop.
 */
#include "ui/dialogs/PostToChannelCommander.h"
#include "ui/dialogs/SaveRecordingWindowCommander.h"

#include "DialogFixtures.h"

#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/StatsCommands.h"
#include "Control/commands/WindowCommands.h"
#include "support/CommandRecorder.h"
#include "support/LogCapture.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Edit.h"
#include "toolkit/MessageWindow.h"
#include "ui/dialogs/PostToChannelWindow.h"
#include "ui/UICommander.h"
#include "ui/dialogs/SaveRecordingWindow.h"
#include "web/APIModule.h"
#include "web/WebBroadcast.h"

#include <QApplication>
#include <QCursor>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <memory>

namespace {

using webfake::Answer;

// A click as a person makes it: the box toggles only with the cursor over it.
void ClickBox(CheckBox *box)
{
    const QPoint centre = box->rect().center();
    QCursor::setPos(box->mapToGlobal(centre));
    // The click point is given in the box's own coordinates, the same point the cursor was just
    // moved to globally.
    QTest::mouseClick(box, Qt::LeftButton, {}, centre);
}

// Counts visible top-level widgets whose class inherits className, matched by name through
// QObject::inherits. Each match adds 1 through the bool-to-int conversion. The tests use it to
// prove that there is no second window, and that none is left once a run ends.
int VisibleCount(const char *className)
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += w->isVisible() && w->inherits(className);
    return n;
}

// Plays the main window's after-stop step: asks through the root with
// notify preset to true, deletes the recording on 0, publishes it on 2 and
// leaves it a draft on anything else.
class AfterStopStep : public CommandTarget
{
public:
    // A parentless command target named "AfterStopStep"; the third argument is passed as the other
    // targets in these tests pass it.
    AfterStopStep() : CommandTarget(nullptr, "AfterStopStep", false) {}

    // Returns the command by value, so a test can read m_result and m_notify after the dialog's
    // loop has ended. The execCommand call blocks until the dialog ends. The out parameters of the
    // API calls are thrown away.
    PostToChannelWindowCmd Run()
    {
        // Notify is preset to true. PostTable expects false whenever notify was not ticked, so the
        // dialog must overwrite it on every answer.
        PostToChannelWindowCmd post(nullptr, true);
        getGlobalCommander()->execCommand(&post);
        APIModule *api = APIModule::getInstance();
        QString text;
        int error = 0, status = 0;
        // Results 1 (draft) and -1 (dismissal) send nothing, which is why PostTable expects an
        // empty request list for them. Per that table, 0 leads to DELETE /v/5 and 2 leads to PUT
        // /v/5.
        if (post.m_result == 0)
            api->DeleteVideos(text, error, status);
        else if (post.m_result == 2)
            api->ArchiveBroadcast(post.m_notify, text, error, status);
        return post;
    }
};

// A command that carries the save-recording id but is another class.
class ForeignSaveCmd : public Command
{
public:
    // Returns the save-recording id. A controller that dispatched on the id alone would take this
    // as a save, but the tests expect m_result to stay 7.
    int type() const override { return cmd_id::SaveRecordingWindowCmd; }
    const char *typeStr() const override { return "ForeignSaveCmd"; }
    // A sentinel: any write by a controller would change it.
    int m_result = 7;
};

// Gives the standalone controller tree, the fake's routes, and helpers that read back what the
// fake received.
class RecordingDialogsTest : public DialogServiceFixture
{
protected:
    // The client's current broadcast is the one the fake's creation answer
    // describes; the two controllers under the root and the after-stop
    // sender.
    void SetUpWorld() override
    {
        // %1 becomes the fake's host:port, so the follow-up resources resolve to the /b/5 and /v/5
        // routes that Serve loads.
        const QByteArray created =
            QStringLiteral("{\"transport\":{\"type\":\"rtmp\",\"qualities\":["
                           "{\"name\":\"Normal\",\"primary_point\":\"rtmp://127.0.0.1/app/n1\"}]},"
                           "\"followup_resources\":{\"broadcast\":\"//%1/b/5\",\"live_video_post\":\"//%1/v/5\"}}")
                .arg(s_service->hostPort())
                .toUtf8();
        // An ASSERT in this void override ends only SetUpWorld, not the test.
        ASSERT_TRUE(Serve());
        const WebBroadcast current(QJsonDocument::fromJson(created).object());
        api->SetCurrentBroadcast(&current);

        // The in-program subclass clears m_standalone in its constructor, so it gets the broadcast
        // but builds its own tree.
        if (!m_standalone)
            return;
        recorder = std::make_shared<CommandRecorder>();
        // Collects the text of each initializing-progress command into steps. That is how the
        // start-up test sees what the post controller announced.
        recorder->Watch<ShowInitializingProgressCmd>([this](const ShowInitializingProgressCmd &c) {
            steps << c.m_text;
            return CommandRecorder::Fields{};
        });
        // Targets are added in order: the recorder first, so it is already under the root when the
        // controllers' initialize calls run and send their progress commands.
        post = std::make_shared<PostToChannelCommander>(root, "PostToChannelCommander");
        save = std::make_shared<SaveRecordingWindowCommander>(root, "SaveRecordingWindowCommander");
        step = std::make_shared<AfterStopStep>();
        root->addCommandTarget(recorder);
        root->addCommandTarget(post);
        root->addCommandTarget(save);
        root->addCommandTarget(step);
        // The post controller builds its window here, hidden. The save controller builds nothing
        // until a command arrives.
        post->initialize();
        save->initialize();
    }

    void TearDown() override
    {
        // api may still be null if the fixture stopped early. Releasing the broadcast and clearing
        // the tokens keeps the next test from inheriting them.
        if (api) {
            api->ReleaseBroadcast();
            api->ClearTokens();
        }
        WindowFixture::TearDown();
    }

    // The broadcast's and the recording's routes; the record starts empty.
    bool Serve()
    {
        // Every route answers OK, and each call resets the record. The loops call it once per
        // case, so Requests and LastBody see only that case.
        return s_service->load(
            {{"DELETE /b/5", {Answer::Ok()}}, {"DELETE /v/5", {Answer::Ok()}}, {"PUT /v/5", {Answer::Ok()}}});
    }

    // What the fake saw since the scenario was loaded, as "METHOD target".
    QStringList Requests()
    {
        // For example, a publish shows up as "PUT /v/5".
        QStringList out;
        for (const webfake::Request &r : s_service->requests())
            out << r.method + QLatin1Char(' ') + r.target;
        return out;
    }

    QByteArray LastBody()
    {
        // Returns an empty array when nothing was sent. Callers compare bodies only when a
        // non-empty one is expected.
        const auto requests = s_service->requests();
        return requests.isEmpty() ? QByteArray() : requests.last().body;
    }

    // Runs the save dialog through the root with act, then returns the
    // command as it came back (result preset to 99 to see it written).
    SaveRecordingWindowCmd RunSave(const std::function<void(SaveRecordingWindow *)> &act, bool *stayedOpen = nullptr)
    {
        // OnShown must exist before execCommand, because execCommand blocks inside the dialog's
        // loop and only OnShown's timer can act there. If the act leaves the dialog open, OnShown
        // ends it with its default fallback.
        OnShown<SaveRecordingWindow> shown(act);
        SaveRecordingWindowCmd cmd;
        cmd.m_result = 99;
        root->execCommand(&cmd);
        // Exactly one dialog is shown per run. A second would mean the command opened more than
        // one window.
        EXPECT_EQ(1, shown.count);
        if (stayedOpen)
            *stayedOpen = shown.stayedOpen;
        EXPECT_EQ(nullptr, save->m_window) << "deleted after the run";
        EXPECT_FALSE(save->m_busy);
        return cmd;
    }

    // False: the test builds the program's own UI root instead of the two
    // controllers and the sender.
    bool m_standalone = true;
    std::shared_ptr<CommandRecorder> recorder;
    std::shared_ptr<PostToChannelCommander> post;
    std::shared_ptr<SaveRecordingWindowCommander> save;
    std::shared_ptr<AfterStopStep> step;
    // Texts of the initializing-progress commands seen since SetUpWorld.
    QStringList steps;
};

// ---- Post to event ----

TEST_F(RecordingDialogsTest, PostStartUpBuildsAHiddenWindow)
{
    // Only the post controller announces a step at start-up; the save controller adds none.
    EXPECT_EQ(QStringList{QStringLiteral("Initialize Before You Start Window")}, steps);
    ASSERT_NE(nullptr, post->m_window);
    PostToChannelWindow *w = post->m_window;
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(QSize(416, 283), w->size());
    EXPECT_EQ(w->size(), w->sizeHint());
    // Removing the window-type bits leaves only the hint flags to compare.
    EXPECT_EQ(Qt::WindowFlags(0x2040800), w->windowFlags() & ~Qt::WindowType_Mask);
    EXPECT_EQ(Qt::Window, w->windowType()) << "parentless: a top-level window";
    EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(QStringLiteral("Tolvane Quillon - Post to Event"), w->windowTitle());
    EXPECT_EQ(QRect(25, 0, 366, 65), w->captionRect());
    EXPECT_EQ(QRect(308, 217, 66, 26), w->m_btnPost->geometry());
    EXPECT_EQ(QRect(220, 217, 72, 26), w->m_btnDelete->geometry());
    EXPECT_EQ(QPoint(46, 164), w->m_chkNotify->pos());
    EXPECT_EQ(QPoint(46, 129), w->m_chkSaveDraft->pos());
    EXPECT_EQ(QPoint(46, 101), w->m_chkPublishNow->pos());
    EXPECT_TRUE(w->m_chkPublishNow->isChecked());
    EXPECT_FALSE(w->m_chkSaveDraft->isChecked());
    EXPECT_FALSE(w->m_chkNotify->isChecked());

    // The question is painted into the face at (42, 74): white pixels there.
    const QImage face = w->m_background.toImage();
    // Scans 12 rows by 158 columns from (42, 74) and stops at the first pixel whose red and green
    // both exceed 0xC0.
    bool questionDrawn = false;
    for (int y = 74; y < 86 && !questionDrawn; ++y)
        for (int x = 42; x < 200 && !questionDrawn; ++x)
            questionDrawn = qRed(face.pixel(x, y)) > 0xC0 && qGreen(face.pixel(x, y)) > 0xC0;
    EXPECT_TRUE(questionDrawn);

    // A request of exactly 10 x 18 pixels paints nothing; any other paints.
    EXPECT_TRUE(AllTransparent(Painted(w, QRegion(60, 60, 10, 18), {})));
    EXPECT_FALSE(AllTransparent(Painted(w, QRegion(60, 60, 10, 19), {})));
}

// With a parent the window stays a window of its own, not a child widget.
TEST_F(RecordingDialogsTest, PostWindowOverAParentIsADialog)
{
    QWidget parent;
    PostToChannelWindow w(&parent);
    // Given a parent, the window type becomes Qt::Dialog, yet isWindow still holds.
    EXPECT_EQ(Qt::Dialog, w.windowType());
    EXPECT_TRUE(w.isWindow());
    EXPECT_EQ(Qt::WindowFlags(0x2040800), w.windowFlags() & ~Qt::WindowType_Mask);
}

// Regression: the three answers were dim grey on the dark face.
TEST_F(RecordingDialogsTest, PostWindowAnswersReadLight)
{
    PostToChannelWindow w(nullptr);
    const QImage shot = w.grab().toImage();
    // For each answer box, finds the brightest grey value in the caption area and requires at
    // least 220. A failure prints the box's y so the failing row can be found.
    for (CheckBox *box : {w.m_chkPublishNow, w.m_chkSaveDraft, w.m_chkNotify}) {
        const QRect r = box->geometry();
        int brightest = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left() + 20; x <= r.right(); ++x) // right of the 17-pixel box picture
                brightest = std::max(brightest, qGray(shot.pixel(x, y)));
        EXPECT_GE(brightest, 220) << box->y();
    }
}

// Each answer as the sender reads it, and exactly the request it leads to
// on the service: none for a draft or a dismissal.
TEST_F(RecordingDialogsTest, PostTable)
{
    using Act = std::function<void(PostToChannelWindow *)>;
    // Clicks that reach the checkboxes through ClickBox, so a toggle needs the cursor over the
    // box, as it would for a user.
    const Act notify = [](PostToChannelWindow *w) { ClickBox(w->m_chkNotify); };
    const Act draft = [](PostToChannelWindow *w) { ClickBox(w->m_chkSaveDraft); };
    const Act publish = [](PostToChannelWindow *w) { ClickBox(w->m_chkPublishNow); };
    const Act postBtn = [](PostToChannelWindow *w) { QTest::mouseClick(w->m_btnPost, Qt::LeftButton); };
    const Act deleteBtn = [](PostToChannelWindow *w) { QTest::mouseClick(w->m_btnDelete, Qt::LeftButton); };
    const Act escape = [](PostToChannelWindow *w) { QTest::keyClick(w, Qt::Key_Escape); };
    const Act close = [](PostToChannelWindow *w) { w->close(); };
    // Return and Enter go to the window itself and must not end it. The cases follow this act with
    // POST, which then publishes.
    const Act returnAndEnter = [](PostToChannelWindow *w) {
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Enter);
        EXPECT_TRUE(w->isVisible()) << "Return and Enter press nothing";
    };
    // A row with an empty body is not checked against LastBody; deletes and no-request rows leave
    // it empty.
    struct Case
    {
        const char *name;
        std::vector<Act> acts;
        int result;
        bool notify;
        QStringList requests;
        QByteArray body;
    };
    const QString put = QStringLiteral("PUT /v/5");
    const QString del = QStringLiteral("DELETE /v/5");
    // One traced row, "Publish Now again, notifying": notify is ticked, Save as Draft is chosen,
    // Publish Now is chosen again, then POST. That gives result 2, m_notify true, one PUT /v/5
    // with notify_followers=true.
    const Case cases[] = {
        {"POST untouched publishes", {postBtn}, 2, false, {put}, "draft=false&notify_followers=false"},
        {"POST untouched, notifying", {notify, postBtn}, 2, true, {put}, "draft=false&notify_followers=true"},
        {"Save as Draft, POST keeps the draft", {draft, postBtn}, 1, false, {}, {}},
        {"Save as Draft, notifying", {draft, notify, postBtn}, 1, true, {}, {}},
        {"Publish Now again publishes", {draft, publish, postBtn}, 2, false, {put}, "draft=false&notify_followers=false"},
        {"Publish Now again, notifying", {notify, draft, publish, postBtn}, 2, true, {put},
         "draft=false&notify_followers=true"},
        {"notify ticked and cleared", {notify, notify, postBtn}, 2, false, {put}, "draft=false&notify_followers=false"},
        {"DELETE deletes", {deleteBtn}, 0, false, {del}, {}},
        {"DELETE with notify ticked", {notify, draft, deleteBtn}, 0, true, {del}, {}},
        {"Return and Enter leave it open", {returnAndEnter, postBtn}, 2, false, {put},
         "draft=false&notify_followers=false"},
        // A dismissal keeps the draft; the dialog's own reject would be 0,
        // and the sender would delete the recording.
        {"Escape dismisses", {escape}, -1, false, {}, {}},
        {"Escape after choices dismisses", {notify, draft, escape}, -1, true, {}, {}},
        {"window close dismisses", {close}, -1, false, {}, {}},
        {"window close after Publish Now", {publish, close}, -1, false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so the requests compared are only this case's.
        ASSERT_TRUE(Serve());
        // A new OnShown for each case; its timer stops once the dialog is answered. The act first
        // checks the defaults, because the same hidden window is reused from run to run.
        OnShown<PostToChannelWindow> shown([&](PostToChannelWindow *w) {
            EXPECT_TRUE(w->m_chkPublishNow->isChecked()) << "every run starts afresh";
            EXPECT_FALSE(w->m_chkSaveDraft->isChecked());
            EXPECT_FALSE(w->m_chkNotify->isChecked());
            for (const Act &act : c.acts)
                act(w);
        });
        // Blocks until the dialog ends, then the answer and the fake's record are compared.
        const PostToChannelWindowCmd answer = step->Run();
        EXPECT_EQ(1, shown.count);
        EXPECT_FALSE(shown.stayedOpen);
        EXPECT_EQ(c.result, answer.m_result);
        EXPECT_EQ(c.notify, answer.m_notify) << "always overwritten";
        EXPECT_EQ(c.requests, Requests());
        // Deletes and dismissals have no expected body, so LastBody is checked only for publishes.
        if (!c.body.isEmpty()) {
            EXPECT_EQ(c.body, LastBody());
        }
        // The controller keeps the window after a run; it is only hidden.
        EXPECT_FALSE(post->m_window->isVisible()) << "kept hidden until the next run";
    }
}

// The pair acts as two radio buttons whatever is clicked, the ticked one
// included; the notify box stays usable and apart from it.
TEST_F(RecordingDialogsTest, PairNeverEndsWithBothOrNeither)
{
    struct Case
    {
        const char *clicks; // P publish now, D save as draft, N notify
        bool publish;
        bool notify;
    };
    // Example "NDPN": notify on, Save as Draft, Publish Now, notify off. That ends with publish
    // true and notify false, so the expected result is 2.
    const Case cases[] = {
        {"P", true, false},    {"D", false, false},  {"PP", true, false},  {"DD", false, false},
        {"DP", true, false},   {"DPD", false, false}, {"PDDP", true, false}, {"NDPN", true, false},
        {"DNDP", true, true},  {"NND", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clicks);
        OnShown<PostToChannelWindow> shown([&](PostToChannelWindow *w) {
            for (const char *k = c.clicks; *k; ++k) {
                // Any letter other than P or D clicks notify.
                CheckBox *box = *k == 'P' ? w->m_chkPublishNow : *k == 'D' ? w->m_chkSaveDraft : w->m_chkNotify;
                ClickBox(box);
                // After every single click, exactly one of the pair is ticked.
                EXPECT_NE(w->m_chkPublishNow->isChecked(), w->m_chkSaveDraft->isChecked()) << "after click " << k - c.clicks;
                EXPECT_TRUE(w->m_chkNotify->isEnabled());
            }
            EXPECT_EQ(c.publish, w->m_chkPublishNow->isChecked());
            EXPECT_EQ(c.notify, w->m_chkNotify->isChecked());
            QTest::mouseClick(w->m_btnPost, Qt::LeftButton);
        });
        const PostToChannelWindowCmd answer = step->Run();
        // Publish Now maps to result 2 and Save as Draft to 1, matching PostTable.
        EXPECT_EQ(c.publish ? 2 : 1, answer.m_result);
        EXPECT_EQ(c.notify, answer.m_notify);
    }
}

// The framework's enter and leave lines frame the run on the main thread,
// and the command goes on to the children after it.
TEST_F(RecordingDialogsTest, PostRunIsLoggedAndPassesOn)
{
    // A child of the post controller is handed the command only after the dialog has written its
    // answer. Clicking DELETE makes that answer 0.
    auto child = std::make_shared<CommandRecorder>();
    int seen = 0;
    child->Watch<PostToChannelWindowCmd>([&](const PostToChannelWindowCmd &c) {
        ++seen;
        EXPECT_EQ(0, c.m_result) << "the child sees the answer";
        return CommandRecorder::Fields{};
    });
    post->addCommandTarget(child);
    TestLogCapture log;
    // click() presses the button directly, without mouse events.
    OnShown<PostToChannelWindow> shown([](PostToChannelWindow *w) { w->m_btnDelete->click(); });
    step->Run();
    EXPECT_EQ(1, seen);
    const QStringList lines = log.matching(QStringLiteral("to \"PostToChannelCommander\""));
    // Exactly one enter line and one leave line mention the post controller, so the run is not
    // repeated.
    ASSERT_EQ(2, lines.size());
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("execCommand(PostToChannelWindowCmd) to \"PostToChannelCommander\" enter (thread: ")));
    EXPECT_TRUE(lines[1].startsWith(
        QStringLiteral("execCommand(PostToChannelWindowCmd) to \"PostToChannelCommander\" leave (thread: ")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" 1)"))) << "on the main thread";
}

// ---- Save recording ----

TEST_F(RecordingDialogsTest, SaveWindowAsItOpens)
{
    // The save controller builds its window only when a command arrives and deletes it afterwards,
    // as RunSave checks.
    EXPECT_EQ(nullptr, save->m_window) << "nothing built at start-up";
    bool checked = false;
    RunSave([&](SaveRecordingWindow *w) {
        checked = true;
        // Checked while the dialog's loop is running: the controller is busy and holds this
        // window.
        EXPECT_TRUE(save->m_busy);
        EXPECT_EQ(w, save->m_window);
        EXPECT_EQ(QSize(415, 218), w->size());
        EXPECT_EQ(w->size(), w->sizeHint());
        EXPECT_EQ(CustomDialog::WndFlags(), w->windowFlags());
        EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_EQ(QStringLiteral("Tolvane Quillon - Save Recording?"), w->windowTitle());
        EXPECT_EQ(QRect(25, 0, 390, 45), w->captionRect());
        EXPECT_EQ(QRect(40, 148, 168, 26), w->m_btnDelete->geometry());
        EXPECT_EQ(QRect(218, 148, 162, 26), w->m_btnSave->geometry());
        EXPECT_EQ(QRect(43, 88, 329, 28), w->m_editName->geometry());
        EXPECT_EQ(14, w->m_editName->font().pixelSize());
        EXPECT_TRUE(w->m_editName->text().isEmpty());
        EXPECT_FALSE(w->m_btnSave->isEnabled());
        EXPECT_TRUE(w->m_btnDelete->isEnabled());
        EXPECT_EQ(w->m_editName, w->focusWidget()) << "the name field has the keyboard focus";
        EXPECT_TRUE(AllTransparent(Painted(w, QRegion(60, 60, 10, 18), {})));
        EXPECT_FALSE(AllTransparent(Painted(w, QRegion(60, 60, 11, 18), {})));
        // Closing is the window-close path, which SaveTable expects to end with -1.
        w->close();
    });
    // Proves that the act ran at all, not merely that its checks passed.
    EXPECT_TRUE(checked);
}

// SAVE follows the text: enabled by the first character (a space counts),
// disabled again when the field is emptied, by typing or by the program.
TEST_F(RecordingDialogsTest, SaveFollowsTheText)
{
    // An action on the name field, followed by the enabled state SAVE must show right after it.
    struct Step
    {
        std::function<void(Edit *)> act;
        bool enabled;
    };
    struct Case
    {
        const char *name;
        std::vector<Step> steps;
    };
    // Types the text one key at a time, as a user would.
    const auto type = [](const char *text) { return [=](Edit *e) { QTest::keyClicks(e, QString::fromLatin1(text)); }; };
    const auto back = [](Edit *e) { QTest::keyClick(e, Qt::Key_Backspace); };
    // Changes the text through setText, with no key events, to cover changes made by the program.
    const auto set = [](const char *text) { return [=](Edit *e) { e->setText(QString::fromLatin1(text)); }; };
    // "typed and emptied" traced: "ab" enables SAVE, Backspace leaves "a" and it stays enabled, a
    // second Backspace empties the field and disables it, and "c" enables it again.
    const Case cases[] = {
        {"one character", {{type("a"), true}}},
        {"a single space", {{type(" "), true}}},
        {"typed and emptied", {{type("ab"), true}, {back, true}, {back, false}, {type("c"), true}}},
        {"set and cleared by the program", {{set("clip"), true}, {set(""), false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new dialog run, so every case starts from an empty field and a disabled
        // SAVE.
        RunSave([&](SaveRecordingWindow *w) {
            for (size_t i = 0; i < c.steps.size(); ++i) {
                SCOPED_TRACE(i);
                c.steps[i].act(w->m_editName);
                EXPECT_EQ(c.steps[i].enabled, w->m_btnSave->isEnabled());
            }
            w->close();
        });
    }
}

// Every way the dialog ends: the result, the question asked (or not), and
// the name written back in every case.
TEST_F(RecordingDialogsTest, SaveTable)
{
    using Act = std::function<void(SaveRecordingWindow *)>;
    // Wrapped in Act so the result fits in the cases' std::vector<Act>.
    const auto type = [](const char *text) {
        return Act([=](SaveRecordingWindow *w) { QTest::keyClicks(w->m_editName, QString::fromLatin1(text)); });
    };
    const auto key = [](Qt::Key k) { return Act([=](SaveRecordingWindow *w) { QTest::keyClick(w->m_editName, k); }); };
    const Act saveBtn = [](SaveRecordingWindow *w) { QTest::mouseClick(w->m_btnSave, Qt::LeftButton); };
    const Act deleteBtn = [](SaveRecordingWindow *w) { QTest::mouseClick(w->m_btnDelete, Qt::LeftButton); };
    const Act stillOpen = [](SaveRecordingWindow *w) { EXPECT_TRUE(w->isVisible()) << "still open"; };
    const Act close = [](SaveRecordingWindow *w) { w->close(); };
    // A quit sent through the global commander while the dialog is open. The table expects result
    // -1 for it.
    const Act quit = [](SaveRecordingWindow *) {
        QuitCmd quit;
        getGlobalCommander()->execCommand(&quit);
    };
    constexpr int kYes = 0, kNo = 1; // the box's buttons, left to right
    // answer is the button pressed in any question box; questions is how many boxes must appear.
    struct Case
    {
        const char *name;
        std::vector<Act> acts;
        int answer;
        int questions;
        int result;
        const char *written; // the name written back
    };
    // Traced: "Escape, No keeps it open" types "clip", then Escape asks one question. Answering No
    // leaves the dialog open, and SAVE then ends it with result 0 and name "clip". Answering Yes
    // instead gives result 1.
    const Case cases[] = {
        {"SAVE saves", {type("clip"), saveBtn}, kNo, 0, 0, "clip"},
        {"Return saves", {type("clip"), key(Qt::Key_Return)}, kNo, 0, 0, "clip"},
        {"Enter saves a space", {type(" "), key(Qt::Key_Enter)}, kNo, 0, 0, " "},
        {"Return without a name does nothing", {key(Qt::Key_Return), stillOpen, type("x"), key(Qt::Key_Return)}, kNo, 0,
         0, "x"},
        {"Escape, No keeps it open", {type("clip"), key(Qt::Key_Escape), stillOpen, saveBtn}, kNo, 1, 0, "clip"},
        {"Escape, Yes deletes", {type("clip"), key(Qt::Key_Escape)}, kYes, 1, 1, "clip"},
        {"Escape, Yes with no name", {key(Qt::Key_Escape)}, kYes, 1, 1, ""},
        {"DELETE, No keeps it open", {type("clip"), deleteBtn, stillOpen, key(Qt::Key_Return)}, kNo, 1, 0, "clip"},
        {"DELETE, Yes deletes", {type("clip"), deleteBtn}, kYes, 1, 1, "clip"},
        // Neither save nor delete; the dialog's own reject would be 0, a
        // save of a possibly empty name.
        {"window close, no choice", {type("clip"), close}, kNo, 0, -1, "clip"},
        {"window close with no name", {close}, kNo, 0, -1, ""},
        {"quit, no choice", {type("clip"), quit}, kNo, 0, -1, "clip"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the boxes recorded by earlier cases, so the count below covers this case alone.
        m_boxes.boxes.clear();
        AnswerBoxesWith(c.answer);
        bool openDuringQuestion = false;
        // Runs while a question box is shown, and records whether the save window is still the
        // single one on screen at that moment.
        m_boxes.whileShown = [&](const BoxRecorder::Box &) {
            openDuringQuestion = VisibleCount("SaveRecordingWindow") == 1;
        };
        bool stayedOpen = false;
        const SaveRecordingWindowCmd cmd = RunSave(
            [&](SaveRecordingWindow *w) {
                for (const Act &act : c.acts)
                    act(w);
            },
            &stayedOpen);
        // Cleared here because the hook captures a local of this iteration.
        m_boxes.whileShown = nullptr;
        EXPECT_FALSE(stayedOpen);
        EXPECT_EQ(c.result, cmd.m_result);
        EXPECT_EQ(QString::fromLatin1(c.written), cmd.m_name);
        // An ASSERT, so boxes()[0] is read only when the count matches.
        ASSERT_EQ(size_t(c.questions), boxes().size());
        if (c.questions) {
            EXPECT_TRUE(openDuringQuestion);
            EXPECT_EQ(QStringLiteral("Warning - Delete Recording?"), boxes()[0].title);
            EXPECT_EQ(QStringLiteral("Are you sure that you would like to delete this recording on the Tolvane server?"),
                      boxes()[0].text);
            EXPECT_EQ(2, boxes()[0].buttons.size()) << "Yes and No";
        }
        // Whatever the ending, no save window is left on screen.
        EXPECT_EQ(0, VisibleCount("SaveRecordingWindow"));
    }
}

// While a dialog is open a second command is ignored and left unchanged; a
// command of the same id but another class is ignored; a quit with nothing
// open does nothing. Each is framed by the log lines.
TEST_F(RecordingDialogsTest, SaveIgnoresASecondAndAForeignCommand)
{
    TestLogCapture log;
    // Preset values that the ignored second command must keep.
    SaveRecordingWindowCmd second;
    second.m_result = 42;
    second.m_name = QStringLiteral("untouched");
    const SaveRecordingWindowCmd first = RunSave([&](SaveRecordingWindow *w) {
        // Sent from inside the first dialog's loop. The log therefore holds two enter lines before
        // two leave lines, with the second command nested in the first.
        root->execCommand(&second);
        EXPECT_EQ(1, VisibleCount("SaveRecordingWindow")) << "no second window";
        QTest::keyClicks(w->m_editName, QStringLiteral("first"));
        w->m_btnSave->click();
    });
    EXPECT_EQ(0, first.m_result);
    EXPECT_EQ(QStringLiteral("first"), first.m_name);
    EXPECT_EQ(42, second.m_result);
    EXPECT_EQ(QStringLiteral("untouched"), second.m_name);

    ForeignSaveCmd foreign;
    // Carries the save id but is not a SaveRecordingWindowCmd. The controller leaves it untouched
    // and builds no window.
    root->execCommand(&foreign);
    EXPECT_EQ(7, foreign.m_result);
    EXPECT_FALSE(save->m_busy);
    EXPECT_EQ(nullptr, save->m_window);

    QuitCmd quit;
    // A quit with no dialog open must leave the controller idle.
    root->execCommand(&quit);
    EXPECT_FALSE(save->m_busy);

    const QStringList lines = log.matching(QStringLiteral("to \"SaveRecordingWindowCommander\""));
    // The expected order: the nested save commands first, then the foreign command, then the quit.
    const QStringList kinds = {
        "execCommand(SaveRecordingWindowCmd) to \"SaveRecordingWindowCommander\" enter",
        "execCommand(SaveRecordingWindowCmd) to \"SaveRecordingWindowCommander\" enter",
        "execCommand(SaveRecordingWindowCmd) to \"SaveRecordingWindowCommander\" leave",
        "execCommand(SaveRecordingWindowCmd) to \"SaveRecordingWindowCommander\" leave",
        "execCommand(ForeignSaveCmd) to \"SaveRecordingWindowCommander\" enter",
        "execCommand(ForeignSaveCmd) to \"SaveRecordingWindowCommander\" leave",
        "execCommand(QuitCmd) to \"SaveRecordingWindowCommander\" enter",
        "execCommand(QuitCmd) to \"SaveRecordingWindowCommander\" leave",
    };
    ASSERT_EQ(kinds.size(), lines.size()) << lines.join('\n').toStdString();
    for (int i = 0; i < kinds.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(kinds[i])) << lines[i].toStdString();
}

// The program's own UI root: stopping a live broadcast whose stream went
// out asks the real post-to-event question, and the answer reaches the
// service.
class RecordingDialogsInTheProgramTest : public RecordingDialogsTest
{
protected:
    // Set in the constructor so that SetUpWorld, which runs later, skips the standalone tree.
    RecordingDialogsInTheProgramTest() { m_standalone = false; }
};

// Answers as a writer whose stream is published.
class PublishedStream : public CommandTarget
{
public:
    PublishedStream() : CommandTarget(nullptr, "PublishedStream", false) {}
    // Writes a time into any RequestStreamStartTime; every other command is left as it is.
    void execCommand(Command *cmd) override
    {
        if (cmd->type() == cmd_id::RequestStreamStartTime)
            static_cast<RequestStreamStartTime *>(cmd)->m_time = 1000.0;
    }
};

TEST_F(RecordingDialogsInTheProgramTest, StoppingALiveBroadcastAsksThePostToEventQuestion)
{
    // The program's UI root, built and initialized under the test's root, replaces the standalone
    // controllers.
    const std::shared_ptr<CommandTarget> ui = UICommander::Create(root);
    root->addCommandTarget(ui);
    ui->initialize();
    root->addCommandTarget(std::make_shared<PublishedStream>());
    // Runs the commands posted during initialization, so they finish before the scenario is
    // loaded.
    PostedCommandRunner::Drain();
    ASSERT_TRUE(Serve());
    OnShown<PostToChannelWindow> shown([](PostToChannelWindow *w) {
        ClickBox(w->m_chkNotify);
        QTest::mouseClick(w->m_btnPost, Qt::LeftButton);
    });
    Exec(StopBroadcastBreakSourceCmd()); // the stream still up as the stop begins
    Exec(ShowMainDialogOnStop(0));
    EXPECT_EQ(1, shown.count);
    // The stop deletes the broadcast first; the post-to-event answer then publishes the recording.
    EXPECT_EQ((QStringList{QStringLiteral("DELETE /b/5"), QStringLiteral("PUT /v/5")}), Requests());
    // Ticking notify in the act is what sets notify_followers to true.
    EXPECT_EQ(QByteArray("draft=false&notify_followers=true"), LastBody());
}

// Both dialogs as they look: build/screenshots/dialogs/.
TEST_F(RecordingDialogsTest, Screenshots)
{
    OnShown<PostToChannelWindow> shown([&](PostToChannelWindow *w) {
        // Shot saves the screenshot and returns the image; a null image means nothing was
        // captured.
        EXPECT_FALSE(Shot(w, QStringLiteral("post-to-event")).isNull());
        w->m_btnPost->click();
    });
    step->Run();
    EXPECT_EQ(1, shown.count);
    RunSave([&](SaveRecordingWindow *w) {
        const QImage disabled = Shot(w, QStringLiteral("save-recording-disabled"));
        ASSERT_FALSE(disabled.isNull());
        // The disabled SAVE still reads: its caption stands out of the face.
        ASSERT_FALSE(w->m_btnSave->isEnabled());
        // The caption box is given relative to the button, then moved into window coordinates by
        // the button's position. It covers 110 by 16, which is 1760 pixels, of which more than 40
        // must be lighter than grey 110.
        const QRect caption = QRect(40, 5, 110, 16).translated(w->m_btnSave->pos());
        int light = 0;
        for (int y = caption.top(); y <= caption.bottom(); ++y)
            for (int x = caption.left(); x <= caption.right(); ++x)
                light += qGray(disabled.pixel(x, y)) > 110 ? 1 : 0;
        EXPECT_GT(light, 40) << "the disabled caption is lost in its face";
        // A name enables SAVE before the second screenshot is taken.
        QTest::keyClicks(w->m_editName, QStringLiteral("Friday show"));
        EXPECT_FALSE(Shot(w, QStringLiteral("save-recording-enabled")).isNull());
        w->m_btnSave->click();
    });
}

} // namespace
