/*
 * Decides which lost stream levels are due for a reconnection request and serves those requests on
 * one worker thread that starts on first use. The media path passes the lost flags and times to
 * the static TakeDueLevels and hands the resulting bit mask to Request. Request ORs the mask into
 * m_pending, starts the worker under m_startLock if there is none, and releases m_wake. Run sleeps
 * on m_wake, takes the whole pending mask and hands it to Process, which reports each level
 * through m_result. The destructor sets m_stop and wakes the worker, then waits for Run to return
 * before the thread is dropped.
 */
#include "Commanders/encoding/LostStreamRecovery.h"

#include "Control/DebugLog.h"
#include "Control/Thread.h"
#include "web/APIModule.h"

LostStreamRecovery::LostStreamRecovery(Result result) : m_result(std::move(result)) {}

LostStreamRecovery::~LostStreamRecovery()
{
    MutexLocker hold(m_startLock);
    if (!m_thread)
        return;
    m_stop = true;
    m_wake.release();
    m_thread->wait();
    m_thread.reset();
}

uint32_t LostStreamRecovery::TakeDueLevels(const std::array<std::atomic<bool>, settings::LEVELS_COUNT> &lost,
                                           std::array<std::atomic<double>, settings::LEVELS_COUNT> &lostTime,
                                           double (*clock)())
{
    uint32_t due = 0;
    double now = -1;
    for (int i = 0; i < settings::LEVELS_COUNT; ++i) {
        const double since = lostTime[size_t(i)].load();
        if (!lost[size_t(i)].load() || since < 0)
            continue;
        if (now < 0)
            now = clock();
        // A level lost at 5000 ms still waits at 15000 ms, because 10000 is not above kWaitMs; at
        // 15001 ms its bit is set.
        if (now - since <= kWaitMs)
            continue;
        lostTime[size_t(i)] = -1;
        due |= 1u << i;
    }
    return due;
}

void LostStreamRecovery::Request(uint32_t levels)
{
    if (levels == 0)
        return;
    m_pending.fetch_or(levels);
    {
        MutexLocker hold(m_startLock);
        if (!m_thread) {
            m_thread = std::make_unique<Thread>();
            m_thread->setExecutedFunction(&LostStreamRecovery::Run);
            m_thread->start(this);
        }
    }
    m_wake.release();
}

int LostStreamRecovery::Run(void *self)
{
    auto *me = static_cast<LostStreamRecovery *>(self);
    for (;;) {
        me->m_wake.acquire();
        if (me->m_stop.load())
            return 0;
        // The exchange takes every level ORed in since the last take. Extra releases for a mask
        // already taken wake the loop with 0, which is skipped.
        const uint32_t levels = me->m_pending.exchange(0);
        if (levels)
            me->Process(levels);
    }
}

void LostStreamRecovery::Process(uint32_t levels)
{
    APIModule *api = APIModule::getInstance();
    for (int i = 0; i < settings::LEVELS_COUNT; ++i) {
        if (!(levels & (1u << i)))
            continue;
        if (m_stop.load())
            return;
        // Only the first level that finds no live broadcast makes one; the
        // others see it live.
        if (!api->IsLive()) {
            QString text;
            int error = 0, status = 0;
            const std::unique_ptr<WebBroadcast> created(api->CreateBroadcast(false, text, error, status));
            if (created)
                api->SetCurrentBroadcast(created.get());
        }
        const bool found = api->GetCurrentPoint(QString::fromLatin1(settings::LEVELS_NAMES[i].name)) != nullptr;
        DebugLog("MeasureCommander: lost stream of level %d: %s", i,
                 found ? "asking for a reconnection" : "no entry point, next try in 10 s");
        m_result(i, found);
    }
}
