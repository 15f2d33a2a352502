#pragma once

#include "base/FatalCheck.h"

#include <utility>

namespace base {

// Holds one reference to an object with Retain()/Release(). Built from a raw
// pointer it adopts the reference the pointer carries.
template <class T>
class CSharedObj
{
public:
    explicit CSharedObj(T *p) : m_p(p) { BASE_FATAL_CHECK(m_p != 0); }
    CSharedObj(const CSharedObj &other) : m_p(other.m_p) { m_p->Retain(); }
    CSharedObj &operator=(const CSharedObj &other)
    {
        CSharedObj copy(other);
        std::swap(m_p, copy.m_p);
        return *this;
    }
    ~CSharedObj() { m_p->Release(); }

    T *Get() const { return m_p; }
    T *operator->() const { return m_p; }

private:
    T *m_p; // never null
};

// Holds one counted reference to a DeckLink object (AddRef()/Release()). Never
// empty: either it takes over a reference the caller owns (a query, an
// iterator step, a frame creation) or, with addRef, adds one of its own to a
// pointer the caller keeps.
template <class T>
class CSharedComObj
{
public:
    explicit CSharedComObj(T *p, bool addRef = false) : m_p(p)
    {
        BASE_FATAL_CHECK(p != 0);
        if (addRef)
            m_p->AddRef();
    }
    CSharedComObj(const CSharedComObj &other) : m_p(other.m_p) { m_p->AddRef(); }
    CSharedComObj &operator=(const CSharedComObj &other)
    {
        CSharedComObj copy(other);
        std::swap(m_p, copy.m_p);
        return *this;
    }
    ~CSharedComObj() { m_p->Release(); }

    T *Get() const { return m_p; }
    T *operator->() const { return m_p; }

private:
    T *m_p; // never null
};

} // namespace base
