#pragma once
// The web side of bringing lost streams back, for the measure node: which
// profiles are due for a reconnection request, and a worker thread that
// makes sure the service has a live broadcast and looks up each due
// profile's entry point, so that no web call runs on a media thread or
// under the measure node's statistics lock.
//
// Thread: Request() on any thread (the media threads); the lookups and the
// result callback on the worker, started at the first request and stopped
// (waited for, at most one web call) by the destructor.
// Locks: m_startLock only around starting the worker; the pending levels
// are one atomic word.

#include "Control/Sync.h"
#include "settings/HarvolySettings.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class Thread;

class LostStreamRecovery
{
public:
    // Called on the worker for each requested level: found tells whether
    // the service names an entry point for it.
    using Result = std::function<void(int level, bool found)>;

    explicit LostStreamRecovery(Result result);
    ~LostStreamRecovery();
    LostStreamRecovery(const LostStreamRecovery &) = delete;
    LostStreamRecovery &operator=(const LostStreamRecovery &) = delete;

    // Queues the levels of the bit mask (bit i: level i); never waits.
    void Request(uint32_t levels);

    // The levels lost for more than 10 s whose loss is still waiting: each
    // gets lost time -1 (request out). The clock is read once, and only
    // when a level is waiting.
    static constexpr double kWaitMs = 10000;
    static uint32_t TakeDueLevels(const std::array<std::atomic<bool>, settings::LEVELS_COUNT> &lost,
                                  std::array<std::atomic<double>, settings::LEVELS_COUNT> &lostTime,
                                  double (*clock)());

private:
    static int Run(void *self);
    void Process(uint32_t levels);

    Result m_result;
    Mutex m_startLock;
    std::unique_ptr<Thread> m_thread; // guarded by m_startLock
    Semaphore m_wake;
    std::atomic<uint32_t> m_pending{0};
    std::atomic<bool> m_stop{false};
};
