#pragma once
// A process-wide set of callbacks a node reaches the root through, installed
// by the root at start-up (and by tests) while node threads may read it. A
// reader copies what it calls under the lock and calls it outside, so a
// callback may itself install or read without deadlock.

#include <mutex>
#include <utility>

template <class Access>
class InstalledAccess
{
public:
    void Set(Access access)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_access = std::move(access);
    }

    Access Get() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_access;
    }

    // A copy of one member, without copying the rest.
    template <class Member>
    Member Get(Member Access::*which) const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_access.*which;
    }

private:
    mutable std::mutex m_lock;
    Access m_access; // guarded by m_lock
};
