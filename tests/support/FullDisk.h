#pragma once
// A folder where writes fail the way they fail on a full disk, for tests of
// writers that must keep the old file: a small tmpfs mounted on the folder
// and filled up (ENOSPC; needs the right to mount, so root), or the
// process's file-size limit lowered to zero with SIGXFSZ ignored (EFBIG;
// works for anyone, but affects every file this process writes meanwhile),
// or a tmpfs mounted read-only (EROFS even for root, who ignores permission
// bits; needs the right to mount).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

enum class DiskFault { FullTmpfs, FileSizeLimit, ReadOnlyTmpfs };

inline const char *DiskFaultName(DiskFault fault)
{
    return fault == DiskFault::FullTmpfs       ? "full tmpfs"
           : fault == DiskFault::ReadOnlyTmpfs ? "read-only tmpfs"
                                               : "file-size limit";
}

class FullDisk
{
public:
    // folder: made when missing; with FullTmpfs a tmpfs of size ("256k",
    // "64m") is mounted on it until the destructor.
    FullDisk(DiskFault fault, const QString &folder, const char *size = "256k") : m_fault(fault), m_folder(folder)
    {
        QDir().mkpath(folder);
        if (fault == DiskFault::FullTmpfs || fault == DiskFault::ReadOnlyTmpfs) {
            const QByteArray options = QByteArray("size=") + size + ",mode=0755";
            const unsigned long flags = MS_NOSUID | MS_NODEV | (fault == DiskFault::ReadOnlyTmpfs ? MS_RDONLY : 0);
            if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", flags, options.constData()) != 0) {
                m_whyNot = QStringLiteral("cannot mount a tmpfs here (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
                return;
            }
            m_mounted = true;
        }
        m_usable = true;
    }
    ~FullDisk()
    {
        Clear();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool Usable() const { return m_usable; }
    QString WhyNot() const { return m_whyNot; }
    const QString &Folder() const { return m_folder; }

    // From now on writes below the folder fail.
    void Fill()
    {
        if (!m_usable || m_full || m_fault == DiskFault::ReadOnlyTmpfs)
            return;
        m_full = true;
        if (m_fault == DiskFault::FullTmpfs) {
            const int fd = ::open(QFile::encodeName(FillerPath()).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            static const char block[4096] = {};
            while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
            }
            if (fd >= 0)
                ::close(fd);
            return;
        }
        ::getrlimit(RLIMIT_FSIZE, &m_oldLimit);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_oldLimit;
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Writes work again.
    void Clear()
    {
        if (!m_full)
            return;
        m_full = false;
        if (m_fault == DiskFault::FullTmpfs) {
            ::unlink(QFile::encodeName(FillerPath()).constData());
            return;
        }
        ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // Entries of the folder other than the filler (to see that no temporary
    // file was left behind).
    QStringList Entries() const
    {
        QStringList names = QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral(".filler"));
        names.sort();
        return names;
    }

private:
    QString FillerPath() const { return m_folder + QStringLiteral("/.filler"); }

    DiskFault m_fault;
    QString m_folder;
    QString m_whyNot;
    bool m_mounted = false;
    bool m_usable = false;
    bool m_full = false;
    rlimit m_oldLimit{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

// Runs body once per kind of fault that can be made here, each on its own
// folder below base (a kind that cannot is skipped with a message).
template <class Body>
void ForEachFullDisk(const QString &base, Body body)
{
    for (DiskFault fault : {DiskFault::FullTmpfs, DiskFault::FileSizeLimit}) {
        SCOPED_TRACE(DiskFaultName(fault));
        FullDisk disk(fault, base + QLatin1Char('/') + QLatin1String(DiskFaultName(fault)));
        if (!disk.Usable()) {
            std::printf("skipped (%s): %s\n", DiskFaultName(fault), qPrintable(disk.WhyNot()));
            continue;
        }
        body(disk);
    }
}
