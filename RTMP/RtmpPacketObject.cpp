/*
 * Encodes and decodes RTMP chunk headers and message bodies over an RtmpIoStream. Sending goes
 * through WriteFull: it writes the header with check-byte mode off and the body with it on, then
 * rewrites the header with the real length. Receiving goes through ReadObject (one message) or
 * RtmpArrayPacket::read (every complete message). Both read the header with separators off and
 * complete compressed headers from the stream's per-chunk-stream table. Both then check that the
 * whole body is buffered and narrow the stream's used mark to the message end, so a body reader
 * cannot pass it. ReadObject skips separators while reading, while RtmpArrayPacket::read first
 * deletes them from the buffer.
 */
#include "RTMP/RtmpPacketObject.h"

#include "Control/DebugLog.h"
#include "RTMP/RtmpIoStream.h"

namespace {

// Body bytes on the wire, separators included, for a message of length
// bytes on chunk stream csid at the given chunk size (at least 1).
int WireSpan(int length, int chunkSize, int csid)
{
    // A length of zero or less has no body bytes and so no separators.
    if (length <= 0)
        return 0;
    // A separator comes before each chunk after the first. Length 300 at chunk size 128 on csid 3
    // gives 299/128 = 2 one-byte separators, so 302 bytes; length 128 gives 127/128 = 0
    // separators.
    return length + (length - 1) / chunkSize * RtmpIoStream::SeparatorWidth(csid);
}

// Switches check-byte mode off for a header and back on (counts restarted)
// for what follows; the header is never chunked.
class HeaderMode
{
public:
    explicit HeaderMode(RtmpIoStream *s) : m_stream(s), m_was(s->CheckByteMode()) { s->StopCheckByte(); }
    ~HeaderMode() { Restore(); }
    bool Was() const { return m_was; }
    // Restore starts the mode only when it was on at construction and is off now, so the
    // destructor after an explicit Restore does nothing.
    void Restore()
    {
        if (m_was && !m_stream->CheckByteMode())
            m_stream->StartCheckByte();
    }

private:
    RtmpIoStream *m_stream;
    bool m_was;
};

}  // namespace

int RtmpPacketObject::write_header(RtmpIoStream *s)
{
    m_result = 0;
    // The format fills the top two bits of the first byte; the chunk stream id fills the rest of
    // that byte or the bytes after it.
    const int f = (m_format & 3) << 6;
    const int id = m_chunkStreamId;
    int r = 0;
    // Ids 0 and 1 fall to the error below, with ids above kMaxChunkStreamId, because those
    // one-byte values mark the longer forms.
    if (id >= 2 && id <= 63) {
        r |= s->WriteByte(static_cast<unsigned char>(f | id));
    } else if (id >= 64 && id <= 319) {
        r |= s->WriteByte(static_cast<unsigned char>(f));
        r |= s->WriteByte(static_cast<unsigned char>(id - 64));
    } else if (id >= 320 && id <= kMaxChunkStreamId) {
        // Marker 1, then id-64 low byte first: id 320 gives f|1, 0x00, 0x01.
        r |= s->WriteByte(static_cast<unsigned char>(f | 1));
        r |= s->WriteByte(static_cast<unsigned char>((id - 64) & 0xFF));
        r |= s->WriteByte(static_cast<unsigned char>((id - 64) >> 8));
    } else {
        m_result = 2;
        return 2;
    }
    // Format 0 adds 11 bytes (timestamp, length, type, stream id), format 1 adds 7, format 2 adds
    // 3 and format 3 adds none.
    if (m_format <= 2)
        r |= s->WriteFlashInt3(m_timestamp);
    if (m_format <= 1) {
        r |= s->WriteFlashInt3(m_length);
        r |= s->WriteByte(m_typeId);
    }
    if (m_format == 0)
        r |= s->WriteFlashInt4(m_streamId);
    // Records where the body begins.
    m_position = s->Pos();
    // Any failed write turns the result into 1.
    return r ? 1 : 0;
}

int RtmpPacketObject::read_header(RtmpIoStream *s, bool store)
{
    m_result = 0;
    // Each -1 return leaves the position partway into the header; callers move it back to the
    // header's start and try again once more bytes arrive.
    if (s->Availible() < 1)
        return -1;
    m_headerByte = static_cast<int>(s->ReadByte());
    m_format = m_headerByte >> 6;
    m_chunkStreamId = m_headerByte & 0x3F;
    if (m_chunkStreamId == 0) {
        if (s->Availible() < 1)
            return -1;
        m_chunkStreamId = 64 + static_cast<int>(s->ReadByte());
    } else if (m_chunkStreamId == 1) {
        if (s->Availible() < 2)
            return -1;
        const int lo = static_cast<int>(s->ReadByte());
        // Three-byte form, low byte first: bytes 0x01, 0x00, 0x01 give 64 + 0 + 256 = 320.
        m_chunkStreamId = 64 + lo + 256 * static_cast<int>(s->ReadByte());
    }

    int format, csid, timestamp, length, position, kind, streamId;
    unsigned char type;
    switch (m_format) {
    case 0:
        if (s->Availible() < 11)
            return -1;
        m_timestamp = static_cast<int>(s->ReadFlashInt3());
        m_length = static_cast<int>(s->ReadFlashInt3());
        m_typeId = static_cast<unsigned char>(s->ReadByte());
        m_streamId = s->ReadFlashInt4();
        break;
    case 1:
        if (s->Availible() < 7)
            return -1;
        m_timestamp = static_cast<int>(s->ReadFlashInt3());
        m_length = static_cast<int>(s->ReadFlashInt3());
        m_typeId = static_cast<unsigned char>(s->ReadByte());
        // Format 1 leaves out the stream id, so it comes from the header last stored for this
        // chunk stream.
        s->get_last_header(format, csid, timestamp, length, position, type, kind, streamId, m_chunkStreamId);
        m_streamId = streamId;
        break;
    case 2:
        if (s->Availible() < 3)
            return -1;
        // Only the timestamp is on the wire; length, type, stream id, position and format come
        // from the stored header, so m_format then holds the stored format, not 2.
        m_timestamp = static_cast<int>(s->ReadFlashInt3());
        s->get_last_header(format, csid, timestamp, length, position, type, kind, streamId, m_chunkStreamId);
        m_format = format;
        m_length = length;
        m_position = position;
        m_typeId = type;
        m_streamId = streamId;
        break;
    default:
        // Format 3 carries no fields and takes every one, timestamp included, from the stored
        // header.
        s->get_last_header(format, csid, timestamp, length, position, type, kind, streamId, m_chunkStreamId);
        m_format = format;
        m_timestamp = timestamp;
        m_length = length;
        m_position = position;
        m_typeId = type;
        m_streamId = streamId;
        break;
    }
    // With store set, the completed header becomes this chunk stream's entry, so later format 1, 2
    // and 3 headers on the same id are completed from it; the kind stored is this object's m_kind.
    if (m_format != 3 && store)
        s->set_last_header(m_format, m_chunkStreamId, m_timestamp, m_length, m_position, m_typeId, m_kind,
                           m_streamId, m_chunkStreamId);
    return m_result;
}

int RtmpPacketObject::WriteFull(RtmpIoStream *s)
{
    // The separator is the format-3 basic header byte for the id's low six bits, e.g. id 3 gives
    // 0xC3.
    s->SetCheckByteCode(static_cast<unsigned char>(0xC0 | (m_chunkStreamId & 0x3F)));
    s->StopCheckByte();
    // The header is written twice, so its start is kept. Its size depends only on format and id,
    // so the second write lands exactly over the first.
    const int headerStart = s->Pos();
    int r = write_header(s);
    if (r != 0)
        return r;
    const int bodyStart = s->Pos();
    // Starting check-byte mode restarts the counts, so separators fall every chunk-size body bytes
    // from here.
    s->StartCheckByte();
    r = write_body(s);
    if (r != 0) {
        s->StopCheckByte();
        return r;
    }
    const int end = s->Pos();
    // The length written first may be stale; the real one is the bytes written minus the
    // separators counted, e.g. 302 bytes for a 300-byte body at chunk size 128, minus 2, gives
    // 300.
    m_length = end - bodyStart - s->CheckedBytes();
    s->SetPos(headerStart);
    s->StopCheckByte();
    write_header(s);
    // The position moves back past the body, so the next message is composed after it.
    s->SetPos(end);
    return 0;
}

int RtmpPacketObject::Copy(const RtmpPacketObject *o)
{
    // Copies the wire fields only; m_kind, m_headerByte and m_absoluteTime stay this object's own,
    // so a message from CreateByType keeps its kind.
    m_format = o->m_format;
    m_chunkStreamId = o->m_chunkStreamId;
    m_timestamp = o->m_timestamp;
    m_length = o->m_length;
    m_position = o->m_position;
    m_typeId = o->m_typeId;
    m_streamId = o->m_streamId;
    m_result = o->m_result;
    return m_result;
}

RtmpPacketObject *RtmpPacketObject::CreateByType(int type)
{
    // Each call returns a new object owned by the caller; type 7 and any other unlisted type
    // become raw messages, so no type yields null.
    switch (type) {
    case 1: return new RtmpPacketObjectChunkSize;
    case 2: return new RtmpPacketObjectAbort;
    case 3: return new RtmpPacketObjectAcknowledgement;
    case 4: return new RtmpPacketObjectPing;
    case 5: return new RtmpPacketObjectAcknowledgementWindowSize;
    case 6: return new RtmpPacketObjectClientResponse;
    case 8: return new RtmpPacketObjectAudio;
    case 9: return new RtmpPacketObjectVideo;
    case 18: return new RtmpPacketNotify;
    case 19: return new RtmpPacketSharedObjects;
    case 20: return new RtmpPacketObjectObjects;
    default: return new RtmpPacketObjectRaw;
    }
}

RtmpPacketObject *RtmpPacketObject::ReadObject(RtmpIoStream *s)
{
    if (s->Pos() >= s->Used())
        return nullptr;
    // The receive chunk size; below 1, WireSpan would divide by zero.
    const int chunkSize = s->CheckByteMax();
    if (chunkSize < 1) {
        // No body can be framed at this size: the connection cannot go on.
        s->SetError();
        return nullptr;
    }
    const int start = s->Pos();
    // Separators only occur inside bodies, so check-byte mode is off for the header and comes back
    // on, with counts restarted, at Restore or when mode leaves scope.
    HeaderMode mode(s);
    RtmpPacketObject header;
    if (header.read_header(s, true) != 0) {
        s->SetPos(start);
        return nullptr;
    }
    const int after = s->Pos();
    const int span = WireSpan(header.m_length, chunkSize, header.m_chunkStreamId);
    // The whole body with its separators must be buffered before any of it is read; otherwise the
    // header is read again later from start.
    if (s->Used() < after + span) {
        s->SetPos(start);
        return nullptr;
    }
    // From here, body reads skip separators.
    mode.Restore();

    RtmpPacketObject *msg = CreateByType(header.m_typeId);
    msg->Copy(&header);
    const int used = s->Used();
    // Used is pulled in to the message end, so body readers that check Availible or read up to
    // Used see this message only; the real mark is put back on both paths.
    s->SetUsed(after + span);
    if (msg->read_body(s) != 0) {
        delete msg;
        s->SetPos(start);
        s->SetUsed(used);
        return nullptr;
    }
    s->SetUsed(used);
    return msg;
}

// ---- bodies ----

int RtmpPacketObjectRaw::read_body(RtmpIoStream *s)
{
    if (m_length <= 0)
        return 0;
    // Availible counts separators too, so this is only a first check; ReadCheckedBuffer answers 1
    // when the body bytes fall short.
    if (s->Availible() < m_length)
        return -1;
    unsigned char *data = new unsigned char[m_length];
    // Separators of a body longer than a chunk are left out.
    if (s->ReadCheckedBuffer(data, m_length) != 0) {
        delete[] data;
        return -1;
    }
    // m_data is replaced only after a full read, so a failure keeps the old data.
    delete[] m_data;
    m_data = data;
    return 0;
}

int RtmpPacketObjectRaw::write_body(RtmpIoStream *s)
{
    if (m_length <= 0)
        return 0;
    if (!m_data)
        return -1;
    // The growth result is not used; the room check below decides.
    s->CheckFreeSpace(m_length);
    if (s->Size() - s->Pos() < m_length)
        return -1;
    return s->WriteBuffer(m_data, m_length);
}

int RtmpPacketObjectChunkSize::read_body(RtmpIoStream *s)
{
    // The fixed-size readers always answer 0; a short read shows only in the stream's error flag
    // and in the value read.
    m_chunkSize = s->ReadFlashInt4();
    return 0;
}

int RtmpPacketObjectChunkSize::write_body(RtmpIoStream *s)
{
    s->WriteFlashInt4(m_chunkSize);
    return 0;
}

int RtmpPacketObjectAcknowledgement::read_body(RtmpIoStream *s)
{
    m_sequence = s->ReadFlashInt4();
    return 0;
}

int RtmpPacketObjectAcknowledgement::write_body(RtmpIoStream *s)
{
    s->WriteFlashInt4(m_sequence);
    return 0;
}

int RtmpPacketObjectAcknowledgementWindowSize::read_body(RtmpIoStream *s)
{
    m_windowSize = s->ReadFlashInt4();
    return 0;
}

int RtmpPacketObjectAcknowledgementWindowSize::write_body(RtmpIoStream *s)
{
    s->WriteFlashInt4(m_windowSize);
    return 0;
}

int RtmpPacketObjectObjects::read_body(RtmpIoStream *s)
{
    // With fewer bytes than the length, answers 0 with no value read.
    if (s->Availible() < m_length)
        return 0;
    return m_values.read_value(s);
}

int RtmpPacketObjectObjects::write_body(RtmpIoStream *s)
{
    return m_values.write_value(s);
}

int RtmpPacketSharedObjects::read_body(RtmpIoStream *s)
{
    m_text.m_value.clear();
    if (s->Availible() < m_length)
        return 0;
    // Reads up to Used, which both message readers set to the message end, so only this message's
    // bytes become text.
    while (s->Pos() < s->Used()) {
        const unsigned c = s->ReadByte();
        if (s->Error())
            break;
        // 0x00 and 0x02 each become a space; '-' through ':', letters and '_' are kept; all else
        // is dropped, so bytes 0x02, 'a', 0x01, '5' give a space followed by a5.
        if (c == 0x00 || c == 0x02)
            m_text.m_value += ' ';
        else if ((c >= 0x2D && c <= 0x3A) || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z'))
            m_text.m_value += static_cast<char>(c);
    }
    return 0;
}

// ---- batch reader ----

int RtmpArrayPacket::read(RtmpIoStream *s)
{
    // Each pass reads one message. The loop ends when the buffer is used up or a message is
    // incomplete, and in the incomplete case the position is left at that message's start.
    while (s->Pos() < s->Used()) {
        const int chunkSize = s->CheckByteMax();
        if (chunkSize < 1) {
            s->SetError();
            return -1;
        }
        const int start = s->Pos();
        // The whole message is read with separators removed beforehand, so
        // check-byte mode stays off until the end.
        HeaderMode mode(s);
        RtmpPacketObject header;
        if (header.read_header(s, true) != 0) {
            s->SetPos(start);
            return 0;
        }
        const int after = s->Pos();
        const int length = header.m_length;
        // Counts separators as WireSpan does: length 300 at chunk size 128 gives 2, and a length
        // of one chunk or less gives 0.
        const int separators = length > chunkSize ? (length - 1) / chunkSize : 0;
        const int width = RtmpIoStream::SeparatorWidth(header.m_chunkStreamId);
        if (s->Used() - separators * width < after + length) {
            if (m_log)
                DebugLog("RTMP:: the rest receive (pos:%d, used:%d)size:%d  header_byte:%x (Incomplete packet %s)",
                         start, s->Used(), length, header.m_headerByte, GetNameByType(header.m_typeId));
            s->SetPos(start);
            return 0;
        }
        if (separators > 0) {
            if (m_log)
                DebugLog("CORRECTING VIDEO PACKED TO %d !!!!", length);
            // Each deletion moves later bytes down, so once j-1 separators are gone, the j-th sits
            // exactly j chunks after the body start. For length 300, chunk size 128 and width 1,
            // the bytes at after+128 and then after+256 go.
            for (int j = 1; j <= separators; ++j)
                for (int w = 0; w < width; ++w)
                    s->DelleteByte(after + j * chunkSize);
        }
        const int used = s->Used();
        s->SetUsed(after + length);
        // Type 3 is kept raw here rather than read as an acknowledgement.
        RtmpPacketObject *msg = header.m_typeId == 3 ? new RtmpPacketObjectRaw : RtmpPacketObject::CreateByType(header.m_typeId);
        msg->Copy(&header);
        const int r = msg->read_body(s);
        s->SetUsed(used);
        // A failing body stops the batch; messages already read stay in m_packets.
        if (r != 0) {
            delete msg;
            return r;
        }
        m_packets.push_back(msg);
    }
    return 0;
}

int RtmpArrayPacket::clear()
{
    const int n = static_cast<int>(m_packets.size());
    for (RtmpPacketObject *p : m_packets)
        delete p;
    m_packets.clear();
    // Returns how many messages were deleted.
    return n;
}

const char *RtmpArrayPacket::GetNameByType(int type)
{
    // Names for log lines; type 3 has no case and gets the default.
    switch (type) {
    case 1: return "RTMP_CHUNK_SIZE";
    case 2: return "RTMP_ABORT";
    case 4: return "RTMP_USER_CONTROL_MESSAGE";
    case 5: return "RTMP_ACK_WINDOW_SIZE";
    case 6: return "RTMP_PEER_BANDWIDTH";
    case 8: return "RTMP_AUDIO";
    case 9: return "RTMP_VIDEO";
    case 18: return "RTMP_NOTIFY";
    case 19: return "RTMP_SHARED_OBJECT";
    case 20: return "RTMP_OBJECT";
    default: return "RTMP_DEFAULT";
    }
}
