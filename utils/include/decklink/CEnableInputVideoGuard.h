#pragma once

#include "base/SharedObj.h"
#include "decklink/DeckLink.h"

namespace decklink {

// Video input enabled for the guard's life. Construction is all or nothing;
// destruction disables the stream (a failure, a card pulled out, is logged)
// and releases the guard's own reference to the input.
class CEnableInputVideoGuard : private base::CNoCopy
{
public:
    CEnableInputVideoGuard(IDeckLinkInput *input, unsigned displayMode, unsigned pixelFormat, unsigned flags);
    ~CEnableInputVideoGuard();
    IDeckLinkInput *Input() const { return m_Input.Get(); }

private:
    base::CSharedComObj<IDeckLinkInput> m_Input;
};

} // namespace decklink
