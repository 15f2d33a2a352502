#pragma once
// A name server that never answers, for tests of bounded host lookups. The
// test program runs itself again in a private mount namespace (and, when
// asked, a private network namespace with loopback up) whose
// /etc/resolv.conf names kDeadResolver, where the copy binds a socket that
// takes every query and answers none. Nothing leaves loopback, and the
// machine's own resolver settings are never touched.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace deadresolver {

inline constexpr char kDeadResolver[] = "127.0.0.53";
inline constexpr char kInsideVariable[] = "QUILLON_DEAD_RESOLVER";

// Whether this copy is the one inside the namespaces.
inline bool Inside()
{
    return qEnvironmentVariable(kInsideVariable) == QLatin1String("1");
}

// Outside: runs the named test in a copy inside the namespaces and fails
// as it fails; skips where the namespaces cannot be made.
inline void RunInside(const char *test, bool newNetwork)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile conf(dir.filePath(QStringLiteral("resolv.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // One server, asked once, for far longer than any bound a test checks.
    conf.write(QByteArray("nameserver ") + kDeadResolver + "\noptions timeout:30 attempts:1\n");
    conf.close();
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInsideVariable), QStringLiteral("1"));
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private")};
    if (newNetwork)
        args.prepend(QStringLiteral("-n"));
    args << QStringLiteral("sh") << QStringLiteral("-c")
         << QStringLiteral("%1mount --bind \"$1\" /etc/resolv.conf || exit 77; exec \"$2\" --gtest_filter=\"$3\"")
                .arg(newNetwork ? QStringLiteral("ip link set lo up && ") : QString())
         << QStringLiteral("sh") << conf.fileName() << QCoreApplication::applicationFilePath() << QString::fromLatin1(test);
    inner.start(QStringLiteral("unshare"), args);
    ASSERT_TRUE(inner.waitForFinished(240000)) << "the copy inside did not end";
    const QByteArray out = inner.readAll();
    if (inner.exitCode() == 77 || out.contains("unshare failed"))
        GTEST_SKIP() << "no private namespaces here: " << out.constData();
    EXPECT_EQ(inner.exitCode(), 0) << out.constData();
}

// Inside: the socket at the resolver's address (close it when done); -1
// with a failure added when the namespace is not as it should be.
inline int Bind()
{
    QFile conf(QStringLiteral("/etc/resolv.conf"));
    if (!conf.open(QIODevice::ReadOnly) || !conf.readAll().contains(kDeadResolver)) {
        ADD_FAILURE() << "not the namespace's resolver";
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    if (fd < 0 || inet_pton(AF_INET, kDeadResolver, &at.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0) {
        ADD_FAILURE() << "cannot take the resolver's address";
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace deadresolver
