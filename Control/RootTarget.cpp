/*
 * Global registry through which framework code reaches the root: atomic pointers to the root and
 * to its screen lock, plus a poster and an error-code reader kept as std::function under one
 * recursive PosterLock. Readers copy the function under the lock and call it after the lock is
 * released, so no call runs with PosterLock held.
 */
#include "Control/RootTarget.h"

#include "Control/Command.h"
#include "Control/CommandTarget.h"
#include "Control/DebugLog.h"
#include "Control/Sync.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<CommandTarget *> g_root{nullptr};
std::atomic<Mutex *> g_screenLock{nullptr};

Mutex &PosterLock()
{
    static Mutex lock;
    return lock;
}

std::function<void(Command *)> &Poster() // guarded by PosterLock()
{
    static std::function<void(Command *)> post;
    return post;
}

std::function<int()> &ErrorCodeReader() // guarded by PosterLock()
{
    static std::function<int()> read;
    return read;
}

} // namespace

void SetRootCommandTarget(CommandTarget *root)
{
    g_root.store(root);
}

CommandTarget *RootCommandTarget()
{
    return g_root.load();
}

void ExecuteThroughRoot(Command *cmd)
{
    if (CommandTarget *root = g_root.load()) {
        root->execCommand(cmd);
        return;
    }
    DebugLog("ExecuteThroughRoot: no root node for %s", cmd ? cmd->typeStr() : "(null)");
}

void SetPostCommandFunction(std::function<void(Command *)> post)
{
    MutexLocker locker(PosterLock());
    Poster() = std::move(post);
}

void PostCommandToMainThread(Command *cmd)
{
    std::function<void(Command *)> post;
    {
        MutexLocker locker(PosterLock());
        post = Poster();
    }
    // The copy lets the poster run outside PosterLock; with none registered the command is deleted
    // here, since ownership has already passed to this function.
    if (post) {
        post(cmd);
        return;
    }
    DebugLog("PostCommandToMainThread: nobody posts %s; dropped", cmd ? cmd->typeStr() : "(null)");
    delete cmd;
}

bool WaitForMainThreadAnswer(Event &answered, int ms)
{
    constexpr int kSliceMs = 50;
    // Waits in slices of at most 50 ms and checks for a poster between them: for ms 120 the slices
    // are 50, 50 and 20, then one last Wait(0). For ms 0 or less only that Wait(0) runs.
    for (int waited = 0; waited < ms; waited += kSliceMs) {
        {
            MutexLocker locker(PosterLock());
            if (!Poster())
                return answered.Wait(0);
        }
        if (answered.Wait(std::min(kSliceMs, ms - waited)))
            return true;
    }
    return answered.Wait(0);
}

void SetBroadcastErrorCodeFunction(std::function<int()> read)
{
    MutexLocker locker(PosterLock());
    ErrorCodeReader() = std::move(read);
}

int RootBroadcastErrorCode()
{
    std::function<int()> read;
    {
        MutexLocker locker(PosterLock());
        read = ErrorCodeReader();
    }
    return read ? read() : 0;
}

void SetRootScreenLock(Mutex *lock)
{
    g_screenLock.store(lock);
}

Mutex *RootScreenLock()
{
    return g_screenLock.load();
}
