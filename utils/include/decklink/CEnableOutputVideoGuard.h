#pragma once

#include "base/SharedObj.h"
#include "decklink/DeckLink.h"

namespace decklink {

// Video output enabled for the guard's life; see CEnableInputVideoGuard.
class CEnableOutputVideoGuard : private base::CNoCopy
{
public:
    CEnableOutputVideoGuard(IDeckLinkOutput *output, unsigned displayMode, unsigned flags);
    ~CEnableOutputVideoGuard();
    IDeckLinkOutput *Output() const { return m_Output.Get(); }

private:
    base::CSharedComObj<IDeckLinkOutput> m_Output;
};

} // namespace decklink
