#pragma once
// RTMP messages: the fields of one chunk header plus a body of the message's
// kind. Writes and reads chunk headers (formats 0 to 3, one-, two- and
// three-byte basic headers), writes a whole chunked message (WriteFull),
// makes the message object for a received type (CreateByType) and reads one
// complete message from a receive stream (ReadObject). RtmpArrayPacket reads
// every complete message of a stream into a list.
//
// Ownership: a raw message owns its data array, a command message its value
// list; ReadObject and CreateByType hand a new message to the caller. A
// message stream id to be written is stored byte-reversed by the caller
// (RtmpIoStream::buffer_swap) so that it goes out little-endian.
// Thread: none of its own; messages live on the connection's thread.
// Results: 0 success, -1 not enough data or room, 1 a stream write that did
// not fit, 2 a chunk stream id that cannot be encoded.

#include "RTMP/FlashField.h"

#include <cstdint>
#include <string>
#include <vector>

class RtmpIoStream;

class RtmpPacketObject
{
public:
    // Kinds of message (the class), matching the wire type each stands for.
    enum Kind : int {
        kBase = 0,
        kChunkSize = 1,
        kAbort = 2,
        kAcknowledgement = 3,
        kPing = 4,
        kAcknowledgementWindowSize = 5,
        kClientResponse = 6,
        kAudio = 8,
        kVideo = 9,
        kNotify = 18,
        kSharedObjects = 19,
        kObjects = 20,
        kRaw = 255,
    };
    // Highest chunk stream id a basic header can carry.
    static constexpr int kMaxChunkStreamId = 64 + 65535;

    RtmpPacketObject() = default;
    virtual ~RtmpPacketObject() = default;
    RtmpPacketObject(const RtmpPacketObject &) = delete;
    RtmpPacketObject &operator=(const RtmpPacketObject &) = delete;

    virtual int read_body(RtmpIoStream *) { return 0; }
    virtual int write_body(RtmpIoStream *) { return 0; }

    int write_header(RtmpIoStream *stream);
    int read_header(RtmpIoStream *stream, bool store);
    int WriteFull(RtmpIoStream *stream);
    int Copy(const RtmpPacketObject *other);

    static RtmpPacketObject *CreateByType(int type);
    static RtmpPacketObject *ReadObject(RtmpIoStream *stream);

    int m_format = 0;
    int m_headerByte = 0;  // first header byte as read, for logs
    int m_chunkStreamId = 0;
    int m_timestamp = 0;  // 24-bit field: absolute (format 0) or delta
    uint64_t m_absoluteTime = 0;  // kept by the connection, never on the wire here
    int m_length = 0;  // body bytes without separators
    int m_position = 0;  // stream position after the header
    unsigned char m_typeId = 255;
    int m_kind = kBase;
    int m_streamId = 0;
    int m_result = 0;

protected:
    explicit RtmpPacketObject(int kind) : m_kind(kind) {}
};

// Any message kept as its body bytes.
class RtmpPacketObjectRaw : public RtmpPacketObject
{
public:
    RtmpPacketObjectRaw() : RtmpPacketObject(kRaw) {}
    ~RtmpPacketObjectRaw() override { delete[] m_data; }
    int read_body(RtmpIoStream *stream) override;
    int write_body(RtmpIoStream *stream) override;

    unsigned char *m_data = nullptr;  // owned, m_length bytes in use

protected:
    explicit RtmpPacketObjectRaw(int kind) : RtmpPacketObject(kind) {}
};

class RtmpPacketObjectChunkSize : public RtmpPacketObject
{
public:
    RtmpPacketObjectChunkSize() : RtmpPacketObject(kChunkSize) {}
    explicit RtmpPacketObjectChunkSize(int chunkSize) : RtmpPacketObject(kChunkSize), m_chunkSize(chunkSize) {}
    int read_body(RtmpIoStream *stream) override;
    int write_body(RtmpIoStream *stream) override;

    int m_chunkSize = 128;
};

class RtmpPacketObjectAbort : public RtmpPacketObjectRaw
{
public:
    RtmpPacketObjectAbort() : RtmpPacketObjectRaw(kAbort) {}
};

class RtmpPacketObjectAcknowledgement : public RtmpPacketObjectRaw
{
public:
    RtmpPacketObjectAcknowledgement() : RtmpPacketObjectRaw(kAcknowledgement) {}
    int read_body(RtmpIoStream *stream) override;
    int write_body(RtmpIoStream *stream) override;

    int m_sequence = 0;
};

// User Control: event type and event data as raw bytes.
class RtmpPacketObjectPing : public RtmpPacketObjectRaw
{
public:
    RtmpPacketObjectPing() : RtmpPacketObjectRaw(kPing) {}
};

class RtmpPacketObjectAcknowledgementWindowSize : public RtmpPacketObject
{
public:
    RtmpPacketObjectAcknowledgementWindowSize() : RtmpPacketObject(kAcknowledgementWindowSize) {}
    int read_body(RtmpIoStream *stream) override;
    int write_body(RtmpIoStream *stream) override;

    int m_windowSize = 65536;
};

// Set Peer Bandwidth, kept raw.
class RtmpPacketObjectClientResponse : public RtmpPacketObjectRaw
{
public:
    RtmpPacketObjectClientResponse() : RtmpPacketObjectRaw(kClientResponse) {}
};

class RtmpPacketObjectAudio : public RtmpPacketObjectRaw
{
public:
    RtmpPacketObjectAudio() : RtmpPacketObjectRaw(kAudio) {}
};

class RtmpPacketObjectVideo : public RtmpPacketObjectRaw
{
public:
    RtmpPacketObjectVideo() : RtmpPacketObjectRaw(kVideo) {}
};

// AMF0 command message: the body is a list of values.
class RtmpPacketObjectObjects : public RtmpPacketObject
{
public:
    RtmpPacketObjectObjects() : RtmpPacketObject(kObjects) {}
    int read_body(RtmpIoStream *stream) override;
    int write_body(RtmpIoStream *stream) override;

    FlashFieldArrayField m_values;

protected:
    explicit RtmpPacketObjectObjects(int kind) : RtmpPacketObject(kind) {}
};

// AMF0 data message (metadata and notifications).
class RtmpPacketNotify : public RtmpPacketObjectObjects
{
public:
    RtmpPacketNotify() : RtmpPacketObjectObjects(kNotify) {}
};

// Shared-object message, kept as its printable text for logs.
class RtmpPacketSharedObjects : public RtmpPacketObject
{
public:
    RtmpPacketSharedObjects() : RtmpPacketObject(kSharedObjects) {}
    int read_body(RtmpIoStream *stream) override;

    FlashFieldString m_text;
};

// Every complete message of a stream, for the playback side.
class RtmpArrayPacket
{
public:
    RtmpArrayPacket() = default;
    ~RtmpArrayPacket() { clear(); }
    RtmpArrayPacket(const RtmpArrayPacket &) = delete;
    RtmpArrayPacket &operator=(const RtmpArrayPacket &) = delete;

    // Reads until the stream holds no further complete message; 0, or the
    // failing body reader's result (-1 with the error flag for a chunk size
    // below 1).
    int read(RtmpIoStream *stream);
    int clear();
    static const char *GetNameByType(int type);

    std::vector<RtmpPacketObject *> m_packets;  // owned
    bool m_log = false;
};
