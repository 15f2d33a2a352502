// The simulated card as a loadable library, for runs that find the DeckLink
// interface by path (it is never installed in the program's lib folder, so a
// normal run finds no card). Unscripted it offers one card whose inputs show a
// moving pattern and a tone at the mode's rate; tests script it through the
// control entry.
#include "platform/SimulatedDeckLink.h"

namespace {

simdecklink::CSimulator &PluginSimulator()
{
    // Never destroyed: its threads serve the process until exit.
    static simdecklink::CSimulator *sim = [] {
        auto *s = new simdecklink::CSimulator;
        s->SetCards({simdecklink::SCardScript()});
        s->SetFreeRun(true);
        return s;
    }();
    return *sim;
}

} // namespace

extern "C" __attribute__((visibility("default"))) IDeckLinkIterator *QuillonCreateDeckLinkIterator()
{
    return PluginSimulator().CreateIterator();
}

// An up-to-date driver offers the older entries too; they answer alike.
extern "C" __attribute__((visibility("default"))) IDeckLinkIterator *QuillonCreateDeckLinkIterator_v8_0()
{
    return PluginSimulator().CreateIterator();
}

extern "C" __attribute__((visibility("default"))) IDeckLinkIterator *QuillonCreateDeckLinkIterator_v7_6()
{
    return PluginSimulator().CreateIterator();
}

extern "C" __attribute__((visibility("default"))) simdecklink::CSimulator *QuillonSimulatedDeckLinkControl()
{
    return &PluginSimulator();
}
