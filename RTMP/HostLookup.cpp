/*
 * Resolves a host and port to stream-socket addresses within a deadline, and waits on one
 * descriptor in a way that a wake-up descriptor can end early. A numeric host is answered at once.
 * A name is looked up on a detached thread that shares a Lookup with the caller: it stores its
 * result, sets done, then writes a byte to the pipe that the caller waits on through Await. Either
 * side may drop its shared pointer first, and the Lookup's destructor frees the addresses and
 * closes the pipe.
 */
#include "RTMP/HostLookup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace rtmpnet {

Outcome Await(int fd, short events, const QDeadlineTimer &deadline, int wake)
{
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        const qint64 left = deadline.remainingTime();
        // A negative remainingTime means the deadline never expires, so poll waits without limit.
        // Otherwise the wait is capped at 2^30 ms to fit an int, and each EINTR retry recomputes
        // it.
        const int n = ::poll(p, wake >= 0 ? 2 : 1, left < 0 ? -1 : int(std::min<qint64>(left, 1 << 30)));
        // If both descriptors are ready, Woken is returned rather than Ok.
        if (n > 0 && wake >= 0 && p[1].revents)
            return Outcome::Woken;
        if (n > 0)
            return Outcome::Ok;
        if (n == 0)
            return Outcome::TimedOut;
        if (errno != EINTR)
            return Outcome::Failed;
    }
}

Lookup::~Lookup()
{
    if (found)
        ::freeaddrinfo(found);
    for (int fd : pipe)
        if (fd >= 0)
            ::close(fd);
}

std::shared_ptr<Lookup> Resolve(const QString &host, unsigned port, int family, const QDeadlineTimer &deadline,
                                int wake, Outcome &outcome, QString &why)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    const std::string name = host.toStdString();
    const std::string service = std::to_string(port);
    auto lookup = std::make_shared<Lookup>();
    outcome = Outcome::Failed;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    lookup->code = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &lookup->found);
    // EAI_NONAME from the numeric-only attempt sends the host to the threaded name lookup. Any
    // other failure is final.
    if (lookup->code != EAI_NONAME) {
        if (lookup->code == 0) {
            outcome = Outcome::Ok;
            return lookup;
        }
        why = QString::fromLocal8Bit(::gai_strerror(lookup->code));
        return nullptr;
    }
    if (::pipe2(lookup->pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    hints.ai_flags = AI_NUMERICSERV;
    try {
        // The captured shared pointer keeps the Lookup alive after the caller returns on a timeout
        // or wake.
        std::thread([lookup, name, service, hints] {
            addrinfo *found = nullptr;
            const int code = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
            lookup->found = found;
            lookup->code = code;
            lookup->done.store(true, std::memory_order_release);
            const char one = 1;
            if (::write(lookup->pipe[1], &one, 1) < 0) {
                // The caller left: nobody reads it.
            }
        }).detach();
    } catch (const std::system_error &e) {
        why = QString::fromLocal8Bit(e.what());
        return nullptr;
    }
    outcome = Await(lookup->pipe[0], POLLIN, deadline, wake);
    if (outcome != Outcome::Ok) {
        why = outcome == Outcome::Failed ? QString::fromLocal8Bit(std::strerror(errno)) : QString();
        return nullptr;
    }
    if (!lookup->done.load(std::memory_order_acquire)) {
        outcome = Outcome::Failed;
        why = QStringLiteral("host lookup ended without an answer");
        return nullptr;
    }
    if (lookup->code != 0) {
        outcome = Outcome::Failed;
        why = QString::fromLocal8Bit(::gai_strerror(lookup->code));
        return nullptr;
    }
    return lookup;
}

} // namespace rtmpnet
