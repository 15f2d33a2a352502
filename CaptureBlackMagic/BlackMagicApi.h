#pragma once
// The entry objects of the DeckLink interface and what the driver tells about
// itself. Each function loads nothing on its own: the interface layer finds
// the driver once per run; without it every entry gives an empty holder.
// Any thread; no state of their own.

#include "platform/DeckLinkAPI.h"
#include "tools/CComPtr.h"

#include <string>

// A new card iterator, empty without a driver.
CComPtr<IDeckLinkIterator> GetBlackMagicMainObj();
// The streaming (H.264 recorder) discovery, empty without that interface.
CComPtr<IBMDStreamingDiscovery> GetBlackMagicStreamingDiscoveryObj();
// The installed driver's interface version (0xAABBCC00 for AA.BB.CC), through
// the current entry or else the older ones; 0 without a driver or an answer.
unsigned long long GetBlackMagicApiVersion();
unsigned long long GetBlackMagicApiVersion(CComPtr<IDeckLinkIterator> iterator);
// "9.7.1" for 0x09070100: the three upper bytes in decimal.
std::string GetBlackMagicVersionString(unsigned long long version);
// The card's model name in UTF-8, at most 255 bytes and cut at a character;
// empty when the card does not tell it.
std::string GetBlackMagicDeviceName(IDeckLink *device);
