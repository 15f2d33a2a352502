// Linux form of SystemMemory: the kernel's own counters under /proc.
#include "platform/SystemMemory.h"

#include <QFile>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The "<key>: <number> kB" line of a /proc file; false when absent.
bool FindKiB(const QByteArray &text, const char *key, long long &value)
{
    const QByteArray needle = QByteArray(key) + ':';
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(needle, from);
        if (at < 0)
            return false;
        from = at + 1;
        if (at > 0 && text[at - 1] != '\n')
            continue; // a longer key ending in ours
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        const QByteArray field = text.mid(at + needle.size(), end - at - needle.size()).trimmed();
        const QByteArray number = field.split(' ').value(0);
        bool ok = false;
        const long long v = number.toLongLong(&ok);
        if (!ok || v < 0)
            return false;
        value = v;
        return true;
    }
}

bool ReadWhole(const char *path, QByteArray &text)
{
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // /proc files report size 0; read until the end.
    text = f.readAll();
    return !text.isEmpty();
}

} // namespace

bool ParseProcStatus(const QByteArray &text, ProcessMemory &out)
{
    ProcessMemory m;
    if (!FindKiB(text, "VmRSS", m.residentKiB) || !FindKiB(text, "VmSize", m.virtualKiB))
        return false;
    out = m;
    return true;
}

bool ParseMemInfo(const QByteArray &text, PhysicalMemory &out)
{
    PhysicalMemory m;
    if (!FindKiB(text, "MemTotal", m.totalKiB) || m.totalKiB == 0)
        return false;
    if (!FindKiB(text, "MemAvailable", m.availableKiB))
        return false;
    if (m.availableKiB > m.totalKiB)
        m.availableKiB = m.totalKiB;
    out = m;
    return true;
}

bool ReadProcessMemory(ProcessMemory &out)
{
    QByteArray text;
    return ReadWhole("/proc/self/status", text) && ParseProcStatus(text, out);
}

bool ReadPhysicalMemory(PhysicalMemory &out)
{
    QByteArray text;
    return ReadWhole("/proc/meminfo", text) && ParseMemInfo(text, out);
}

void SetAllocatorForPictures()
{
#ifdef __GLIBC__
    // A fixed bound also stops glibc from moving the trim bound with it.
    mallopt(M_MMAP_THRESHOLD, int(kPictureBlockBytes));
    mallopt(M_ARENA_MAX, 2);
#endif
}

void GiveFreedMemoryBack()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
