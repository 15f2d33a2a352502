#pragma once
// The media file writer's container-independent core: owns the output file,
// appends every frame's bytes the moment it arrives and keeps four per-frame
// tables per track (duration, key frame, size, position) in temporary files
// beside the output, so memory does not grow with the recording. A format
// class (FileWriterMp4) reads the tables back in blocks at Close and writes
// the index.
//
// Thread: none of its own and no lock; one caller at a time (the recording
// node, under its own mutex). Failures: the first write to the output or a
// table that does not fully reach the disk (a full disk) is logged once and
// ends the recording: that frame is left out of the index, WriteFrame
// refuses every later one, and Error() keeps the code after Close. The
// index still fits: room for it is kept on the disk ahead of the frames (a
// file beside the output, "<path>_indexroom.hdr_tmp", allocated as the
// frame count grows) and given back before the index is written, and the
// tables take a frame's records all or none, so they always agree.
//
// A recording cut short (the program killed) is finished later from what
// lies on the disk: the tables are written unbuffered, each frame's bytes
// reach the file before its records, a frame's records are written as it
// arrives (its duration a period long until the next frame tells the true
// one, which then replaces it in place), and at a track's first frame the
// track's description (kind, time scale, name, picture size and decoder
// record, or the sound's format) goes to "<table base>_track.hdr_tmp"
// beside the tables. FileWriterMp4::Resume takes such a file up again.
// The output file carries an advisory lock (flock) while it is written, so
// no other process (another copy of the program on other settings) takes
// it for one cut short; a kill lets the lock go with the process.

#include "Control/AudioFrame.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <sys/types.h>

// Opens name in the folder dirFd as a file an earlier run left there (access
// O_RDONLY or O_RDWR): never through a link, never waiting on a FIFO or a
// device, and only a plain file with one name that belongs to the user the
// program runs as. -1 with why (and errno) otherwise.
int OpenLeftoverFile(int dirFd, const char *name, int access, std::string &why);

// Removes name when it still is the file fd has open (or the file dev and
// ino name): what was put there since, another user's file say, stays.
// With dirFd, name's last part is removed from that folder.
void RemoveIfStill(const std::wstring &name, int fd);
void RemoveIfStill(const std::wstring &name, dev_t dev, ino_t ino);
void RemoveIfStill(int dirFd, const std::wstring &name, int fd);
void RemoveIfStill(int dirFd, const std::wstring &name, dev_t dev, ino_t ino);

// The names in the folder dirFd ("." and ".." left out), read from a copy
// of the handle: nothing is reached through a name again.
QList<QByteArray> NamesIn(int dirFd);

// The folder path lies in, opened by its name (close-on-exec), for callers
// that name a file by its whole path only.
int OpenFolderOf(const std::wstring &path);

// The longest track a recording taken up from its tables may hold: every
// duration of it stays countable in 64 bits at any time scale up to
// kMaxTimeScale, in the movie's 90 kHz ticks too.
constexpr int64_t kMaxTimeScale = 1000000;
constexpr int64_t kMaxTrackSeconds = 366LL * 24 * 3600;

struct FileWriterFrameHeader {
    uint32_t index;
    int64_t position;
    uint32_t size;
    bool keyFrame;
    int64_t timestamp;
    int32_t duration;
};

// One temporary table: records back to back, machine byte order.
struct FrameTableFile {
    FILE *file = nullptr;
    std::wstring name;
    int64_t count = 0;
};

class FileWriterStream
{
public:
    enum StreamType { STREAM_NONE = 0, STREAM_VIDEO = 1, STREAM_AUDIO = 2 };
    enum StreamError { ERR_OK = 0, ERR_OPEN = 1, ERR_WRITE = 2, ERR_READ = 3 };
    static constexpr int64_t kReadBlock = 65536;

    FileWriterStream();
    virtual ~FileWriterStream();
    FileWriterStream(const FileWriterStream &) = delete;
    FileWriterStream &operator=(const FileWriterStream &) = delete;

    void SetStreamName(std::string name) { m_name = std::move(name); }
    const std::string &StreamName() const { return m_name; }
    void SetTimeScale(int scale) { m_timeScale = scale; }
    int64_t TimeScale() const { return m_timeScale; }
    int GetStreamType() const { return m_streamType; }
    std::wstring StreamTypeName() const;
    int GetStreamError() const { return m_error; }
    std::wstring StreamErrorText() const;
    int StreamNumber() const { return m_streamNumber; }
    int64_t FrameCount() const { return m_frameCount; }
    int64_t Duration() const { return m_durationSum; }
    int64_t DurationMin() const { return m_durationMin; }
    int64_t DurationMax() const { return m_durationMax; }
    int64_t GetFramePositionMax() const { return m_positionMax; }

    int64_t GetFrameDurationCount() const { return m_durations.count; }
    int64_t GetKeyFrameCount() const { return m_keyFrames.count; }
    int64_t GetFrameSizeCount() const { return m_sizes.count; }
    int64_t GetFramePositionCount() const { return m_positions.count; }
    int64_t GetFrameDurationBuffer(long long first, long long count, long long *out);
    int64_t GetKeyFrameIndex(long long first, long long count, unsigned int *out);
    int64_t GetFrameSizeBuffer(long long first, long long count, unsigned int *out);
    int64_t GetFramePositionBuffer(long long first, long long count, long long *out);

    // Records header at once, its duration provisional (the track's period,
    // or without one the last duration) until the next frame gives the true
    // one; null ends the track (the pending frame lasts until the end set by
    // SetEnd, or keeps its provisional duration). False when a record could
    // not be written: header is not taken, and a pending frame whose
    // duration could not be put right keeps the provisional one.
    bool WriteHeader(FileWriterFrameHeader *header);
    // How long one frame lasts in the track's ticks (0: unknown): the
    // provisional duration, so that a recording killed at any frame, its
    // first too, is finished with its last frame a period long.
    void SetPeriod(int64_t ticks) { m_period = ticks > 0 ? ticks : 0; }
    // Where the track ends, in its ticks on the frames' timeline: the frame
    // still pending at the end lasts until then, when that lies after its
    // start. A recording cut in parts ends a part where the next one starts,
    // so a gap in the stamps just before the cut stays in the part it ends.
    void SetEnd(int64_t end) { m_end = end; }
    // Appends a new frame's records (its duration as header gives it) to
    // every table, or to none (false).
    bool PushHeader(FileWriterFrameHeader *header);
    void CalculateStatistics(FileWriterFrameHeader *header);
    void Stop();

    // Numbers the track and names its tables after path (by the writer);
    // they are made and removed in path's folder dirFd, the writer's handle,
    // which outlives the track.
    void StreamInit(int number, const std::wstring &path, int dirFd);
    // Records a failure once; the first code stays.
    void SetError(int code, const char *what);

    // The description file's name (empty before StreamInit) and whether it
    // was written for this recording.
    const std::wstring &DescriptionName() const { return m_descriptionName; }
    bool Described() const { return m_described; }
    void SetDescribed() { m_described = true; }
    // The description file is the track's own (made or taken up): it goes
    // with the track while its name is still that file.
    void SetDescriptionFile(dev_t dev, ino_t ino);
    // Takes up the tables an earlier run left under this track's names (after
    // StreamInit) in the folder dirFd, read only: the frames every table has
    // records for are taken as long as each lies after the track's previous
    // one and within [dataStart, dataEnd) of the output file, with a usable
    // duration; key frames as long as they rise and name a frame taken. The
    // tables are left as they are (records past those taken are not read
    // again) and the figures are counted again. A track whose tables were
    // not all made (killed before or between its first frame's records)
    // holds no frame. False with why when a table cannot be used.
    bool AdoptTables(int dirFd, int64_t dataStart, int64_t dataEnd, std::string &why);
    // Lets go of the table and description files without removing them (a
    // recording that could not be taken up keeps what lies on the disk).
    void ForgetFiles();

protected:
    explicit FileWriterStream(int type) : m_streamType(type) {}

private:
    // The pending frame is counted with duration d, its duration record put
    // right first when it differs; false when that failed (it is counted
    // with the recorded one).
    bool SettlePending(int64_t d);
    bool Append(FrameTableFile &table, const void *record, size_t size);
    // Cuts the table back to count records (a record written in part, or
    // the records of a frame whose other records failed).
    static void Truncate(FrameTableFile &table, int64_t count, size_t size);
    int64_t ReadTable(FrameTableFile &table, long long first, long long count, void *out, size_t size);
    void CloseTable(FrameTableFile &table);

    int m_streamType = STREAM_NONE;
    int m_streamNumber = -1;
    int m_error = ERR_OK;
    int64_t m_timeScale = 90000;
    std::string m_name;
    FileWriterFrameHeader m_pending{};
    bool m_hasPending = false;
    int64_t m_durationSum = 0;
    int64_t m_durationMin = -1;
    int64_t m_durationMax = -1;
    int64_t m_lastDuration = 0;
    int64_t m_period = 0;
    int64_t m_end = -1; // none: the last frame keeps its provisional duration
    int64_t m_frameCount = 0;
    FrameTableFile m_durations;
    FrameTableFile m_keyFrames;
    FrameTableFile m_sizes;
    FrameTableFile m_positions;
    int64_t m_positionMax = 0;
    std::wstring m_descriptionName;
    int m_dirFd = -1;  // the writer's folder handle, not owned
    bool m_descriptionOwn = false;
    dev_t m_descriptionDev = 0;
    ino_t m_descriptionIno = 0;
    bool m_described = false;
};

class FileWriterStreamVideo : public FileWriterStream
{
public:
    FileWriterStreamVideo() : FileWriterStream(STREAM_VIDEO) {}
    void InitVideo(int width, int height)
    {
        m_width = width;
        m_height = height;
    }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    void SetAvcc(const char *bytes, int len) { m_avcc.assign(bytes, bytes + (len > 0 ? len : 0)); }
    const char *Avcc() const { return m_avcc.empty() ? nullptr : m_avcc.data(); }
    int AvccSize() const { return static_cast<int>(m_avcc.size()); }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<char> m_avcc;
};

class FileWriterStreamAudio : public FileWriterStream
{
public:
    FileWriterStreamAudio() : FileWriterStream(STREAM_AUDIO) {}
    void InitAudio(int sampleRate, int channels, int bitRate, AudioFrame::Format format)
    {
        m_sampleRate = sampleRate;
        m_channels = channels;
        m_bitRate = bitRate;
        m_format = format;
    }
    int SampleRate() const { return m_sampleRate; }
    int ChannelCount() const { return m_channels; }
    int BitRate() const { return m_bitRate; }
    AudioFrame::Format Format() const { return m_format; }

private:
    int m_sampleRate = 0;
    int m_channels = 0;
    int m_bitRate = 0;
    AudioFrame::Format m_format = AudioFrame::ENC_NOT_SET;
};

class FileWriterBase
{
public:
    FileWriterBase();
    virtual ~FileWriterBase();
    FileWriterBase(const FileWriterBase &) = delete;
    FileWriterBase &operator=(const FileWriterBase &) = delete;

    // Creates path, and later its side files, as new files: a name in use
    // (path, or a side file's "<path>_...hdr_tmp") is never opened, and
    // NameTaken() then tells the caller to choose another. dirFd, when
    // given, is path's folder, reached by the caller without links: every
    // file is then made and removed from it (the writer keeps a copy of the
    // handle), and path is only the name shown. Without it the folder is
    // opened by its name.
    virtual bool Open(std::wstring path, int dirFd = -1);
    // Whether the last Open failed because a name it needed was taken.
    bool NameTaken() const { return m_nameTaken; }
    virtual void Close();
    virtual void Stop();

    // Takes the track (owned from then on) and numbers it. A track without a
    // positive time scale is refused: false, and the caller keeps it.
    bool StreamAdd(FileWriterStream *stream);
    FileWriterStream *GetStream(int number);
    int StreamTimeScale(int number);
    int TimeScale() const { return m_timeScale; }
    void SetEncoderName(const std::wstring &name) { m_encoderName = name; }
    bool WriteFrame(int number, FileWriterFrameHeader *header, void *data, int len);
    void StreamClean();
    int StreamCount() const { return static_cast<int>(m_streams.size()); }

    int64_t FilePos();
    void FileSeek(long long pos);
    void WriteHeaderSize32(long long start, long long extra);
    void WriteHeaderSize64(long long start, long long extra);

    void Write_byte(unsigned int v);
    void Write_usint(unsigned short v);
    void Write_usintI(unsigned short v);
    void Write_uint(unsigned int v);
    void Write_uintI(unsigned int v);
    void Write_long(long long v);
    void Write_longI(long long v);
    void Write_buffer(const void *data, int len);
    static unsigned short Invert16(unsigned short v);
    static unsigned int Invert32(unsigned int v);
    static unsigned long long Invert64(unsigned long long v);

    // Durations from Stop, movie ticks; -90000 for a kind without tracks.
    int64_t ShortestDuration() const { return m_shortest; }
    int64_t ShortestAudioDuration() const { return m_shortestAudio; }
    int64_t ShortestVideoDuration() const { return m_shortestVideo; }
    // 0, or the first error code any track or the index writing reported
    // (kept after Close, so a failed recording is not taken for a good one).
    int Error() const { return m_error; }
    bool IsOpen() const { return m_file != nullptr; }

    // True while a writer of this process has path open (a recording being
    // made is never taken for one cut short; another process's writer holds
    // the file's lock, which Resume asks for).
    static bool IsBeingWritten(const std::wstring &path);

    // Room kept for the index, per frame of any track and for the rest of
    // the boxes; the room grows by at least kIndexRoomStep at a time.
    static constexpr int64_t kIndexBytesPerFrame = 24; // stts, stss, stsz and co64 entries at most
    static constexpr int64_t kIndexRoomBase = 16384;
    static constexpr int64_t kIndexRoomStep = 65536;
    int64_t IndexRoom() const { return m_roomSize; }

protected:
    // Records a failed write of the index or boxes (logged once).
    void NoteWriteFailure();
    // The first failure while frames come in: logged once with the
    // system's reason; ends the recording.
    void FrameWriteFailed(FileWriterStream *stream, const char *what);
    // Makes sure the room holds the index of frames frames; false when the
    // disk has no more room. Allocates nothing in memory.
    bool KeepIndexRoom(int64_t frames);
    // Gives the room back to the disk, just before the index is written.
    void ReleaseIndexRoom();
    // Writes the track's description file (once, at its first frame).
    void DescribeTrack(FileWriterStream *stream);
    // A track made from a description file's text (null when it is not one
    // or lacks a field); the encoder name it names goes to encoder.
    static FileWriterStream *TrackFromDescription(const std::string &text, std::wstring &encoder);
    // Marks path as open in this process (false: another writer has it and
    // exclusive was asked), and lets it go again.
    static bool ClaimPath(const std::wstring &path, bool exclusive);
    static void ReleasePath(const std::wstring &path);
    static std::wstring IndexRoomName(const std::wstring &path);
    // Lets go of m_dirFd.
    void CloseFolder();

    FILE *m_file = nullptr;
    std::wstring m_path;
    int m_dirFd = -1;  // owned: the folder of m_path, while a file is open
    std::vector<FileWriterStream *> m_streams;  // owned
    std::wstring m_encoderName;
    int m_timeScale = 90000;
    int64_t m_shortest = 0;
    int64_t m_shortestAudio = 0;
    int64_t m_shortestVideo = 0;
    int m_error = 0;
    int m_roomFd = -1;        // the index room file, -1 when none
    int64_t m_roomSize = 0;   // bytes allocated to it
    int64_t m_frames = 0;     // frames taken, every track
    bool m_nameTaken = false;
};
