#pragma once

namespace base {

// Base of every class that owns a lock, a thread or a device reference and so
// must never be copied or assigned.
class CNoCopy
{
protected:
    CNoCopy() = default;
    ~CNoCopy() = default;

public:
    CNoCopy(const CNoCopy &) = delete;
    CNoCopy &operator=(const CNoCopy &) = delete;
};

} // namespace base
