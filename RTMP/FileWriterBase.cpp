#include "RTMP/FileWriterBase.h"

#include "Control/DebugLog.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Utf8(const std::wstring &path)
{
    return QString::fromStdWString(path).toUtf8();
}

// Keeps fd, opened non-blocking, when it is a plain file of this user with
// no other name and lets it block from then on; otherwise closes it and
// says why, errno EPERM.
const char *KeptIfPlain(int fd)
{
    struct stat st {};
    const char *wrong = nullptr;
    if (fstat(fd, &st) != 0)
        wrong = "it cannot be examined";
    else if (!S_ISREG(st.st_mode))
        wrong = "it is not a plain file";
    else if (st.st_uid != geteuid())
        wrong = "it belongs to another user";
    else if (st.st_nlink != 1)
        wrong = "it has other names";  // a hard link to a file elsewhere
    if (wrong) {
        ::close(fd);
        errno = EPERM;
        return wrong;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return nullptr;
}

// The last part of path: every file of a recording is reached by it from
// the folder handle the writer holds, never by its whole path again.
QByteArray Leaf(const std::wstring &path)
{
    return QFileInfo(QString::fromStdWString(path)).fileName().toUtf8();
}

// Creates path (in the folder dirFd) as a new file of the writer's own:
// never an existing name, so nothing planted there (a link, a hard link to a
// file elsewhere, a FIFO, another user's file) is followed, emptied or
// written. -1 (errno EEXIST when the name is taken) otherwise.
int CreateNewFile(int dirFd, const std::wstring &path, mode_t mode)
{
    return ::openat(dirFd, Leaf(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                    mode);
}

FILE *CreateNewOutput(int dirFd, const std::wstring &path)
{
    const int fd = CreateNewFile(dirFd, path, 0600);
    FILE *f = fd >= 0 ? fdopen(fd, "wb+") : nullptr;
    if (!f && fd >= 0) {
        RemoveIfStill(dirFd, path, fd);
        ::close(fd);
    }
    return f;
}

// Whether a name the writer would give a side file of path (its tables,
// descriptions and index room: "<path>_..." ending in ".hdr_tmp") is taken
// in path's folder dirFd.
bool SideNameTaken(int dirFd, const std::wstring &path)
{
    const QByteArray prefix = Leaf(path) + '_';
    const QByteArray suffix = ".hdr_tmp";
    for (const QByteArray &name : NamesIn(dirFd))
        if (name.startsWith(prefix) && name.endsWith(suffix))
            return true;
    return false;
}

// The output paths writers of this process have open, with how many.
std::mutex g_pathsLock;
std::map<std::wstring, int> &OpenPaths()  // guarded by g_pathsLock
{
    static std::map<std::wstring, int> paths;
    return paths;
}

constexpr const char *kDescriptionMagic = "quillon-track 1";

int64_t FileSize(FILE *f)
{
    struct stat st {};
    return f && fstat(fileno(f), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

}  // namespace

int OpenLeftoverFile(int dirFd, const char *name, int access, std::string &why)
{
    // Non-blocking: opening a FIFO with no writer would wait for ever.
    const int fd = ::openat(dirFd, name, access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int reason = errno;
        why = reason == ELOOP ? "it is a link" : std::strerror(reason);
        errno = reason;
        return -1;
    }
    if (const char *wrong = KeptIfPlain(fd)) {
        why = wrong;
        return -1;
    }
    return fd;
}

QList<QByteArray> NamesIn(int dirFd)
{
    QList<QByteArray> names;
    const int own = dirFd < 0 ? -1 : ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    DIR *dir = own < 0 ? nullptr : ::fdopendir(own);
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return names;
    }
    ::rewinddir(dir);  // the copy shares its place with dirFd
    while (const dirent *e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names << QByteArray(e->d_name);
    ::closedir(dir);
    return names;
}

int OpenFolderOf(const std::wstring &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(QString::fromStdWString(path)).absolutePath());
    return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void RemoveIfStill(const std::wstring &name, int fd)
{
    RemoveIfStill(AT_FDCWD, name, fd);
}

void RemoveIfStill(const std::wstring &name, dev_t dev, ino_t ino)
{
    RemoveIfStill(AT_FDCWD, name, dev, ino);
}

void RemoveIfStill(int dirFd, const std::wstring &name, int fd)
{
    struct stat mine {};
    if (fd >= 0 && fstat(fd, &mine) == 0)
        RemoveIfStill(dirFd, name, mine.st_dev, mine.st_ino);
}

void RemoveIfStill(int dirFd, const std::wstring &name, dev_t dev, ino_t ino)
{
    if (name.empty())
        return;
    const QByteArray at = dirFd == AT_FDCWD ? Utf8(name) : Leaf(name);
    struct stat there {};
    if (fstatat(dirFd, at.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == dev &&
        there.st_ino == ino)
        ::unlinkat(dirFd, at.constData(), 0);
}

// ---- track ----

FileWriterStream::FileWriterStream() = default;

FileWriterStream::~FileWriterStream()
{
    CloseTable(m_durations);
    CloseTable(m_keyFrames);
    CloseTable(m_sizes);
    CloseTable(m_positions);
    if (m_descriptionOwn)
        RemoveIfStill(m_dirFd, m_descriptionName, m_descriptionDev, m_descriptionIno);
}

void FileWriterStream::ForgetFiles()
{
    for (FrameTableFile *t : {&m_durations, &m_keyFrames, &m_sizes, &m_positions}) {
        if (t->file)
            std::fclose(t->file);
        t->file = nullptr;
        t->name.clear();
    }
    m_descriptionName.clear();
    m_descriptionOwn = false;
}

void FileWriterStream::SetDescriptionFile(dev_t dev, ino_t ino)
{
    m_descriptionDev = dev;
    m_descriptionIno = ino;
    m_descriptionOwn = true;
}

bool FileWriterStream::AdoptTables(int dirFd, int64_t dataStart, int64_t dataEnd, std::string &why)
{
    struct Table {
        FrameTableFile &t;
        size_t size;
        bool needed;
    } tables[] = {{m_durations, sizeof(long long), true},
                  {m_keyFrames, sizeof(unsigned int), false},
                  {m_sizes, sizeof(unsigned int), true},
                  {m_positions, sizeof(long long), true}};
    std::string absent;  // the first needed table found missing, and why
    for (Table &x : tables) {
        const QByteArray name = QFileInfo(QString::fromStdWString(x.t.name)).fileName().toUtf8();
        std::string openWhy;
        const int fd = name.isEmpty() ? -1 : OpenLeftoverFile(dirFd, name.constData(), O_RDONLY, openWhy);
        if (fd < 0 && errno != ENOENT) {
            why = "table " + name.toStdString() + ": " + openWhy;
            return false;
        }
        if (fd < 0 && x.needed && absent.empty())
            absent = "table " + name.toStdString() + ": " + openWhy;
        x.t.file = fd < 0 ? nullptr : fdopen(fd, "rb");
        if (fd >= 0 && !x.t.file) {
            ::close(fd);
            why = "table " + name.toStdString() + " cannot be read";
            return false;
        }
        if (x.t.file)
            std::setvbuf(x.t.file, nullptr, _IONBF, 0);
        x.t.count = FileSize(x.t.file) / static_cast<int64_t>(x.size);
    }
    // Only a key-frame table may be missing (a track without any), or a
    // table of a track whose first frame's records were cut short: the
    // tables are made at those, and a kill between its description and them
    // leaves some or none (a track of no frames).
    if (!absent.empty() && std::max({m_durations.count, m_keyFrames.count, m_sizes.count, m_positions.count}) > 1) {
        why = absent;
        return false;
    }
    // A kill between a frame's records leaves some tables one record
    // longer: the frame is taken only when every table has it. What the
    // tables say is checked against what the file holds, so a damaged or
    // planted table cannot make an index that points outside the frames or
    // is larger than the frames themselves: a track's frames follow one
    // another in the file, and there cannot be more of them than bytes.
    const int64_t records = std::min({m_durations.count, m_sizes.count, m_positions.count});
    const int64_t most = std::min<int64_t>({records, std::max<int64_t>(dataEnd - dataStart, 0),
                                            int64_t(std::numeric_limits<uint32_t>::max())});
    const int64_t longest = m_timeScale * kMaxTrackSeconds;
    std::unique_ptr<long long[]> positions(new long long[kReadBlock]);
    std::unique_ptr<long long[]> durations(new long long[kReadBlock]);
    std::unique_ptr<unsigned int[]> sizes(new unsigned int[kReadBlock]);
    m_frameCount = 0;
    m_durationSum = 0;
    m_durationMin = m_durationMax = -1;
    m_positionMax = 0;
    int64_t next = dataStart;  // where the track's next frame may start
    for (int64_t first = 0; m_frameCount == first && first < most; first += kReadBlock) {
        const int64_t n = std::min(kReadBlock, most - first);
        if (ReadTable(m_positions, first, n, positions.get(), sizeof(long long)) != n ||
            ReadTable(m_sizes, first, n, sizes.get(), sizeof(unsigned int)) != n ||
            ReadTable(m_durations, first, n, durations.get(), sizeof(long long)) != n)
            break;
        for (int64_t i = 0; i < n; ++i) {
            const int64_t at = positions[i], size = sizes[i], duration = durations[i];
            // A frame of no bytes is none: the writer never records one, and
            // planted by the million they would make an index of nothing.
            if (at < next || at > dataEnd || size == 0 || size > dataEnd - at || duration < 0 ||
                duration > std::numeric_limits<int32_t>::max() || duration > longest - m_durationSum)
                break;
            FileWriterFrameHeader h{};
            h.duration = static_cast<int32_t>(duration);
            CalculateStatistics(&h);
            ++m_frameCount;
            m_positionMax = at;
            next = at + size;
        }
    }
    const int64_t frames = m_frameCount;
    // Key frames are listed in rising order: those of frames cut off go
    // too, and so does whatever follows a record out of order.
    int64_t keys = 0;
    int64_t previous = -1;
    for (int64_t first = 0; keys == first && first < m_keyFrames.count; first += kReadBlock) {
        const int64_t n = ReadTable(m_keyFrames, first, kReadBlock, sizes.get(), sizeof(unsigned int));
        for (int64_t i = 0; i < n && static_cast<int64_t>(sizes[i]) < frames && static_cast<int64_t>(sizes[i]) > previous;
             ++i) {
            previous = sizes[i];
            ++keys;
        }
    }
    if (m_error != ERR_OK) {
        why = "tables cannot be read";
        return false;
    }
    // Only the records taken are read from here on.
    m_durations.count = m_sizes.count = m_positions.count = frames;
    m_keyFrames.count = keys;
    m_described = true;
    return true;
}

// The table goes from the disk while its name is still the file this track
// made or took up: whatever lies there instead is left alone.
void FileWriterStream::CloseTable(FrameTableFile &table)
{
    if (!table.file)
        return;
    RemoveIfStill(m_dirFd, table.name, fileno(table.file));
    std::fclose(table.file);
    table.file = nullptr;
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

void FileWriterStream::StreamInit(int number, const std::wstring &path, int dirFd)
{
    m_streamNumber = number;
    m_dirFd = dirFd;
    const std::wstring base = path + L"_" + std::to_wstring(number) + L"_" + StreamTypeName();
    m_durations.name = base + L"_frameduration.hdr_tmp";
    m_keyFrames.name = base + L"_keyframe.hdr_tmp";
    m_sizes.name = base + L"_framesize.hdr_tmp";
    m_positions.name = base + L"_framepos.hdr_tmp";
    m_descriptionName = base + L"_track.hdr_tmp";
}

// Unbuffered: a record is on the disk when this returns true, so a full
// disk never takes records that were already counted.
bool FileWriterStream::Append(FrameTableFile &table, const void *record, size_t size)
{
    if (!table.file && !table.name.empty()) {
        table.file = CreateNewOutput(m_dirFd, table.name);
        if (table.file)
            std::setvbuf(table.file, nullptr, _IONBF, 0);
        else
            SetError(ERR_OPEN, errno == EEXIST ? "table file: its name is taken" : "table file");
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
        if (!m_hasPending)
            return true;
        // Until the end, when one is set after the frame; otherwise as long
        // as it was recorded.
        return SettlePending(m_end > m_pending.timestamp ? m_end - m_pending.timestamp : m_pending.duration);
    }
    // The track's first frame starts it.
    const bool first = !m_hasPending && m_frameCount == 0;
    if (m_hasPending) {
        int64_t d = header->timestamp - m_pending.timestamp;
        if (d <= 0) {
            DebugLog("FileWriterStream::WriteHeader: *** Frame Duration is negative %i", static_cast<int>(d));
            d = 1;
        }
        if (!SettlePending(d))
            return false;
    }
    FileWriterFrameHeader next = *header;
    if (first)
        next.timestamp = 0;
    // Provisional, and what a kill before the next frame leaves in the
    // tables: a period, or the last duration where the track has none.
    next.duration = static_cast<int32_t>(m_period > 0 ? m_period : m_lastDuration);
    if (!PushHeader(&next))
        return false;
    m_pending = next;
    m_hasPending = true;
    return true;
}

bool FileWriterStream::SettlePending(int64_t d)
{
    const int32_t duration = static_cast<int32_t>(d);
    bool put = true;
    if (duration != m_pending.duration) {
        // In place: the pending frame's record is the table's last.
        const long long record = duration;
        const off_t at = static_cast<off_t>(m_frameCount * static_cast<int64_t>(sizeof record));
        put = m_durations.file && m_durations.count == m_frameCount + 1 &&
              pwrite(fileno(m_durations.file), &record, sizeof record, at) == static_cast<ssize_t>(sizeof record);
        if (put)
            m_pending.duration = duration;
        else
            SetError(ERR_WRITE, "table file");
    }
    CalculateStatistics(&m_pending);
    m_positionMax = std::max<int64_t>(m_positionMax, m_pending.position);
    m_lastDuration = m_pending.duration;
    ++m_frameCount;
    m_hasPending = false;
    return put;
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
// shift every later frame's timing or offset in the index. The frame is
// counted once its duration is settled.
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

bool FileWriterBase::IsBeingWritten(const std::wstring &path)
{
    std::lock_guard<std::mutex> lock(g_pathsLock);
    return OpenPaths().count(path) != 0;
}

bool FileWriterBase::ClaimPath(const std::wstring &path, bool exclusive)
{
    std::lock_guard<std::mutex> lock(g_pathsLock);
    int &n = OpenPaths()[path];
    if (exclusive && n > 0)
        return false;
    ++n;
    return true;
}

void FileWriterBase::ReleasePath(const std::wstring &path)
{
    std::lock_guard<std::mutex> lock(g_pathsLock);
    auto it = OpenPaths().find(path);
    if (it != OpenPaths().end() && --it->second <= 0)
        OpenPaths().erase(it);
}

static std::string DescribeTrackText(FileWriterStream *s, const std::wstring &encoder)
{
    std::ostringstream out;
    out << kDescriptionMagic << "\n";
    out << "type " << Utf8(s->StreamTypeName()).constData() << "\n";
    out << "timescale " << s->TimeScale() << "\n";
    out << "name " << QByteArray::fromStdString(s->StreamName()).toHex().constData() << "\n";
    out << "encoder " << Utf8(encoder).toHex().constData() << "\n";
    if (s->GetStreamType() == FileWriterStream::STREAM_VIDEO) {
        auto *v = static_cast<FileWriterStreamVideo *>(s);
        out << "width " << v->Width() << "\nheight " << v->Height() << "\n";
        out << "avcc " << QByteArray(v->Avcc() ? v->Avcc() : "", v->AvccSize()).toHex().constData() << "\n";
    } else if (s->GetStreamType() == FileWriterStream::STREAM_AUDIO) {
        auto *a = static_cast<FileWriterStreamAudio *>(s);
        out << "rate " << a->SampleRate() << "\nchannels " << a->ChannelCount() << "\nbitrate " << a->BitRate()
            << "\nformat " << static_cast<int>(a->Format()) << "\n";
    }
    out << "end\n";
    return out.str();
}

void FileWriterBase::DescribeTrack(FileWriterStream *s)
{
    s->SetDescribed();
    const std::string text = DescribeTrackText(s, m_encoderName);
    FILE *f = CreateNewOutput(m_dirFd, s->DescriptionName());
    struct stat st {};
    if (f && fstat(fileno(f), &st) == 0)
        s->SetDescriptionFile(st.st_dev, st.st_ino);
    const bool written = f && std::fwrite(text.data(), text.size(), 1, f) == 1;
    if ((f && std::fclose(f) != 0) || !written)
        DebugLog("FileWriterBase: %s not written: %s; a recording cut short cannot be finished later",
                 QString::fromStdWString(s->DescriptionName()), std::strerror(errno));
}

FileWriterStream *FileWriterBase::TrackFromDescription(const std::string &text, std::wstring &encoder)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kDescriptionMagic)
        return nullptr;
    std::map<std::string, std::string> fields;
    bool ended = false;
    while (std::getline(in, line)) {
        if (line == "end") {
            ended = true;
            break;
        }
        const size_t space = line.find(' ');
        fields[line.substr(0, space)] = space == std::string::npos ? std::string() : line.substr(space + 1);
    }
    // A description cut short by the kill is no description.
    if (!ended || !fields.count("type") || !fields.count("timescale"))
        return nullptr;
    // Each number within what the boxes it goes to can hold.
    auto number = [&](const char *key, bool &ok, int64_t least, int64_t most) {
        bool one = false;
        const int v = QByteArray::fromStdString(fields[key]).toInt(&one);
        ok = ok && one && v >= least && v <= most;
        return v;
    };
    auto bytes = [&](const char *key) { return QByteArray::fromHex(QByteArray::fromStdString(fields[key])); };
    bool ok = true;
    std::unique_ptr<FileWriterStream> s;
    if (fields["type"] == "Video") {
        auto v = std::make_unique<FileWriterStreamVideo>();
        const int width = number("width", ok, 0, 65535), height = number("height", ok, 0, 65535);
        v->InitVideo(width, height);
        const QByteArray avcc = bytes("avcc");
        v->SetAvcc(avcc.constData(), static_cast<int>(avcc.size()));
        ok = ok && !avcc.isEmpty();
        s = std::move(v);
    } else if (fields["type"] == "Audio") {
        auto a = std::make_unique<FileWriterStreamAudio>();
        // Rates up to AAC's highest; channels as AAC's configuration counts
        // them; the bit rate goes out in bit/s in 32 bits.
        const int rate = number("rate", ok, 1, 96000), channels = number("channels", ok, 1, 15);
        const int bitRate = number("bitrate", ok, 0, std::numeric_limits<uint32_t>::max() / 1000);
        const int format = number("format", ok, AudioFrame::ENC_NOT_SET, AudioFrame::ENC_AAC);
        a->InitAudio(rate, channels, bitRate, static_cast<AudioFrame::Format>(format));
        s = std::move(a);
    } else {
        return nullptr;
    }
    s->SetTimeScale(number("timescale", ok, 1, kMaxTimeScale));
    s->SetStreamName(bytes("name").toStdString());
    encoder = QString::fromUtf8(bytes("encoder")).toStdWString();
    return ok && s->TimeScale() > 0 ? s.release() : nullptr;
}

bool FileWriterBase::Open(std::wstring path, int dirFd)
{
    if (path.empty())
        return false;
    if (m_file)
        Close();
    m_nameTaken = false;
    CloseFolder();
    m_dirFd = dirFd >= 0 ? ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0) : OpenFolderOf(path);
    if (m_dirFd < 0) {
        DebugLog("FileWriterBase::Open: Error. Can't open file for writing %s: its folder: %s",
                 QString::fromStdWString(path), std::strerror(errno));
        return false;
    }
    // Every file of the recording is made new: a name already taken (by
    // anything at all, a leftover of a killed recording too) is not used,
    // and the caller chooses another.
    const int fd = SideNameTaken(m_dirFd, path) ? -1 : CreateNewFile(m_dirFd, path, 0666);
    if (fd < 0) {
        m_nameTaken = errno == EEXIST || SideNameTaken(m_dirFd, path);
        DebugLog(m_nameTaken ? "FileWriterBase::Open: Error. The name %s is taken"
                             : "FileWriterBase::Open: Error. Can't open file for writing %s",
                 QString::fromStdWString(path));
        CloseFolder();
        return false;
    }
    // Held while it is written: another process never takes it for a
    // recording cut short.
    flock(fd, LOCK_EX | LOCK_NB);
    m_file = fdopen(fd, "wb");
    if (!m_file) {
        DebugLog("FileWriterBase::Open: Error. Can't open file for writing %s", QString::fromStdWString(path));
        RemoveIfStill(m_dirFd, path, fd);
        ::close(fd);
        CloseFolder();
        return false;
    }
    m_path = path;
    m_error = 0;
    m_frames = 0;
    m_roomFd = CreateNewFile(m_dirFd, IndexRoomName(path), 0600);
    if (m_roomFd < 0 && errno == EEXIST)
        m_nameTaken = true;  // planted since the look above
    if (m_roomFd < 0 || !KeepIndexRoom(0)) {
        // A disk without room for the index would give a file nothing plays.
        DebugLog("FileWriterBase::Open: Error. No room for the index of %s: %s", QString::fromStdWString(path),
                 std::strerror(errno));
        ReleaseIndexRoom();
        RemoveIfStill(m_dirFd, path, fd);
        std::fclose(m_file);
        m_file = nullptr;
        CloseFolder();
        return false;
    }
    for (size_t i = 0; i < m_streams.size(); ++i)
        m_streams[i]->StreamInit(static_cast<int>(i), m_path, m_dirFd);
    ClaimPath(m_path, false);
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
        ReleasePath(m_path);
    }
    CloseFolder();
}

void FileWriterBase::CloseFolder()
{
    if (m_dirFd >= 0)
        ::close(m_dirFd);
    m_dirFd = -1;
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
    RemoveIfStill(m_dirFd, IndexRoomName(m_path), m_roomFd);
    ::close(m_roomFd);
    m_roomFd = -1;
    m_roomSize = 0;
}

std::wstring FileWriterBase::IndexRoomName(const std::wstring &path)
{
    return path + L"_indexroom.hdr_tmp";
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
    stream->StreamInit(static_cast<int>(m_streams.size()), m_path, m_dirFd);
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
// every frame after it. Per frame: allocates nothing (a track's first frame
// writes its description once).
bool FileWriterBase::WriteFrame(int number, FileWriterFrameHeader *header, void *data, int len)
{
    FileWriterStream *s = GetStream(number);
    if (!s || !m_file || m_error != 0)
        return false;
    // A frame of no bytes carries nothing to decode: it is left out (the
    // frame before it lasts until the next), so no table ever holds one.
    if (len <= 0 || header->size == 0)
        return true;
    if (!KeepIndexRoom(m_frames + 1)) {
        FrameWriteFailed(s, "no room left for the index");
        return false;
    }
    if (!s->Described())
        DescribeTrack(s);  // once per track, before its first frame
    header->position = FilePos();
    const bool written = std::fwrite(data, static_cast<size_t>(len), 1, m_file) == 1 && std::fflush(m_file) == 0;
    if (!written) {
        FrameWriteFailed(s, "frame data");
        std::clearerr(m_file);
        FileSeek(header->position);
        return false;
    }
    // A frame whose data arrived but whose records did not (or whose
    // predecessor's duration could not be put right) stays out of the
    // index: its bytes are left unreferenced.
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
