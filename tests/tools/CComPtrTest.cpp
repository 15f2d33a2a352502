/*
 * Tests CComPtr's reference counting against Counted, whose refs field starts at 1 for the creator
 * and drops on each Release. Each test builds holders by attaching, copying, moving, assigning and
 * receiving through the address. It checks refs after every step, so the expected counts depend on
 * the order of the statements.
 */
#include "tools/CComPtr.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Counts its references; "deleted" when the count reaches 0.
class Counted
{
public:
    unsigned long AddRef() { return ++refs; }
    // Release also counts its calls in releases, so a test can tell one release of the last
    // reference from none.
    unsigned long Release()
    {
        --refs;
        ++releases;
        return refs;
    }
    int refs = 1; // the creator's
    int releases = 0;
};

TEST(CComPtr, EachHolderOwnsOneReference)
{
    Counted obj;
    {
        CComPtr<Counted> a;
        a.Attach(&obj); // takes over the creator's reference
        EXPECT_EQ(1, obj.refs);
        CComPtr<Counted> b = a;
        EXPECT_EQ(2, obj.refs);
        CComPtr<Counted> c(std::move(b));
        EXPECT_EQ(2, obj.refs) << "a move passes the reference on";
        EXPECT_FALSE(b);
        CComPtr<Counted> d(&obj);
        EXPECT_EQ(3, obj.refs) << "holding a plain pointer adds a reference";
        d = c;
        EXPECT_EQ(3, obj.refs) << "assigning releases the old reference and adds the new one";
        // Self-assignment must keep the count as it was: it stays 3 rather than dropping to 2 or
        // rising to 4.
        d = d;
        EXPECT_EQ(3, obj.refs);
        d.Release();
        EXPECT_FALSE(d);
        EXPECT_EQ(2, obj.refs);
    }
    EXPECT_EQ(0, obj.refs) << "every holder released its reference once";
}

TEST(CComPtr, ReceivesThroughItsAddressAndHandsBack)
{
    Counted obj;
    CComPtr<Counted> p;
    *&p = &obj; // as a creating call writes its new reference
    EXPECT_EQ(&obj, p.get());
    EXPECT_EQ(1, obj.refs);
    Counted *raw = p.Detach();
    EXPECT_EQ(&obj, raw);
    EXPECT_FALSE(p);
    EXPECT_EQ(1, obj.refs) << "detaching keeps the reference for the caller";
    p.Attach(raw);
    // Attaching null releases the reference taken over from raw, so refs goes from 1 to 0 with
    // exactly one Release call.
    p.Attach(nullptr);
    EXPECT_EQ(0, obj.refs);
    EXPECT_EQ(1, obj.releases);
}

} // namespace
