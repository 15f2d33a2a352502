/*
 * Tests AutoSaver, which calls its parent's save() slot some time after changes are reported: each
 * change restarts a delay, and a cap bounds how long changes may go unsaved. saveIfNeccessary
 * saves at once only when a change is pending, and a saver destroyed with a change pending logs a
 * warning instead of saving.
 */
#include "web/AutoSaver.h"

#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"

#include <QObject>
#include <gtest/gtest.h>

namespace {

// The saved object: counts its saves.
class Saved : public QObject
{
    Q_OBJECT
public:
    int saves = 0;
public slots:
    void save() { ++saves; }
};

class NotSavable : public QObject
{
};

// Runs the event loop for ms milliseconds, since the condition is never met.
void Pump(int ms)
{
    WaitFor([] { return false; }, ms);
}

TEST(AutoSaverTest, OneChangeIsSavedAfterTheDelay)
{
    Saved target;
    // Delay 200 ms, cap 5000 ms; both changes fall within one delay.
    auto *saver = new AutoSaver(&target, 200, 5000);
    saver->changeOccurred();
    saver->changeOccurred();
    EXPECT_EQ(target.saves, 0) << "nothing is saved at the change itself";
    EXPECT_TRUE(WaitFor([&] { return target.saves > 0; }, 5000));
    Pump(400);
    EXPECT_EQ(target.saves, 1) << "a run of changes is one save";

    // Nothing pending: saving now does nothing; a pending change saves at once.
    saver->saveIfNeccessary();
    EXPECT_EQ(target.saves, 1);
    saver->changeOccurred();
    saver->saveIfNeccessary();
    EXPECT_EQ(target.saves, 2);
    Pump(400);
    EXPECT_EQ(target.saves, 2) << "the timer stopped with the save";
}

TEST(AutoSaverTest, ChangesThatKeepComingAreSavedAtTheCap)
{
    // Changes far more often than the delay: only the cap can save them.
    Saved target;
    // The delay of 1000 ms is never reached with a change every 50 ms, so only the 300 ms cap can
    // bring a save.
    AutoSaver saver(&target, 1000, 300);
    for (int i = 0; i < 30 && target.saves == 0; ++i) {
        saver.changeOccurred();
        Pump(50);
    }
    EXPECT_GE(target.saves, 1) << "a change past the cap saves at once";
    saver.saveIfNeccessary();
}

TEST(AutoSaverTest, WarningsForAMissingSlotAndUnsavedChanges)
{
    TestLogCapture log;
    {
        NotSavable target;
        AutoSaver saver(&target, 10000, 20000);
        saver.changeOccurred();
        saver.saveIfNeccessary();
    }
    // A parent with no save() slot gets an error logged when the save is tried.
    EXPECT_TRUE(log.contains(QStringLiteral("AutoSaver: error invoking slot save() on parent")));

    Saved target;
    {
        AutoSaver saver(&target, 10000, 20000);
        saver.changeOccurred();
    }
    // Destroying the saver with a change pending did not save.
    EXPECT_EQ(target.saves, 0);
    QStringList levels;
    const QStringList messages = log.messages(&levels);
    const qsizetype at = messages.indexOf(QStringLiteral("AutoSaver: still active when destroyed, changes not saved."));
    ASSERT_GE(at, 0);
    EXPECT_EQ(levels.at(at), QStringLiteral("WARNING"));
}

} // namespace

#include "AutoSaverTest.moc"
