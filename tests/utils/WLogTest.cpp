/*
 * Tests the global log hook: strlog, strnlog and wcsnlog go to the observer of the CWLogManager
 * alive at the time, and are dropped when there is none. A manager installs its observer when
 * constructed and removes it when destroyed, after which another one can be installed. Two
 * managers alive at once end the process with an assertion.
 */
#include "utils/WLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CRecordingObserver : public utils::CWLogManager::IObserver
{
public:
    void OnLog(int level, const wchar_t *text, size_t length) override
    {
        lines.push_back({level, std::wstring(text, length)});
    }
    void OnFlush() override { ++flushes; }

    struct SLine
    {
        int level;
        std::wstring text;
    };
    std::vector<SLine> lines;
    int flushes = 0;
};

} // namespace

TEST(WLog, WithoutObserverLinesAreDiscarded)
{
    strlog(0, "nobody hears this");
    strnlog(1, "nor this", 3);
    wcsnlog(2, L"nor that", 8);
}

TEST(WLog, ObserverReceivesEveryForm)
{
    CRecordingObserver rec;
    {
        utils::CWLogManager manager(&rec);
        strlog(0, "plain");
        // strnlog takes only the given number of chars, so "cut here" with 3 logs "cut". wcsnlog
        // keeps the embedded nul because its length of 9 is passed.
        strnlog(1, "cut here", 3);
        wcsnlog(2, L"wide\0tail", 9);
        manager.Flush();
    }
    // Logged after the manager's scope has ended, so it must not reach rec: the count stays at
    // three.
    strlog(0, "after the manager");
    ASSERT_EQ(3u, rec.lines.size());
    EXPECT_EQ(0, rec.lines[0].level);
    EXPECT_EQ(L"plain", rec.lines[0].text);
    EXPECT_EQ(1, rec.lines[1].level);
    EXPECT_EQ(L"cut", rec.lines[1].text);
    EXPECT_EQ(2, rec.lines[2].level);
    EXPECT_EQ(std::wstring(L"wide\0tail", 9), rec.lines[2].text);
    EXPECT_EQ(1, rec.flushes);

    CRecordingObserver second;
    utils::CWLogManager again(&second);
    strlog(0, "next");
    EXPECT_EQ(1u, second.lines.size()) << "a manager can be installed again after the first ended";
}

TEST(WLogDeathTest, SecondManagerIsFatal)
{
    // The death message is the check that only the empty default observer is installed when a
    // manager is constructed.
    EXPECT_DEATH(
        {
            CRecordingObserver a;
            CRecordingObserver b;
            utils::CWLogManager first(&a);
            utils::CWLogManager second(&b);
        },
        "g_pWLogObserver == &g_EmptyLogObserver");
}
