#pragma once
// A one-line record "Name:item=value:item=value" that can be stored as the
// text of an XML element or attribute without further escaping. Values are
// written with bytes outside 0x21-0x7E and the characters " # % & ' : < = >
// and backslash as %xx (lower-case hex); names and item names are escaped
// the same way (device names hold ':' and '='), and read back leniently so
// chunks written with raw names still load. Used by the capture device
// layer to keep device configurations. Plain functions, no state, no lock.

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>

class CXmlChunkBadFormat : public std::runtime_error
{
public:
    CXmlChunkBadFormat() : std::runtime_error("bad format of XML-friendly serialization chunk") {}
};

// chunk becomes exactly the escaped name.
void InitSerializeToXmlChunk(std::string &chunk, const std::string &name);
// Appends ":", the escaped name, "=" and the escaped value.
void SerializeItemToXmlChunk(std::string &chunk, const std::string &name, const std::string &value);
// Sets name and assigns every item to items (the map is not cleared; a later
// item of the same name wins). Throws CXmlChunkBadFormat for an item without
// "=" or a bad escape; items read before the fault stay in the map.
void UnserializeItemsFromXmlChunk(const char *data, size_t length, std::string &name,
                                  std::map<std::string, std::string> &items);
std::string UnescapeXmlChunkValue(const char *begin, const char *end);
