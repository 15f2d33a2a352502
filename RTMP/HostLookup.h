#pragma once
// Waits that a transport's wake-up can end, shared by the TCP transport and
// the HTTP tunnel: one descriptor's readiness, and a host name's lookup.
//
// Thread: the caller's. A name is looked up on a short-lived helper thread,
// because the system's lookup can be neither bounded nor interrupted: the
// caller stops waiting at its deadline or its wake-up and leaves the helper
// behind; whichever of the two ends last frees the result. No lock: the
// helper publishes its result through an atomic flag and a pipe.

#include <QDeadlineTimer>
#include <QString>

#include <atomic>
#include <memory>
#include <netdb.h>

namespace rtmpnet {

// Woken: the wake-up descriptor became readable (the transport's Abort()).
// TooLarge is the tunnel's: an answer past what it may hold.
enum class Outcome { Ok, Failed, TimedOut, TooLarge, Woken };

// Waits until fd is ready for events, the deadline passes or wake (-1 for
// none) becomes readable. Failed leaves errno set.
Outcome Await(int fd, short events, const QDeadlineTimer &deadline, int wake);

// One lookup's result, shared by the caller and the helper thread.
struct Lookup {
    int pipe[2] = {-1, -1};         // the helper writes one byte when done
    std::atomic<bool> done{false};  // release: found and code are written
    addrinfo *found = nullptr;
    int code = EAI_SYSTEM;

    Lookup() = default;
    Lookup(const Lookup &) = delete;
    Lookup &operator=(const Lookup &) = delete;
    ~Lookup();
};

// The addresses of host:port (family AF_INET or AF_UNSPEC, stream sockets)
// within the deadline: a numeric host at once, a name on the helper thread.
// Null with outcome and why set on failure (why is empty when timed out or
// woken).
std::shared_ptr<Lookup> Resolve(const QString &host, unsigned port, int family, const QDeadlineTimer &deadline,
                                int wake, Outcome &outcome, QString &why);

} // namespace rtmpnet
