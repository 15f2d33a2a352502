#pragma once
// The byte buffer every RTMP byte of a connection passes through: one for
// sending (chunks composed in place) and one for receiving (bytes appended by
// the transport, messages parsed from the front). Reads and writes the
// big-endian integers and doubles of chunk headers and AMF0 values, and in
// check-byte mode inserts (writing) or skips (reading) the one-byte chunk
// separator after every chunk-size body bytes. Also keeps the last chunk
// header seen on each chunk stream, so compressed headers can be completed.
//
// Thread: owned by one transport and used only on the thread driving it; no
// lock. Results: writers 0 or 1, readers the value (0, 1.0 or 1 on failure).
// Any access that does not fit sets the error flag, which stays set for the
// life of the stream.

#include <cstdint>

class RtmpIoStream
{
public:
    RtmpIoStream();
    ~RtmpIoStream();
    RtmpIoStream(const RtmpIoStream &) = delete;
    RtmpIoStream &operator=(const RtmpIoStream &) = delete;

    // Allocates the n-byte buffer; called once, before first use.
    void Initialize(int n);

    int Pos() const { return m_pos; }
    RtmpIoStream &SetPos(int pos) { m_pos = pos; return *this; }
    int Size() const { return m_size; }
    RtmpIoStream &SetSize(int size) { m_size = size; return *this; }
    int Used() const { return m_used; }
    RtmpIoStream &SetUsed(int used) { m_used = used; return *this; }
    int Availible() const { return m_used - m_pos; }
    unsigned char *Buffer() { return m_buffer; }
    int Error() const { return m_error; }
    // Marks the stream as failed for good (input that can never be parsed).
    void SetError() { m_error = 1; }

    unsigned char CheckByteCode() const { return m_checkByteCode; }
    RtmpIoStream &SetCheckByteCode(unsigned char code) { m_checkByteCode = code; return *this; }
    int CheckByteMax() const { return m_checkByteMax; }
    RtmpIoStream &SetCheckByteMax(int max) { m_checkByteMax = max; return *this; }
    RtmpIoStream &SetCheckByteCount(int count) { m_checkCount = count; return *this; }
    int CheckedBytes() const { return m_checkedBytes; }
    bool CheckByteMode() const { return m_checkFlag; }
    void StartCheckByte();
    void StopCheckByte() { m_checkFlag = false; }
    // Position and used back to 0; everything else is kept.
    void Clean() { m_pos = 0; m_used = 0; }

    int WriteByte(unsigned char b);
    int WriteFlashWord(int v);
    int WriteFlashInt3(int v);
    int WriteFlashInt4(int v);
    int WriteFlashDouble(double v);
    int WriteBuffer(const void *src, int n);

    unsigned ReadByte();
    unsigned ReadFlashWord();
    unsigned ReadFlashInt3();
    int ReadFlashInt4();
    double ReadFlashDouble();
    // n bytes as stored, separators included; 0 or 1.
    int ReadBuffer(void *dst, int n);
    // n body bytes through the separator logic (separators left out); 0 or 1.
    int ReadCheckedBuffer(void *dst, int n);
    unsigned PeekByte(int i);
    // True when the next n body bytes, separators skipped, equal bytes.
    // Nothing moves and no flag is set.
    bool NextBytesAre(const unsigned char *bytes, int n) const;

    // Growth. The capacity never passes kMaxCapacity: a growth that cannot
    // give the room asked for is refused (error flag set, buffer unchanged)
    // and answers false. IncreaseSize stops at the limit rather than past it.
    bool IncreaseSize(int n);
    bool CheckFreeSpace(int n);
    bool CheckUsedFreeSize(int n);
    int clear_old_buf();
    int DelleteByte(int i);
    int PutByte(int i, unsigned char b);
    static void buffer_swap(unsigned char *p, int n);

    void get_last_header(int &format, int &csid, int &timestamp, int &length, int &position, unsigned char &type,
                         int &kind, int &streamId, int key);
    void set_last_header(int format, int csid, int timestamp, int length, int position, unsigned char type, int kind,
                         int streamId, int key);

    // Bytes a chunk separator takes for chunk stream csid: one byte up to 63,
    // two up to 319, three above.
    static int SeparatorWidth(int csid) { return csid < 64 ? 1 : (csid < 320 ? 2 : 3); }

    static constexpr int kHeaderTableSize = 50;
    // Holds the largest RTMP message (a 24-bit length) even at a chunk size
    // of one byte with its separators, and keeps sizes far from int's end.
    static constexpr int kMaxCapacity = 64 << 20;

private:
    struct LastHeader {
        int format = 0;
        int csid = 0;
        int timestamp = 0;
        int length = 0;
        int position = 0;
        unsigned char type = 0;
        int kind = 0;
        int streamId = 0;
        int key = 0;
        bool inUse = false;
    };
    // The read-side separator state, so a failed multi-byte read can leave
    // the stream exactly as it was.
    struct ReadState {
        int pos;
        int count;
        int checked;
        unsigned char code;
    };

    int PutChecked(unsigned char b);
    int PutRun(const unsigned char *b, int k);
    bool GetChecked(unsigned char &out);
    int ReadLimit() const { return m_used < m_size ? m_used : m_size; }
    ReadState SaveRead() const { return {m_pos, m_checkCount, m_checkedBytes, m_checkByteCode}; }
    void RestoreRead(const ReadState &s);
    bool ReadBytes(unsigned char *out, int n);
    void Regrow(int capacity, int keep);
    // Grows to hold n more bytes after end (with n/8 + 2 to spare when the
    // limit allows); false when even n do not fit under the limit.
    bool Reserve(int end, int n);

    unsigned char *m_buffer = nullptr;
    int m_pos = 0;
    int m_size = 0;
    int m_used = 0;
    int m_error = 0;
    bool m_checkFlag = false;
    int m_checkCount = 0;
    int m_checkedBytes = 0;
    unsigned char m_checkByteCode = 0xC3;
    int m_checkByteMax = 128;
    LastHeader m_headers[kHeaderTableSize];
};
