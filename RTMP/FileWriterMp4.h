#pragma once
// MP4 (ISO base media) format of the media file writer: one H.264 and one
// AAC track. Open writes ftyp, a 16-byte free box (room to switch mdat to
// its 64-bit form in place) and the mdat header; the core appends frames;
// Close (after Stop) completes mdat, builds moov from the track tables in
// blocks, replaces jittery video timing by an exact constant rate when the
// track has one, and fits the audio's end to the movie's end.
//
// Thread: none of its own; one caller at a time, as FileWriterBase.

#include "RTMP/FileWriterBase.h"

#include <QByteArray>

#include <cstdint>
#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <vector>

class FileWriterMp4 : public FileWriterBase
{
public:
    FileWriterMp4() = default;
    ~FileWriterMp4() override;

    bool Open(std::wstring path, int dirFd = -1) override;
    void Close() override;

    // Why Resume answered false.
    enum class ResumeRefusal {
        Unusable,     // it cannot be taken up; nothing on the disk was changed
        HasIndex,     // the file has its index, and only leftovers lie beside it
        BeingWritten, // a writer of this or another process holds it
        NoPicture,    // ours and readable, but no picture of it was recorded
                      // (killed before one): nothing was changed
    };
    // Takes up a recording that an earlier run left unfinished at path (its
    // opening boxes and frames, with the tables and track descriptions
    // beside it), so that Stop and Close finish it from the tables; holds
    // its lock until then. False with why and refusal when it cannot be
    // taken up. Every file is opened as OpenLeftoverFile allows and every
    // value read is checked against what the file holds; nothing is written
    // or removed unless it answers true. When Close then cannot write the
    // index (a full disk), the file, its index room and its tables are left
    // as they were (Error() tells).
    // folderFd, when given, is path's folder, reached by the caller without
    // links; otherwise it is opened by its name.
    bool Resume(const std::wstring &path, std::string &why, ResumeRefusal &refusal, int folderFd = -1);
    // The most bytes a track's description file holds.
    static constexpr size_t kDescriptionMax = 65535;

    // Seconds since 1904-01-01 00:00:00 UTC.
    static uint32_t Mp4CurrentTime();

    // 0: no constant rate; 1: constant, no standard; else the standard's id.
    int DetectConstantFrameRate(FileWriterStream *stream, double &fps, int &frameDuration);
    void WriteSttsConstantFrameRate(FileWriterStream *stream, int frameDuration, int timeScale);
    void RewriteStreamDuration(FileWriterStream *stream, long long duration, int timeScale);
    void WriteSttsAudioFix(FileWriterStream *stream, long long movieDuration);

    void WriteMoovAtom();
    void WriteMainHeaderAtom();
    void WriteStreamTrack(FileWriterStream *stream);
    void WriteStreamTrackHeader(FileWriterStream *stream);
    void WriteStreamMediaHeader(FileWriterStream *stream);
    void WriteStreamHeaderReference(FileWriterStream *stream);
    void WriteStreamVideoMeadiaInfo(FileWriterStreamVideo *stream);
    void WriteStreamAudioMeadiaInfo(FileWriterStreamAudio *stream);
    void WriteStts(FileWriterStream *stream);
    void WriteStss(FileWriterStream *stream);
    void WriteStsz(FileWriterStream *stream);
    void WriteStco(FileWriterStream *stream);

    // The AudioSpecificConfig of an AAC LC track (two bytes, big-endian).
    static unsigned short AudioSpecificConfig(int sampleRate, int channels);

    // Largest mdat (header included) that keeps its 32-bit size.
    static constexpr int64_t kMdat32Limit = 0x80000000LL;

private:
    // The text of a track's description (at most kDescriptionMax bytes).
    static bool ReadDescription(int dirFd, const QByteArray &name, std::string &text, struct stat &file,
                                std::string &why);
    // Close's end for a recording taken up: the room goes, or with an index
    // that was not written everything is put back as Resume found it.
    void EndResumed();

    // Where the duration fields of one track's tkhd and mdhd were written.
    struct TrackRecord {
        int64_t tkhdDuration = 0;
        bool tkhd64 = false;
        int64_t mdhdDuration = 0;
        bool mdhd64 = false;
        int64_t mdhdTimeScale = 0;
    };

    int64_t BoxStart(const char *type);
    void BoxEnd(int64_t start) { WriteHeaderSize32(start, 0); }
    void WriteType(const char *type) { Write_buffer(type, 4); }
    void WriteTimes(bool wide);
    void WriteMatrix();
    void WriteDinf();
    void WriteStsc();
    void WriteSampleEntryPrefix();
    TrackRecord &Record(FileWriterStream *stream);
    // Run-length stts entries of a duration block; the first always starts
    // a new entry. Appends to entries.
    static void RunLength(const long long *durations, int64_t n, std::vector<uint32_t> &entries);
    void WriteSttsEntries(FileWriterStream *s, const std::function<void(long long *, int64_t)> &adjust);

    int64_t m_freePos = 0;
    int64_t m_mdatPos = 0;
    int64_t m_mvhdDuration = 0;
    bool m_mvhd64 = false;
    uint32_t m_creationTime = 0;
    int64_t m_videoDuration = 0;  // movie ticks, for mvhd
    std::vector<TrackRecord> m_records;  // by stream number

    // A recording taken up by Resume, as it was found.
    bool m_resumed = false;
    unsigned char m_resumedHead[24] = {};  // from the gap box to the end of the mdat header
    int64_t m_resumedHeadAt = 0;
    int64_t m_resumedLength = 0;
    struct timespec m_resumedTimes[2] = {};
    int m_resumedRoomFd = -1;  // its index room, emptied; -1 when none was taken up
    int64_t m_resumedRoomSize = 0;
};
