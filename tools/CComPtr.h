#pragma once
// CComPtr<T>: holds one reference to a reference-counted vendor interface
// (AddRef/Release). Copying adds a reference; destroying, emptying or
// assigning over it releases the one it held. Receiving an interface through
// its address needs an empty holder, and using it needs a set one (both
// programmer errors otherwise). Not locked: one owner at a time.

#include <QtGlobal>

#include <utility>

template <class T>
class CComPtr
{
public:
    CComPtr() = default;
    // Adds a reference to p (the caller keeps its own).
    explicit CComPtr(T *p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CComPtr(const CComPtr &other) : CComPtr(other.m_p) {}
    CComPtr(CComPtr &&other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~CComPtr() { Release(); }

    CComPtr &operator=(const CComPtr &other)
    {
        if (this != &other) {
            CComPtr copy(other);
            std::swap(m_p, copy.m_p);
        }
        return *this;
    }
    CComPtr &operator=(CComPtr &&other) noexcept
    {
        if (this != &other) {
            Release();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }

    // Takes over a reference the caller owned (what a creating call returns).
    void Attach(T *p)
    {
        Release();
        m_p = p;
    }
    // Hands the reference to the caller and empties the holder.
    T *Detach() { return std::exchange(m_p, nullptr); }
    // Releases the reference held, if any.
    void Release()
    {
        if (T *p = std::exchange(m_p, nullptr))
            p->Release();
    }

    // Where a call writes a new reference; the holder must be empty.
    T **operator&()
    {
        Q_ASSERT_X(!m_p, "CComPtr", "receiving into a holder that is set");
        return &m_p;
    }
    T *operator->() const
    {
        Q_ASSERT_X(m_p, "CComPtr", "use of an empty holder");
        return m_p;
    }
    T *get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T *m_p = nullptr;
};
