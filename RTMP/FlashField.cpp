/*
 * Encodes and decodes AMF0 values over an RtmpIoStream. Reading starts at
 * field_read_type_and_data, which reads a marker, builds the matching value and calls its
 * read_value; objects and arrays call back into it for each element, and a thread-local counter
 * caps how deep that goes. Writing goes through write: the marker from write_header, then the body
 * from write_value. Named fields and value lists override write_header to write nothing. Objects
 * and ECMA arrays share read_properties, which stops at the 00 00 09 end marker or at the end of
 * the used bytes.
 */
#include "RTMP/FlashField.h"

#include "RTMP/RtmpIoStream.h"

namespace {

// Nesting depth of the containers being read on this thread.
thread_local int t_readDepth = 0;

// Raises the depth for as long as one read_value runs and lowers it on every return path. Nested
// reads therefore see their parents' depth.
struct DepthGuard {
    DepthGuard() { ++t_readDepth; }
    ~DepthGuard() { --t_readDepth; }
};

bool IsContainer(int marker)
{
    return marker == FlashField::kObject || marker == FlashField::kEcmaArray || marker == FlashField::kStrictArray;
}

// A 16-bit length and the bytes: the form of strings and property names.
int WriteShortString(RtmpIoStream *stream, const std::string &s)
{
    // The fit check runs before the length check, so an over-long string that also does not fit
    // gives -1, not -2. The 2 is the length word, and a string that would exactly fill the stream
    // is refused too: Pos 10, Size 20, 8 bytes gives 10+8+2=20, which returns -1.
    const long long n = static_cast<long long>(s.size());
    if (stream->Pos() + n + 2 >= stream->Size())
        return -1;
    if (n > 65535)
        return -2;
    int r = stream->WriteFlashWord(static_cast<int>(n));
    // An empty string writes only its zero length word.
    if (r == 0 && n > 0)
        r = stream->WriteBuffer(s.data(), static_cast<int>(n));
    return r;
}

}  // namespace

int FlashField::write(RtmpIoStream *stream)
{
    // The body is written only when the marker byte went out.
    const int r = write_header(stream);
    return r != 0 ? r : write_value(stream);
}

int FlashField::write_header(RtmpIoStream *stream)
{
    return stream->WriteByte(static_cast<unsigned char>(m_type));
}

FlashField *FlashField::field_read_type_and_data(RtmpIoStream *stream)
{
    const int marker = static_cast<int>(stream->ReadByte());
    if (stream->Error())
        return nullptr;
    FlashField *value = nullptr;
    switch (marker) {
    case kNumber: value = new FlashFieldNumber; break;
    case kBoolean: value = new FlashFieldBoolean; break;
    case kString: value = new FlashFieldString; break;
    case kObject: value = new FlashFieldArrayNamedField; break;
    case kNull: value = new FlashFieldNull; break;
    case kEcmaArray: value = new FlashFieldECMAarray; break;
    case kStrictArray: value = new FlashStrictArrayField; break;
    // An unknown marker returns before anything is allocated.
    default: return nullptr;
    }
    // The guard below counts every value being read, but the limit is applied only to the three
    // container markers. With 64 values already open, a nested object is refused.
    if (IsContainer(marker) && t_readDepth >= kMaxDepth) {
        delete value;
        return nullptr;
    }
    DepthGuard guard;
    // A value that fails part-way is dropped: reading on from inside it
    // would take its remaining bytes for the following values.
    if (value->read_value(stream) != 0) {
        delete value;
        return nullptr;
    }
    return value;
}

int FlashField::miss_value(RtmpIoStream *stream, int n)
{
    // Read errors are ignored here; the caller's later checks see them through the stream.
    for (int i = 0; i < n; ++i)
        stream->ReadByte();
    return 0;
}

// ---- scalars ----

int FlashFieldNumber::read_value(RtmpIoStream *stream)
{
    m_value = stream->ReadFlashDouble();
    return stream->Error();
}

int FlashFieldNumber::write_value(RtmpIoStream *stream)
{
    return stream->WriteFlashDouble(m_value);
}

int FlashFieldBoolean::read_value(RtmpIoStream *stream)
{
    // Never reports a failed read; a short stream just yields whatever ReadByte returned.
    m_value = stream->ReadByte() != 0;
    return 0;
}

int FlashFieldBoolean::write_value(RtmpIoStream *stream)
{
    stream->WriteByte(m_value ? 1 : 0);
    return 0;
}

int FlashFieldString::read_value(RtmpIoStream *stream)
{
    const int n = static_cast<int>(stream->ReadFlashWord());
    m_value.clear();
    if (n == 0)
        return stream->Error() ? -1 : 0;
    // The length is checked against the bytes left before resizing, so a bogus length cannot force
    // a large allocation.
    if (stream->Availible() < n)
        return -1;
    m_value.resize(n);
    if (stream->ReadCheckedBuffer(m_value.data(), n) != 0) {
        m_value.clear();
        return -1;
    }
    return 0;
}

int FlashFieldString::write_value(RtmpIoStream *stream)
{
    return WriteShortString(stream, m_value);
}

// ---- named field and object ----

int FlashFieldNamedField::read_value(RtmpIoStream *stream)
{
    // The name has no marker, so the string's own read_value is used directly.
    const int r = m_name.read_value(stream);
    if (r != 0)
        return r;
    // Drops any earlier value so that reading into the same field again does not leak it.
    delete m_value;
    m_value = field_read_type_and_data(stream);
    return m_value ? 0 : -1;
}

int FlashFieldNamedField::write_value(RtmpIoStream *stream)
{
    const int r = WriteShortString(stream, m_name.m_value);
    if (r != 0)
        return r;
    return m_value ? m_value->write(stream) : -1;
}

int FlashFieldArrayNamedField::read_properties(RtmpIoStream *stream)
{
    static const unsigned char kEnd[3] = {0x00, 0x00, 0x09};
    // Running out of used bytes without the end marker also ends the object, with success.
    while (stream->Pos() < stream->Used()) {
        // The end marker may be split by a chunk separator like any other
        // bytes, so it is looked for through the separator logic.
        if (stream->NextBytesAre(kEnd, 3)) {
            miss_value(stream, 3);
            return 0;
        }
        auto *field = new FlashFieldNamedField;
        const int r = field->read_value(stream);
        // Properties read before the failure stay in m_fields and are freed by clear.
        if (r != 0) {
            delete field;
            return r;
        }
        m_fields.push_back(field);
    }
    return 0;
}

int FlashFieldArrayNamedField::read_value(RtmpIoStream *stream)
{
    return read_properties(stream);
}

int FlashFieldArrayNamedField::write_value(RtmpIoStream *stream)
{
    for (FlashFieldNamedField *f : m_fields) {
        const int r = f->write(stream);
        if (r != 0)
            return r;
    }
    // All three bytes are attempted even if one fails; any failure makes the result nonzero.
    return stream->WriteByte(0x00) | stream->WriteByte(0x00) | stream->WriteByte(0x09);
}

void FlashFieldArrayNamedField::add_number_field(std::string name, double value)
{
    m_fields.push_back(new FlashFieldNamedField(std::move(name), new FlashFieldNumber(value)));
}

void FlashFieldArrayNamedField::add_sting_field(std::string name, std::string value)
{
    m_fields.push_back(new FlashFieldNamedField(std::move(name), new FlashFieldString(std::move(value))));
}

int FlashFieldArrayNamedField::clear()
{
    const int n = static_cast<int>(m_fields.size());
    for (FlashFieldNamedField *f : m_fields)
        delete f;
    m_fields.clear();
    return n;
}

// The count is part of the array: read whenever its four bytes are there
// (also as the body's last bytes), and a marker without it is refused.
int FlashFieldECMAarray::read_value(RtmpIoStream *stream)
{
    // The count is kept but unused; the loop in read_properties ends the array.
    m_count = stream->ReadFlashInt4();
    if (stream->Error())
        return -1;
    return read_properties(stream);
}

int FlashFieldECMAarray::write_value(RtmpIoStream *stream)
{
    // Writes the current number of properties, not m_count.
    const int r = stream->WriteFlashInt4(static_cast<int>(m_fields.size()));
    return r != 0 ? r : FlashFieldArrayNamedField::write_value(stream);
}

// ---- value lists ----

int FlashFieldArrayField::read_value(RtmpIoStream *stream)
{
    // A message body has no count or end marker: values are read until the used bytes run out.
    while (stream->Pos() < stream->Used()) {
        FlashField *v = field_read_type_and_data(stream);
        if (!v)
            return -1;
        m_values.push_back(v);
    }
    return 0;
}

int FlashFieldArrayField::write_value(RtmpIoStream *stream)
{
    for (FlashField *v : m_values) {
        const int r = v->write(stream);
        if (r != 0)
            return r;
    }
    return 0;
}

int FlashFieldArrayField::clear()
{
    const int n = static_cast<int>(m_values.size());
    for (FlashField *v : m_values)
        delete v;
    m_values.clear();
    return n;
}

int FlashStrictArrayField::read_value(RtmpIoStream *stream)
{
    m_count = stream->ReadFlashInt4();
    if (stream->Error())
        return -1;
    // Exactly m_count elements are read. A count larger than the data fails at the position check,
    // and a zero or negative count reads nothing.
    for (int i = 0; i < m_count; ++i) {
        if (stream->Pos() >= stream->Used())
            return -1;
        FlashField *v = field_read_type_and_data(stream);
        if (!v)
            return -1;
        m_values.push_back(v);
    }
    return 0;
}

int FlashStrictArrayField::write_value(RtmpIoStream *stream)
{
    // The count written is the list's actual size, not m_count.
    const int r = stream->WriteFlashInt4(static_cast<int>(m_values.size()));
    return r != 0 ? r : FlashFieldArrayField::write_value(stream);
}
