#pragma once
// One stored setting text and its conversions to and from bool, integers and
// floating point. Every typed read and write of a setting goes through here,
// so all parts of the program agree on how "true", "29970" or "1e-05" read.
// A plain value type; no lock (it holds its own copy of the text).

#include <cstdint>
#include <string>

namespace settings {

class XmlValue
{
public:
    XmlValue() = default;
    XmlValue(const std::string &text) : m_text(text) {}
    XmlValue(const char *text) : m_text(text ? text : "") {}
    explicit XmlValue(bool b) { FromBool(b); }
    XmlValue(int n) { FromInt(n); }
    XmlValue(long n) { FromInt(n); }
    XmlValue(unsigned int n) { FromUInt(n); }

    // The From operations replace the held text.
    void FromBool(bool b);
    void FromInt(int64_t n);
    void FromUInt(uint64_t n);
    // At most six significant digits, as formatted stream output writes a
    // floating-point number by default ("0.5", "1.23457e+06", "1e-05").
    void FromFloat(long double x);

    // The To operations leave the text unchanged. ToBool knows the words
    // 1/TRUE/YES/True/Yes/true/yes and 0/FALSE/NO/False/No/false/no (first
    // word only, case-sensitive); anything else gives def.
    bool ToBool(bool def) const;
    // Leading blanks and a sign are accepted, reading stops at the first
    // character that cannot continue the number; no number, or one outside
    // the 32-bit range, gives def. Decimal only ("0x10" reads as 0).
    int64_t ToInt(int64_t def) const;
    uint64_t ToUInt(uint64_t def) const;
    long double ToFloat(long double def) const;

    const std::string &Text() const { return m_text; }

private:
    std::string m_text;
};

} // namespace settings
