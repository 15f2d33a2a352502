#pragma once
// Decodes the reporter's stored configuration texts. It stops at the end, at
// the first "=" or at the first character outside the standard alphabet, and
// reports no error: such input only ends the output early (unlike
// QByteArray::fromBase64, which skips what it does not know).

#include <string>

std::string base64_decode(const std::string &text);
