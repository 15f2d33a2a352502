/*
 * Routes each V4L2 call through one table of function pointers that can be swapped at run time:
 * the default entries forward to libv4l2 and to poll, and V4L2() reads whichever table
 * SetV4L2Calls last stored.
 */
#include "platform/V4L2Calls.h"

#include <atomic>
#include <cstdarg>
#include <libv4l2.h>
#include <poll.h>

namespace {

int SystemOpen(const char *path, int flags) { return v4l2_open(path, flags); }
int SystemClose(int fd) { return v4l2_close(fd); }
int SystemIoctl(int fd, unsigned long request, void *arg) { return v4l2_ioctl(fd, request, arg); }
void *SystemMmap(void *start, size_t length, int prot, int flags, int fd, int64_t offset)
{
    return v4l2_mmap(start, length, prot, flags, fd, offset);
}
int SystemMunmap(void *start, size_t length) { return v4l2_munmap(start, length); }
int SystemPoll(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, timeoutMs);
}

const V4L2Calls g_system = {SystemOpen, SystemClose, SystemIoctl, SystemMmap, SystemMunmap, SystemPoll};
std::atomic<const V4L2Calls *> g_calls{&g_system};

} // namespace

const V4L2Calls &V4L2() { return *g_calls.load(std::memory_order_acquire); }

// This release store pairs with the acquire load in V4L2(), so a thread that sees the new pointer
// also sees the table it points to.
void SetV4L2Calls(const V4L2Calls *calls) { g_calls.store(calls ? calls : &g_system, std::memory_order_release); }
