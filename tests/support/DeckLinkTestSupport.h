#pragma once

// A fixture with the in-process simulated card answering the DeckLink entry;
// at teardown every object must be released, every stream disabled and every
// callback removed.

#include "platform/SimulatedDeckLink.h"

#include <gtest/gtest.h>

namespace decklinktest {

class SimulatedCardTest : public testing::Test
{
protected:
    SimulatedCardTest() { sim.Install(); }
    void TearDown() override { ExpectCleanCard(); }
    void ExpectCleanCard()
    {
        EXPECT_TRUE(sim.WaitInputIdle());
        EXPECT_EQ(0, sim.LiveObjects()) << "a DeckLink object is still referenced";
        EXPECT_EQ(0, sim.EnabledStreams()) << "a stream is still enabled";
        EXPECT_EQ(0, sim.Callbacks()) << "a callback is still registered";
    }
    // The first card of a fresh iterator; the caller releases it.
    IDeckLink *FirstCard()
    {
        IDeckLinkIterator *it = sim.CreateIterator();
        IDeckLink *card = nullptr;
        EXPECT_EQ(S_OK, it->Next(&card));
        it->Release();
        return card;
    }
    template <class T>
    T *Query(IUnknown *o, const CFUUIDBytes &iid)
    {
        void *p = nullptr;
        EXPECT_EQ(S_OK, o->QueryInterface(iid, &p));
        return static_cast<T *>(p);
    }

    simdecklink::CSimulator sim;
};

} // namespace decklinktest
