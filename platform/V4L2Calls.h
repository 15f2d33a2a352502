#pragma once
// Every V4L2 system call of the program goes through this one table, so that
// tests can put a user-space fake camera behind it. The default entries are
// libv4l2's (which also converts formats the camera does not deliver itself).
// The table is swapped only while no device is open; any thread may read it.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

struct V4L2Calls
{
    int (*open)(const char *path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void *arg);
    void *(*mmap)(void *start, size_t length, int prot, int flags, int fd, int64_t offset);
    int (*munmap)(void *start, size_t length);
    int (*poll)(int fd, short events, int timeoutMs); // > 0 ready, 0 timed out, < 0 error
};

// The table in use.
const V4L2Calls &V4L2();
// Installs another table (tests); null puts libv4l2's back.
void SetV4L2Calls(const V4L2Calls *calls);
