#include "RTMP/FileWriterBase.h"

#include "Control/DebugLog.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray Utf8(const std::wstring &path)
{
    return QString::fromStdWString(path).toUtf8();
}

FILE *OpenUtf8(const std::wstring &path, const char *mode)
{
    return std::fopen(Utf8(path).constData(), mode);
}

std::wstring IndexRoomName(const std::wstring &path)
{
    return path + L"_indexroom.hdr_tmp";
}

}  // namespace

// ---- track ----

FileWriterStream::FileWriterStream() = default;

FileWriterStream::~FileWriterStream()
{
    CloseTable(m_durations);
    CloseTable(m_keyFrames);
    CloseTable(m_sizes);
    CloseTable(m_positions);
}

void FileWriterStream::CloseTable(FrameTableFile &table)
{
    if (table.file)
        std::fclose(table.file);
    table.file = nullptr;
    if (!table.name.empty())
        QFile::remove(QString::fromStdWString(table.name));
}

std::wstring FileWriterStream::StreamTypeName() const
{
    switch (m_streamType) {
    case STREAM_VIDEO: return L"Video";
    case STREAM_AUDIO: return L"Audio";
    default: return L"Unk";
    }
}

std::wstring FileWriterStream::StreamErrorText() const
{
    switch (m_error) {
    case ERR_OK: return L"Ok";
    case ERR_OPEN: return L"Can't Open file";
    case ERR_WRITE: return L"Can't Write file";
    case ERR_READ: return L"Can't Read file";
    default: return L"Unknown";
    }
}

void FileWriterStream::SetError(int code, const char *what)
{
    if (m_error != ERR_OK)
        return;
    m_error = code;
    DebugLog("FileWriterStream %d (%s): %s: %s", m_streamNumber, StreamTypeName(), StreamErrorText(), what);
}

void FileWriterStream::StreamInit(int number, const std::wstring &path)
{
    m_streamNumber = number;
    const std::wstring base = path + L"_" + std::to_wstring(number) + L"_" + StreamTypeName();
    m_durations.name = base + L"_frameduration.hdr_tmp";
    m_keyFrames.name = base + L"_keyframe.hdr_tmp";
    m_sizes.name = base + L"_framesize.hdr_tmp";
    m_positions.name = base + L"_framepos.hdr_tmp";
}

// Unbuffered: a record is on the disk when this returns true, so a full
// disk never takes records that were already counted.
bool FileWriterStream::Append(FrameTableFile &table, const void *record, size_t size)
{
    if (!table.file && !table.name.empty()) {
        table.file = OpenUtf8(table.name, "wb+");
        if (table.file)
            std::setvbuf(table.file, nullptr, _IONBF, 0);
        else
            SetError(ERR_OPEN, "table file");
    }
    if (!table.file)
        return false;
    if (std::fwrite(record, size, 1, table.file) != 1) {
        SetError(ERR_WRITE, "table file");
        Truncate(table, table.count, size);
        return false;
    }
    ++table.count;
    return true;
}

void FileWriterStream::Truncate(FrameTableFile &table, int64_t count, size_t size)
{
    if (!table.file)
        return;
    std::clearerr(table.file);
    const off_t end = static_cast<off_t>(count * static_cast<int64_t>(size));
    if (ftruncate(fileno(table.file), end) == 0)
        table.count = count;
    fseeko(table.file, end, SEEK_SET);
}

int64_t FileWriterStream::ReadTable(FrameTableFile &table, long long first, long long count, void *out, size_t size)
{
    if (!table.file || first < 0 || count <= 0 || first >= table.count)
        return 0;
    if (first + count > table.count)
        count = table.count - first;
    if (std::fflush(table.file) != 0 || fseeko(table.file, static_cast<off_t>(first * size), SEEK_SET) != 0) {
        SetError(ERR_READ, "table seek");
        return 0;
    }
    const size_t got = std::fread(out, size, static_cast<size_t>(count), table.file);
    if (got != static_cast<size_t>(count))
        SetError(ERR_READ, "table read");
    // Records are appended at the end.
    fseeko(table.file, static_cast<off_t>(table.count * static_cast<int64_t>(size)), SEEK_SET);
    return static_cast<int64_t>(got);
}

int64_t FileWriterStream::GetFrameDurationBuffer(long long first, long long count, long long *out)
{
    return ReadTable(m_durations, first, count, out, sizeof(long long));
}

int64_t FileWriterStream::GetKeyFrameIndex(long long first, long long count, unsigned int *out)
{
    return ReadTable(m_keyFrames, first, count, out, sizeof(unsigned int));
}

int64_t FileWriterStream::GetFrameSizeBuffer(long long first, long long count, unsigned int *out)
{
    return ReadTable(m_sizes, first, count, out, sizeof(unsigned int));
}

int64_t FileWriterStream::GetFramePositionBuffer(long long first, long long count, long long *out)
{
    return ReadTable(m_positions, first, count, out, sizeof(long long));
}

bool FileWriterStream::WriteHeader(FileWriterFrameHeader *header)
{
    if (!header) {
        if (m_hasPending) {
            m_pending.duration = static_cast<int32_t>(m_lastDuration);
            if (!PushHeader(&m_pending))
                return false;
            m_hasPending = false;
        }
        return true;
    }
    if (!m_hasPending) {
        m_pending = *header;
        m_pending.timestamp = 0;
        m_hasPending = true;
        return true;
    }
    int64_t d = header->timestamp - m_pending.timestamp;
    if (d <= 0) {
        DebugLog("FileWriterStream::WriteHeader: *** Frame Duration is negative %i", static_cast<int>(d));
        d = 1;
    }
    m_pending.duration = static_cast<int32_t>(d);
    if (!PushHeader(&m_pending))
        return false;
    m_lastDuration = d;
    m_pending = *header;
    return true;
}

void FileWriterStream::CalculateStatistics(FileWriterFrameHeader *h)
{
    h->index = static_cast<uint32_t>(m_frameCount);
    m_durationSum += h->duration;
    if (m_durationMin == -1 || h->duration < m_durationMin)
        m_durationMin = h->duration;
    if (m_durationMax == -1 || h->duration > m_durationMax)
        m_durationMax = h->duration;
}

// All records of a frame or none: a table shorter than the others would
// shift every later frame's timing or offset in the index.
bool FileWriterStream::PushHeader(FileWriterFrameHeader *h)
{
    const long long duration = h->duration;
    const unsigned int index = static_cast<uint32_t>(m_frameCount);
    const unsigned int size = h->size;
    const long long position = h->position;
    const int64_t before[4] = {m_durations.count, m_keyFrames.count, m_sizes.count, m_positions.count};
    const bool written = Append(m_durations, &duration, sizeof duration) &&
                         (!h->keyFrame || Append(m_keyFrames, &index, sizeof index)) &&
                         Append(m_sizes, &size, sizeof size) && Append(m_positions, &position, sizeof position);
    if (!written) {
        Truncate(m_durations, before[0], sizeof duration);
        Truncate(m_keyFrames, before[1], sizeof index);
        Truncate(m_sizes, before[2], sizeof size);
        Truncate(m_positions, before[3], sizeof position);
        return false;
    }
    CalculateStatistics(h);
    m_positionMax = std::max<int64_t>(m_positionMax, h->position);
    ++m_frameCount;
    return true;
}

void FileWriterStream::Stop()
{
    WriteHeader(nullptr);
}

// ---- writer ----

FileWriterBase::FileWriterBase() : m_encoderName(L"Quillon") {}

FileWriterBase::~FileWriterBase()
{
    FileWriterBase::Close();
}

bool FileWriterBase::Open(std::wstring path)
{
    if (path.empty())
        return false;
    if (m_file)
        Close();
    m_file = OpenUtf8(path, "wb");
    if (!m_file) {
        DebugLog("FileWriterBase::Open: Error. Can't open file for writing %s", QString::fromStdWString(path));
        return false;
    }
    m_path = path;
    m_error = 0;
    m_frames = 0;
    m_roomFd = ::open(Utf8(IndexRoomName(path)).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                      0600);
    if (m_roomFd < 0 || !KeepIndexRoom(0)) {
        // A disk without room for the index would give a file nothing plays.
        DebugLog("FileWriterBase::Open: Error. No room for the index of %s: %s", QString::fromStdWString(path),
                 std::strerror(errno));
        ReleaseIndexRoom();
        std::fclose(m_file);
        m_file = nullptr;
        QFile::remove(QString::fromStdWString(path));
        return false;
    }
    for (size_t i = 0; i < m_streams.size(); ++i)
        m_streams[i]->StreamInit(static_cast<int>(i), m_path);
    return true;
}

void FileWriterBase::Close()
{
    ReleaseIndexRoom();
    for (FileWriterStream *s : m_streams)
        if (s->GetStreamError() != 0 && m_error == 0)
            m_error = s->GetStreamError();
    StreamClean();
    if (m_file) {
        if (std::fclose(m_file) != 0)
            NoteWriteFailure();
        m_file = nullptr;
    }
}

bool FileWriterBase::KeepIndexRoom(int64_t frames)
{
    const int64_t need = kIndexRoomBase + kIndexBytesPerFrame * frames;
    if (m_roomFd < 0)
        return false;
    if (need <= m_roomSize)
        return true;
    const int64_t size = need + std::max(kIndexRoomStep, need / 4);
    const int failed = posix_fallocate(m_roomFd, 0, static_cast<off_t>(size));
    if (failed != 0) {
        errno = failed;
        return false;
    }
    m_roomSize = size;
    return true;
}

void FileWriterBase::ReleaseIndexRoom()
{
    if (m_roomFd < 0)
        return;
    ::close(m_roomFd);
    m_roomFd = -1;
    m_roomSize = 0;
    QFile::remove(QString::fromStdWString(IndexRoomName(m_path)));
}

void FileWriterBase::Stop()
{
    // The pending frames and the index go where the room was.
    ReleaseIndexRoom();
    double shortest = -1.0, audio = -1.0, video = -1.0;
    for (FileWriterStream *s : m_streams) {
        s->Stop();
        const double length = static_cast<double>(s->Duration()) / static_cast<double>(s->TimeScale());
        if (shortest < 0 || length < shortest)
            shortest = length;
        if (s->GetStreamType() == FileWriterStream::STREAM_AUDIO && (audio < 0 || length < audio))
            audio = length;
        if (s->GetStreamType() == FileWriterStream::STREAM_VIDEO && (video < 0 || length < video))
            video = length;
    }
    m_shortest = static_cast<int64_t>(shortest * m_timeScale);
    m_shortestAudio = static_cast<int64_t>(audio * m_timeScale);
    m_shortestVideo = static_cast<int64_t>(video * m_timeScale);
}

bool FileWriterBase::StreamAdd(FileWriterStream *stream)
{
    // Every duration of the track is divided by its time scale.
    if (stream->TimeScale() <= 0) {
        DebugLog("FileWriter: track %s refused: time scale %d", stream->StreamName(), stream->TimeScale());
        return false;
    }
    stream->StreamInit(static_cast<int>(m_streams.size()), m_path);
    m_streams.push_back(stream);
    return true;
}

FileWriterStream *FileWriterBase::GetStream(int number)
{
    for (FileWriterStream *s : m_streams)
        if (s->StreamNumber() == number)
            return s;
    return nullptr;
}

int FileWriterBase::StreamTimeScale(int number)
{
    FileWriterStream *s = GetStream(number);
    return s ? static_cast<int>(s->TimeScale()) : 1;
}

// The frame goes to the disk before it is indexed: a frame that did not
// fully arrive (full disk, size limit) is left out of the index, and so is
// every frame after it. Per frame: allocates nothing.
bool FileWriterBase::WriteFrame(int number, FileWriterFrameHeader *header, void *data, int len)
{
    FileWriterStream *s = GetStream(number);
    if (!s || !m_file || m_error != 0)
        return false;
    if (!KeepIndexRoom(m_frames + 1)) {
        FrameWriteFailed(s, "no room left for the index");
        return false;
    }
    header->position = FilePos();
    const bool written = (len <= 0 || std::fwrite(data, static_cast<size_t>(len), 1, m_file) == 1) &&
                         std::fflush(m_file) == 0;
    if (!written) {
        FrameWriteFailed(s, "frame data");
        std::clearerr(m_file);
        FileSeek(header->position);
        return false;
    }
    // A frame whose data arrived but whose predecessor's records did not
    // stays out of the index: its bytes are left unreferenced.
    if (!s->WriteHeader(header)) {
        FrameWriteFailed(s, "frame table");
        return false;
    }
    ++m_frames;
    return true;
}

void FileWriterBase::FrameWriteFailed(FileWriterStream *stream, const char *what)
{
    const int reason = errno;
    stream->SetError(FileWriterStream::ERR_WRITE, what);
    if (m_error != 0)
        return;
    m_error = FileWriterStream::ERR_WRITE;
    DebugLog("FileWriterBase: Can't Write file %s (%s): %s; nothing more is recorded in it",
             QString::fromStdWString(m_path), what, std::strerror(reason));
}

void FileWriterBase::StreamClean()
{
    for (FileWriterStream *s : m_streams)
        delete s;
    m_streams.clear();
}

int64_t FileWriterBase::FilePos()
{
    return m_file ? static_cast<int64_t>(ftello(m_file)) : 0;
}

void FileWriterBase::FileSeek(long long pos)
{
    if (m_file && fseeko(m_file, static_cast<off_t>(pos), SEEK_SET) != 0)
        NoteWriteFailure();
}

void FileWriterBase::WriteHeaderSize32(long long start, long long extra)
{
    const int64_t p = FilePos();
    FileSeek(start);
    Write_uintI(static_cast<unsigned int>(p - start + extra));
    FileSeek(p);
}

void FileWriterBase::WriteHeaderSize64(long long start, long long extra)
{
    const int64_t p = FilePos();
    FileSeek(start + 8);
    Write_longI(p - start + extra);
    FileSeek(p);
}

void FileWriterBase::NoteWriteFailure()
{
    if (m_error != 0)
        return;
    m_error = FileWriterStream::ERR_WRITE;
    DebugLog("FileWriterBase: Can't Write file %s", QString::fromStdWString(m_path));
}

void FileWriterBase::Write_buffer(const void *data, int len)
{
    if (!m_file || len <= 0)
        return;
    if (std::fwrite(data, static_cast<size_t>(len), 1, m_file) != 1)
        NoteWriteFailure();
}

void FileWriterBase::Write_byte(unsigned int v)
{
    const unsigned char b = static_cast<unsigned char>(v);
    Write_buffer(&b, 1);
}

void FileWriterBase::Write_usint(unsigned short v)
{
    Write_buffer(&v, 2);
}

void FileWriterBase::Write_usintI(unsigned short v)
{
    Write_usint(Invert16(v));
}

void FileWriterBase::Write_uint(unsigned int v)
{
    Write_buffer(&v, 4);
}

void FileWriterBase::Write_uintI(unsigned int v)
{
    Write_uint(Invert32(v));
}

void FileWriterBase::Write_long(long long v)
{
    Write_buffer(&v, 8);
}

void FileWriterBase::Write_longI(long long v)
{
    Write_long(static_cast<long long>(Invert64(static_cast<unsigned long long>(v))));
}

unsigned short FileWriterBase::Invert16(unsigned short v)
{
    return static_cast<unsigned short>((v >> 8) | (v << 8));
}

unsigned int FileWriterBase::Invert32(unsigned int v)
{
    return __builtin_bswap32(v);
}

unsigned long long FileWriterBase::Invert64(unsigned long long v)
{
    return __builtin_bswap64(v);
}
