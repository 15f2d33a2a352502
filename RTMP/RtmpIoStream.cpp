/*
 * Holds one byte buffer for composing and parsing RTMP data, with a shared read/write position
 * m_pos, a fill mark m_used and a capacity m_size. Values go in and out big-endian; in check-byte
 * mode, begun by StartCheckByte, a separator byte goes in after every m_checkByteMax bytes and
 * reading skips the chunk header found there, so callers handle one continuous body. Write
 * failures set m_error and return 1; short reads set m_error and leave the position where it was.
 * Reserve grows the buffer, clear_old_buf compacts it, and a small keyed table keeps the last
 * header per key.
 */
#include "RTMP/RtmpIoStream.h"

#include "Control/DebugLog.h"

#include <algorithm>
#include <cstring>

RtmpIoStream::RtmpIoStream() = default;

RtmpIoStream::~RtmpIoStream()
{
    delete[] m_buffer;
}

void RtmpIoStream::Initialize(int n)
{
    delete[] m_buffer;
    m_buffer = n > 0 ? new unsigned char[n] : nullptr;
    m_size = n > 0 ? n : 0;
    m_pos = 0;
}

void RtmpIoStream::StartCheckByte()
{
    m_checkFlag = true;
    // With both counters at zero and a chunk size of 128, the first separator comes before the
    // 129th byte.
    m_checkCount = 0;
    m_checkedBytes = 0;
}

// ---- writing ----

// Every written byte passes here: in check-byte mode a separator goes in
// front of the byte that starts a new chunk, never after the last one.
int RtmpIoStream::PutChecked(unsigned char b)
{
    // A separator is only added when a further byte arrives, so a 128-byte body at chunk size 128
    // ends without one.
    if (m_checkFlag && m_checkCount >= m_checkByteMax) {
        ++m_checkedBytes;
        m_checkCount = 0;
        if (m_pos >= m_size) {
            m_error = 1;
            return 1;
        }
        m_buffer[m_pos++] = m_checkByteCode;
    }
    if (m_pos >= m_size) {
        m_error = 1;
        return 1;
    }
    m_buffer[m_pos++] = b;
    if (m_checkFlag)
        ++m_checkCount;
    return 0;
}

// k bytes of one value: stored at once when no separator falls among them,
// else byte by byte.
int RtmpIoStream::PutRun(const unsigned char *b, int k)
{
    // The run is copied at once only if it fits both the current chunk and the buffer; with 127 of
    // 128 chunk bytes used, a 4-byte value goes as 1 byte, separator, 3 bytes.
    if ((!m_checkFlag || m_checkCount + k <= m_checkByteMax) && m_pos + k <= m_size) {
        std::memcpy(m_buffer + m_pos, b, k);
        m_pos += k;
        if (m_checkFlag)
            m_checkCount += k;
        return 0;
    }
    int r = 0;
    for (int i = 0; i < k; ++i)
        r |= PutChecked(b[i]);
    return r;
}

int RtmpIoStream::WriteByte(unsigned char b)
{
    if (m_pos >= m_size) {
        m_error = 1;
        return 1;
    }
    return PutChecked(b);
}

int RtmpIoStream::WriteFlashWord(int v)
{
    if (m_pos + 1 >= m_size) {
        m_error = 1;
        return 1;
    }
    // High byte first: 0x1234 is stored as 12 34.
    const unsigned char b[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return PutRun(b, 2);
}

int RtmpIoStream::WriteFlashInt3(int v)
{
    if (m_pos + 2 >= m_size) {
        m_error = 1;
        return 1;
    }
    // Bits above the low 24 are dropped; 0x123456 is stored as 12 34 56.
    const unsigned char b[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v)};
    PutRun(b, 3);
    return 0;
}

int RtmpIoStream::WriteFlashInt4(int v)
{
    if (m_pos + 3 >= m_size) {
        m_error = 1;
        return 1;
    }
    const uint32_t u = static_cast<uint32_t>(v);
    const unsigned char b[4] = {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
                                static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
    PutRun(b, 4);
    return 0;
}

int RtmpIoStream::WriteFlashDouble(double v)
{
    if (m_pos + 7 >= m_size) {
        m_error = 1;
        return 1;
    }
    uint64_t bits;
    // The IEEE-754 bits are stored high byte first, so 1.0 becomes 3F F0 and six zero bytes.
    std::memcpy(&bits, &v, sizeof bits);
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    PutRun(b, 8);
    return 0;
}

// Copies whole chunk pieces at a time: the media path composes 100 kB bodies
// through here, so it must run near memcpy speed.
int RtmpIoStream::WriteBuffer(const void *src, int n)
{
    const unsigned char *p = static_cast<const unsigned char *>(src);
    if (!m_checkFlag) {
        if (n < 0 || m_pos + n > m_size) {
            m_error = 1;
            return 1;
        }
        if (n > 0)
            std::memcpy(m_buffer + m_pos, p, n);
        m_pos += n;
        return 0;
    }
    if (n <= 0)
        return 0;
    // The first piece fills what is left of the current chunk; if that chunk is already full it is
    // 0 and a separator comes first.
    int piece = std::max(0, std::min(n, m_checkByteMax - m_checkCount));
    for (;;) {
        // Every step asks for room for its piece plus one separator, the last piece included.
        if (m_pos + piece + 1 > m_size) {
            m_error = 1;
            return 1;
        }
        std::memcpy(m_buffer + m_pos, p, piece);
        m_pos += piece;
        m_checkCount += piece;
        p += piece;
        n -= piece;
        if (n == 0)
            return 0;
        ++m_checkedBytes;
        m_checkCount = 0;
        m_buffer[m_pos++] = m_checkByteCode;
        // Later pieces are whole chunks: at chunk size 128 with 100 bytes in the chunk, n of 300
        // gives pieces 28, 128, 128 and 16 with three separators.
        piece = std::max(0, std::min(n, m_checkByteMax));
        if (piece == 0) {
            // A chunk size below 1 can never carry a body byte.
            m_error = 1;
            return 1;
        }
    }
}

// ---- reading ----

// Every read byte passes here. In check-byte mode the separator in front of
// a new chunk is skipped whatever its value; a continuation header of chunk
// streams 64 and above is two or three bytes long and skipped whole. Reads
// nothing past used. False (nothing moved) when the bytes are not there.
bool RtmpIoStream::GetChecked(unsigned char &out)
{
    const int limit = ReadLimit();
    if (m_checkFlag && m_checkCount >= m_checkByteMax) {
        if (m_pos >= limit)
            return false;
        const unsigned char sep = m_buffer[m_pos];
        // The low six bits of a basic header set its length: 0 means two bytes, 1 means three,
        // anything else one, so 0xC3 is one byte.
        const int width = (sep & 0x3F) == 0 ? 2 : ((sep & 0x3F) == 1 ? 3 : 1);
        // Needs the body byte after the header as well; if it is missing, nothing moves.
        if (m_pos + width >= limit)
            return false;
        ++m_checkedBytes;
        // Kept so that later writes in check-byte mode repeat the same header byte.
        m_checkByteCode = sep;
        m_pos += width;
        out = m_buffer[m_pos++];
        m_checkCount = 1;
        return true;
    }
    if (m_pos < 0 || m_pos >= limit)
        return false;
    out = m_buffer[m_pos++];
    if (m_checkFlag)
        ++m_checkCount;
    return true;
}

void RtmpIoStream::RestoreRead(const ReadState &s)
{
    m_pos = s.pos;
    m_checkCount = s.count;
    m_checkedBytes = s.checked;
    m_checkByteCode = s.code;
}

// n bytes through the separator logic, all or nothing; a failure sets the
// error flag and leaves the position where it was.
bool RtmpIoStream::ReadBytes(unsigned char *out, int n)
{
    const ReadState saved = SaveRead();
    for (int i = 0; i < n; ++i) {
        if (!GetChecked(out[i])) {
            RestoreRead(saved);
            m_error = 1;
            return false;
        }
    }
    return true;
}

unsigned RtmpIoStream::ReadByte()
{
    unsigned char b[1];
    return ReadBytes(b, 1) ? b[0] : 0;
}

unsigned RtmpIoStream::ReadFlashWord()
{
    unsigned char b[2];
    return ReadBytes(b, 2) ? (unsigned(b[0]) << 8) | b[1] : 0;
}

unsigned RtmpIoStream::ReadFlashInt3()
{
    unsigned char b[3];
    return ReadBytes(b, 3) ? (unsigned(b[0]) << 16) | (unsigned(b[1]) << 8) | b[2] : 0;
}

int RtmpIoStream::ReadFlashInt4()
{
    unsigned char b[4];
    if (!ReadBytes(b, 4))
        return 0;
    // Assembled unsigned and then taken as int, so FF FF FF FF reads as -1.
    return static_cast<int>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]);
}

double RtmpIoStream::ReadFlashDouble()
{
    unsigned char b[8];
    if (!ReadBytes(b, 8))
        return 1.0;
    uint64_t bits = 0;
    for (unsigned char c : b)
        bits = (bits << 8) | c;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

int RtmpIoStream::ReadBuffer(void *dst, int n)
{
    // A raw copy that ignores check-byte mode; the n bytes must lie inside the buffer and below
    // m_used.
    if (n < 0 || m_pos < 0 || m_pos + n > m_size || m_pos + n > m_used) {
        m_error = 1;
        return 1;
    }
    if (n > 0)
        std::memcpy(dst, m_buffer + m_pos, n);
    m_pos += n;
    return 0;
}

int RtmpIoStream::ReadCheckedBuffer(void *dst, int n)
{
    if (!m_checkFlag)
        return ReadBuffer(dst, n);
    unsigned char *out = static_cast<unsigned char *>(dst);
    const ReadState saved = SaveRead();
    const int limit = ReadLimit();
    while (n > 0) {
        // A full chunk, or a chunk size below 1, sends the next byte through GetChecked so the
        // header in front of it is skipped.
        if (m_checkCount >= m_checkByteMax || m_checkByteMax < 1) {
            // One byte through the separator logic starts the next chunk.
            if (!GetChecked(*out)) {
                RestoreRead(saved);
                m_error = 1;
                return 1;
            }
            ++out;
            --n;
            continue;
        }
        // Otherwise the rest of the current chunk is copied at once, bounded by the received data.
        const int piece = std::min(n, m_checkByteMax - m_checkCount);
        if (m_pos < 0 || m_pos + piece > limit) {
            RestoreRead(saved);
            m_error = 1;
            return 1;
        }
        std::memcpy(out, m_buffer + m_pos, piece);
        m_pos += piece;
        m_checkCount += piece;
        out += piece;
        n -= piece;
    }
    return 0;
}

unsigned RtmpIoStream::PeekByte(int i)
{
    // The index is absolute, not relative to m_pos, and only checked against the capacity.
    if (i < 0 || i >= m_size) {
        m_error = 1;
        return 0;
    }
    return m_buffer[i];
}

bool RtmpIoStream::NextBytesAre(const unsigned char *bytes, int n) const
{
    // GetChecked moves the cursor, so the read state is saved and put back and the stream ends as
    // it was.
    RtmpIoStream &self = const_cast<RtmpIoStream &>(*this);
    const ReadState saved = SaveRead();
    bool same = true;
    for (int i = 0; i < n && same; ++i) {
        unsigned char b;
        same = self.GetChecked(b) && b == bytes[i];
    }
    self.RestoreRead(saved);
    return same;
}

// ---- buffer management ----

void RtmpIoStream::Regrow(int capacity, int keep)
{
    unsigned char *grown = new unsigned char[capacity];
    // keep is clamped to both sizes; bytes past it are left uninitialized, and m_pos and m_used
    // stay.
    keep = std::max(0, std::min(keep, std::min(m_size, capacity)));
    if (keep > 0)
        std::memcpy(grown, m_buffer, keep);
    delete[] m_buffer;
    m_buffer = grown;
    m_size = capacity;
}

bool RtmpIoStream::IncreaseSize(int n)
{
    if (m_size >= kMaxCapacity || n < 0) {
        m_error = 1;
        return false;
    }
    // Grows by n plus one, capped at kMaxCapacity, keeping the first m_used bytes.
    const int64_t wanted = int64_t(m_size) + 1 + n;
    Regrow(static_cast<int>(std::min<int64_t>(wanted, kMaxCapacity)), m_used);
    return true;
}

// Sizes are figured in 64 bits: near 2 GB the int sum wrapped negative and
// passed the room test, so the buffer stayed as it was.
bool RtmpIoStream::Reserve(int end, int n)
{
    // An eighth is added as slack: n of 800 needs 902, so with m_size 1000 and end 500 the buffer
    // becomes 1403 bytes with its first 500 kept.
    const int64_t need = int64_t(n) + n / 8 + 2;
    if (n >= 0 && int64_t(m_size) - end >= need)
        return true;
    if (n < 0 || end < 0 || int64_t(end) + n > kMaxCapacity) {
        m_error = 1;
        return false;
    }
    Regrow(static_cast<int>(std::min<int64_t>(int64_t(end) + need + 1, kMaxCapacity)), end);
    return true;
}

bool RtmpIoStream::CheckFreeSpace(int n)
{
    // Measured from the position for writing; CheckUsedFreeSize measures from m_used for
    // appending.
    return Reserve(m_pos, n);
}

bool RtmpIoStream::CheckUsedFreeSize(int n)
{
    return Reserve(m_used, n);
}

int RtmpIoStream::clear_old_buf()
{
    // Moves the unread bytes to the front with memmove, as the ranges may overlap: pos 300 and
    // used 500 give used 200 and pos 0.
    const int left = m_used > m_pos ? m_used - m_pos : 0;
    if (left > 0 && m_pos > 0)
        std::memmove(m_buffer, m_buffer + m_pos, left);
    m_used = left;
    m_pos = 0;
    return m_used;
}

int RtmpIoStream::DelleteByte(int i)
{
    if (i < 0 || i >= m_size || i >= m_used) {
        m_error = 1;
        return 0;
    }
    // Shifts the rest of the used bytes down one; here 1 means success and 0 failure.
    std::memmove(m_buffer + i, m_buffer + i + 1, m_used - i - 1);
    --m_used;
    return 1;
}

int RtmpIoStream::PutByte(int i, unsigned char b)
{
    if (i < 0 || i >= m_size || i >= m_used) {
        m_error = 1;
        return 1;
    }
    m_buffer[i] = b;
    return 0;
}

void RtmpIoStream::buffer_swap(unsigned char *p, int n)
{
    // Reverses the n bytes in place, flipping a value's byte order.
    std::reverse(p, p + n);
}

// ---- last-header table ----

void RtmpIoStream::get_last_header(int &format, int &csid, int &timestamp, int &length, int &position,
                                   unsigned char &type, int &kind, int &streamId, int key)
{
    const LastHeader *found = nullptr;
    for (const LastHeader &h : m_headers) {
        if (h.inUse && h.key == key) {
            found = &h;
            break;
        }
    }
    if (!found) {
        DebugLog("ERROR TO GET RTMP HEADER %d", key);
        // A missing key logs and falls back to whatever slot 0 holds.
        found = &m_headers[0];
    }
    format = found->format;
    csid = found->csid;
    timestamp = found->timestamp;
    length = found->length;
    position = found->position;
    type = found->type;
    kind = found->kind;
    streamId = found->streamId;
}

void RtmpIoStream::set_last_header(int format, int csid, int timestamp, int length, int position,
                                   unsigned char type, int kind, int streamId, int key)
{
    LastHeader *slot = nullptr;
    // The slot already holding key is reused first, then the first free one; with none free, slot
    // 0 is overwritten after a log line.
    for (LastHeader &h : m_headers) {
        if (h.inUse && h.key == key) {
            slot = &h;
            break;
        }
    }
    if (!slot) {
        for (LastHeader &h : m_headers) {
            if (!h.inUse) {
                slot = &h;
                break;
            }
        }
    }
    if (!slot) {
        DebugLog("ERROR TO SET RTMP HEADER %d", key);
        slot = &m_headers[0];
    }
    *slot = LastHeader{format, csid, timestamp, length, position, type, kind, streamId, key, true};
}
