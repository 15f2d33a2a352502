/*
 * Writes the recording as an MP4 file. Open writes the ftyp box, a 16-byte gap box and an mdat
 * header with a placeholder size ahead of the frames that FileWriterBase appends. Close fixes the
 * mdat size, moving to a 64-bit header inside the gap when it must, then builds moov from each
 * track's tables read back in blocks. Resume takes up a file left by a killed run: it checks the
 * opening boxes, rebuilds the tracks from their description files and tables, and places the
 * writer at the frames' end so that Close writes the index there. While boxes are written, the
 * positions of duration and time-scale fields go into per-track records, so later steps can patch
 * them in place. A resumed file whose index cannot be written is put back as it lay.
 */
#include "RTMP/FileWriterMp4.h"

#include "Control/DebugLog.h"
#include "settings/FrameRateStandart.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records read per call when a table is copied into a box, so memory stays bounded however many
// frames a track holds.
constexpr int64_t kBlock = FileWriterStream::kReadBlock;
// What Open writes ahead of the frames: ftyp with four brands (32), the gap
// box (16) and the mdat header (8).
constexpr int64_t kOpeningBytes = 32 + 16 + 8;

// Tells whether a duration needs the 64-bit (version 1) form of a header box. 0xFFFFFFFF gives
// false and 0x100000000 gives true. Zero and negative values give false, so they are written in
// the 32-bit form.
bool HasUpperBits(int64_t v)
{
    return v > 0 && (static_cast<uint64_t>(v) >> 32) != 0;
}

}  // namespace

// The boxes count their creation and modification times in seconds from the start of 1904. The
// value is cut to 32 bits, as the version 0 boxes store it.
uint32_t FileWriterMp4::Mp4CurrentTime()
{
    // 1904-01-01 to 1970-01-01 is 66 years with 17 leap days.
    return static_cast<uint32_t>(static_cast<int64_t>(std::time(nullptr)) + 2082844800LL);
}

// Lays out the first 56 bytes of the file. The ftyp box takes 32 (8 of header, major brand,
// version word, four brands). The free box takes 16: its size, its type and 8 zero bytes. These
// spare bytes let Close turn the box into an 8-byte gap followed by a 16-byte 64-bit mdat header.
// The mdat header comes last, so the first frame lands at offset 56 either way.
bool FileWriterMp4::Open(std::wstring path, int dirFd)
{
    if (!FileWriterBase::Open(std::move(path), dirFd))
        return false;
    m_creationTime = Mp4CurrentTime();
    // BoxStart writes a placeholder size and returns the box's start, which is handed to the
    // matching BoxEnd.
    const int64_t ftyp = BoxStart("ftyp");
    WriteType("isom");
    Write_uintI(0x00000200);
    for (const char *brand : {"isom", "avc1", "M4V ", "mp42"})
        WriteType(brand);
    BoxEnd(ftyp);
    m_freePos = FilePos();
    Write_uintI(16);
    WriteType("free");
    Write_longI(0);
    // Kept for Close, which writes the real mdat size at this offset. The 0xCCCCCCCC placeholder
    // is also what Resume looks for to recognise an mdat that was never closed.
    m_mdatPos = FilePos();
    Write_uintI(0xCCCCCCCC);
    WriteType("mdat");
    return true;
}

// Order matters. First the path is claimed in this process, then the file is opened through the
// folder without following links, and then it is flock'ed. The opening boxes are checked, the
// tracks are rebuilt, and only after every check passes is anything on the disk changed. Each
// refusal goes through fail, which leaves every leftover file in place and sets refusal so the
// caller can tell a busy, finished, empty or unusable file apart.
bool FileWriterMp4::Resume(const std::wstring &path, std::string &why, ResumeRefusal &refusal, int folderFd)
{
    refusal = ResumeRefusal::Unusable;
    if (m_file)
        Close();
    if (!ClaimPath(path, true)) {
        refusal = ResumeRefusal::BeingWritten;
        why = "it is being written";
        return false;
    }
    // Every leftover is opened in the folder itself, as OpenLeftoverFile
    // allows: a link or special file planted among them leads nowhere.
    const QFileInfo output(QString::fromStdWString(path));
    // The writer works on its own duplicate of the caller's folder handle. The caller's copy
    // therefore stays valid, and this copy is closed by fail, or kept as m_dirFd until Close.
    const int dirFd = folderFd >= 0 ? ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0) : OpenFolderOf(path);
    FILE *f = nullptr;
    std::string openWhy;
    const int fd = dirFd < 0 ? -1 : OpenLeftoverFile(dirFd, output.fileName().toUtf8().constData(), O_RDWR, openWhy);
    // If fdopen fails, the descriptor would otherwise stay open with nothing to close it.
    if (fd >= 0 && !(f = fdopen(fd, "rb+")))
        ::close(fd);
    auto fail = [&](const std::string &reason) {
        for (FileWriterStream *s : m_streams)
            s->ForgetFiles();
        StreamClean();
        m_file = nullptr;
        if (f)
            std::fclose(f);
        if (dirFd >= 0)
            ::close(dirFd);
        ReleasePath(path);
        why = reason;
        return false;
    };
    if (!f)
        return fail("it cannot be opened: " + (openWhy.empty() ? std::string(std::strerror(errno)) : openWhy));
    // Another process's writer holds the lock while it writes; this one
    // holds it until the file is finished.
    if (flock(fileno(f), LOCK_EX | LOCK_NB) != 0) {
        refusal = ResumeRefusal::BeingWritten;
        return fail("it is being written");
    }
    // Killed before its first frame: the opening boxes may not even have
    // left the writer's buffer, and no frame lies in it.
    struct stat opened {};
    // A length of at most 56 bytes, the opening boxes, holds no frame. A failed fstat skips this
    // test, and the box checks that follow still apply.
    if (fstat(fileno(f), &opened) == 0 && opened.st_size <= kOpeningBytes) {
        refusal = ResumeRefusal::NoPicture;
        return fail("no picture was recorded in it");
    }
    // ftyp, then the 16-byte gap box and the mdat header Open wrote, or
    // the 8-byte gap box and the 64-bit mdat header Close puts there; a
    // size still CC CC CC CC marks an mdat that was never closed.
    auto read = [&](int64_t at, void *out, size_t n) {
        return fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0 && std::fread(out, n, 1, f) == 1;
    };
    auto big = [](const unsigned char *b, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | b[i];
        return v;
    };
    unsigned char ftyp[8], gap[8], mdat[16];
    // The ftyp size also gives where the gap box lies. The bounds of 8 to 4096 keep that offset
    // sane before anything else is read from it.
    if (!read(0, ftyp, 8) || std::memcmp(ftyp + 4, "ftyp", 4) != 0 || big(ftyp, 4) < 8 || big(ftyp, 4) > 4096)
        return fail("it is not a recording of this program");
    const int64_t freePos = static_cast<int64_t>(big(ftyp, 4));
    // The gap is 16 bytes as Open left it, or 8 once Close moved to the 64-bit mdat header.
    // Reading 16 bytes of mdat covers both header forms.
    if (!read(freePos, gap, 8) || std::memcmp(gap + 4, "free", 4) != 0 ||
        (big(gap, 4) != 16 && big(gap, 4) != 8) || !read(freePos + int64_t(big(gap, 4)), mdat, 16) ||
        std::memcmp(mdat + 4, "mdat", 4) != 0)
        return fail("it is not a recording of this program");
    if (fseeko(f, 0, SEEK_END) != 0)
        return fail("it cannot be read");
    const int64_t fileEnd = static_cast<int64_t>(ftello(f));
    int64_t end = fileEnd;
    const bool wide = big(gap, 4) == 8;
    // In the 64-bit form the first size field holds 1 and the real size follows the type, at
    // mdat+8. The 32-bit form keeps the size in the first four bytes.
    const uint64_t size = wide ? big(mdat + 8, 8) : big(mdat, 4);
    if (wide ? size != 0xCCCCCCCCCCCCCCCCULL : size != 0xCCCCCCCCu) {
        // Closed: finished when a whole moov follows to the file's end;
        // otherwise the kill came while the index was written, and it is
        // written anew after the frames.
        const int64_t mdatStart = freePos + int64_t(big(gap, 4));
        // A recorded size that reaches past the file is clamped to the file's end. For example,
        // with mdat starting at 48, a size of 1000 and a 2000-byte file, mdatEnd is 1048, and the
        // file counts as finished only if a moov box of exactly 952 bytes starts there.
        const int64_t mdatEnd = size <= uint64_t(fileEnd - mdatStart) ? mdatStart + int64_t(size) : fileEnd;
        unsigned char moov[8];
        if (mdatEnd < fileEnd && read(mdatEnd, moov, 8) && std::memcmp(moov + 4, "moov", 4) == 0 &&
            static_cast<int64_t>(big(moov, 4)) == fileEnd - mdatEnd) {
            refusal = ResumeRefusal::HasIndex;
            return fail("it has its index");
        }
        end = mdatEnd;
    }
    m_file = f;
    m_path = path;
    m_error = 0;
    m_freePos = freePos;
    // In both layouts the frames begin 24 bytes after freePos: 16 of gap plus an 8-byte header, or
    // 8 of gap plus a 16-byte header. That is why m_mdatPos + 8 is the start of the data handed to
    // AdoptTables.
    m_mdatPos = freePos + 16;  // Close switches to the 64-bit form again when it must
    struct stat st {};
    // The creation time is taken from the file's modification time, which is the nearest sign of
    // when the cut-off recording was made. The clock is used only when fstat fails.
    m_creationTime = fstat(fileno(f), &st) == 0 ? static_cast<uint32_t>(st.st_mtime + 2082844800LL) : Mp4CurrentTime();

    // Tracks 0, 1, ... as long as a description names one. Nothing on the
    // disk changes until every track is taken up.
    auto present = [&](const QString &name) {
        struct stat any {};
        return fstatat(dirFd, name.toUtf8().constData(), &any, AT_SYMLINK_NOFOLLOW) == 0;
    };
    // Tracks are numbered consecutively. The first number with no description file ends the
    // search. When both a Video and an Audio description exist for one number, the Audio one is
    // used, as it is tested last.
    for (int n = 0;; ++n) {
        QString description;
        for (const char *kind : {"Video", "Audio"}) {
            const QString candidate = output.fileName() + QStringLiteral("_%1_%2_track.hdr_tmp").arg(n).arg(kind);
            if (present(candidate))
                description = candidate;
        }
        if (description.isEmpty())
            break;
        std::string text;
        struct stat described {};
        if (!ReadDescription(dirFd, description.toUtf8(), text, described, openWhy))
            return fail("a track's description cannot be used: " + openWhy);
        std::wstring encoder;
        FileWriterStream *s = TrackFromDescription(text, encoder);
        if (!s)
            return fail("a track's description is incomplete");
        if (!encoder.empty())
            m_encoderName = encoder;
        // StreamInit comes first because it gives the track its table names and the folder handle,
        // and AdoptTables and SetDescriptionFile need both.
        s->StreamInit(n, path, dirFd);
        s->SetDescriptionFile(described.st_dev, described.st_ino);
        m_streams.push_back(s);
        std::string tableWhy;
        // Frames are accepted only inside [frames' start, end). For a closed mdat, end is the
        // mdat's own end, so bytes of an old partial index never count as frame data.
        if (!s->AdoptTables(dirFd, m_mdatPos + 8, end, tableWhy))
            return fail("a track's tables cannot be used: " + tableWhy);
    }
    // Tables of a track without a description cannot be placed in the index.
    const QString tablesOfNext = output.fileName() + QStringLiteral("_%1_").arg(m_streams.size());
    for (const QByteArray &other : NamesIn(dirFd)) {
        struct stat st {};
        if (other.startsWith(tablesOfNext.toUtf8()) && other.endsWith(".hdr_tmp") &&
            fstatat(dirFd, other.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            return fail("a track has tables but no description");
    }
    // At least one video track must hold a frame. A file with only sound, or with empty tracks, is
    // refused.
    bool pictures = false;
    for (FileWriterStream *s : m_streams)
        pictures = pictures || (s->GetStreamType() == FileWriterStream::STREAM_VIDEO && s->FrameCount() > 0);
    if (!pictures) {
        refusal = ResumeRefusal::NoPicture;
        return fail("no picture was recorded in it");
    }
    // Taken up. What Close changes is noted, so that a file whose index
    // cannot be written (a full disk) is left as it was: the gap and mdat
    // headers, the length and the times.
    if (!read(freePos, m_resumedHead, sizeof m_resumedHead))
        return fail("it cannot be read");
    m_resumedHeadAt = freePos;
    m_resumedLength = fileEnd;
    m_resumedTimes[0] = st.st_atim;
    m_resumedTimes[1] = st.st_mtim;
    m_resumed = true;
    // The room kept for the index goes back to the disk for it: emptied
    // now, removed once the index is written. Only a plain file of this
    // user; anything else at its name is left alone.
    std::string roomWhy;
    const QByteArray room = (output.fileName() + QStringLiteral("_indexroom.hdr_tmp")).toUtf8();
    m_resumedRoomFd = OpenLeftoverFile(dirFd, room.constData(), O_RDWR, roomWhy);
    struct stat roomStat {};
    // The room's size is noted before it is emptied. The freed blocks are then available for the
    // index, and the same size can be allocated again if the index cannot be written.
    if (m_resumedRoomFd >= 0 && fstat(m_resumedRoomFd, &roomStat) == 0 && ftruncate(m_resumedRoomFd, 0) == 0)
        m_resumedRoomSize = roomStat.st_size;
    else if (m_resumedRoomFd < 0 && errno != ENOENT)
        DebugLog("FileWriterMp4: %s left alone: %s", QString::fromUtf8(room), roomWhy);
    // Kept until Close: the tables and the room go from this folder.
    m_dirFd = dirFd;
    FileSeek(end);
    return true;
}

// Reads at most kDescriptionMax + 1 bytes. The loop stops at end of file (n == 0), on a read error
// or once the buffer is full. A file of exactly kDescriptionMax bytes is accepted, and one byte
// more is refused as too large.
bool FileWriterMp4::ReadDescription(int dirFd, const QByteArray &name, std::string &text, struct stat &file,
                                    std::string &why)
{
    const int fd = OpenLeftoverFile(dirFd, name.constData(), O_RDONLY, why);
    if (fd < 0)
        return false;
    fstat(fd, &file);
    // One more byte than a description may have tells a larger file.
    text.assign(kDescriptionMax + 1, '\0');
    size_t got = 0;
    ssize_t n = 0;
    while (got < text.size() && (n = ::read(fd, text.data() + got, text.size() - got)) > 0)
        got += static_cast<size_t>(n);
    ::close(fd);
    if (n < 0 || got > kDescriptionMax) {
        why = n < 0 ? "it cannot be read" : "it is too large";
        return false;
    }
    text.resize(got);
    return true;
}

// Without an open file only the base class's cleanup runs. Otherwise the index room is given back
// first, so that the index about to be written has space on the disk.
void FileWriterMp4::Close()
{
    if (!m_file) {
        FileWriterBase::Close();
        return;
    }
    ReleaseIndexRoom();
    const int64_t p = FilePos();
    // p - m_mdatPos is the mdat box's whole length, its header included.
    if (p - m_mdatPos <= kMdat32Limit) {
        WriteHeaderSize32(m_mdatPos, 0);
    } else {
        DebugLog("FileWriterMp4: Write 64bit 'mdat' atom, some players don't support it");
        // The 16-byte gap shrinks to 8 and the 64-bit header fills the next 16 bytes, so the
        // frames' offsets, and therefore every stco/co64 entry, stay as recorded.
        FileSeek(m_freePos);
        Write_uintI(8);
        WriteType("free");
        m_mdatPos = m_freePos + 8;
        Write_uintI(1);
        WriteType("mdat");
        Write_longI(static_cast<long long>(0xCCCCCCCCCCCCCCCCULL));
        FileSeek(p);
        WriteHeaderSize64(m_mdatPos, 0);
    }
    m_records.assign(m_streams.size(), TrackRecord{});
    // Video writing may replace this with the length of the detected constant frame rate. The
    // value is patched into mvhd after moov is complete.
    m_videoDuration = m_shortestVideo;
    bool hasVideo = false;
    for (FileWriterStream *s : m_streams)
        hasVideo = hasVideo || s->GetStreamType() == FileWriterStream::STREAM_VIDEO;
    if (!hasVideo)
        m_videoDuration = m_shortest;  // no picture: the movie lasts as long as its shortest track
    WriteMoovAtom();
    const int64_t end = FilePos();
    // mvhd was written with m_shortest in a width chosen from that value. The video length is
    // written over it in the same width.
    FileSeek(m_mvhdDuration);
    if (m_mvhd64)
        Write_longI(m_videoDuration);
    else
        Write_uintI(static_cast<unsigned int>(m_videoDuration));
    FileSeek(end);
    // Buffered bytes are flushed before truncating. A flush after the truncation would write them
    // beyond the new end again.
    if (std::fflush(m_file) != 0 || std::ferror(m_file))
        NoteWriteFailure();
    // The part of a frame cut short by a full disk may reach past the index.
    if (ftruncate(fileno(m_file), static_cast<off_t>(end)) != 0)
        NoteWriteFailure();
    // EndResumed works on m_file and m_dirFd, so it runs before FileWriterBase::Close.
    if (m_resumed)
        EndResumed();
    FileWriterBase::Close();
}

// When there is no error, the emptied room file is removed if its name still points to the same
// file. On a failure the buffered index bytes are discarded and the saved header bytes and length
// are written back. The room gets its old size again, and if allocation fails a truncate at least
// restores its length. The old times are set again and the tables are let go, so a later resume
// finds everything as before.
void FileWriterMp4::EndResumed()
{
    m_resumed = false;
    const int fd = fileno(m_file);
    if (m_error == 0) {
        if (m_resumedRoomFd >= 0)
            RemoveIfStill(m_dirFd, IndexRoomName(m_path), m_resumedRoomFd);
    } else {
        // The index did not fit: the file, its room and its tables stay as
        // they were, to be finished when there is room.
        __fpurge(m_file);
        std::clearerr(m_file);
        const bool restored =
            pwrite(fd, m_resumedHead, sizeof m_resumedHead, static_cast<off_t>(m_resumedHeadAt)) ==
                static_cast<ssize_t>(sizeof m_resumedHead) &&
            ftruncate(fd, static_cast<off_t>(m_resumedLength)) == 0;
        if (m_resumedRoomFd >= 0 && m_resumedRoomSize > 0 &&
            posix_fallocate(m_resumedRoomFd, 0, static_cast<off_t>(m_resumedRoomSize)) != 0)
            ftruncate(m_resumedRoomFd, static_cast<off_t>(m_resumedRoomSize));
        futimens(fd, m_resumedTimes);
        for (FileWriterStream *s : m_streams)
            s->ForgetFiles();
        DebugLog("FileWriterMp4: the index of %s could not be written; %s", QString::fromStdWString(m_path),
                 restored ? "it is kept as it was, with its tables" : "its tables are kept");
    }
    if (m_resumedRoomFd >= 0)
        ::close(m_resumedRoomFd);
    m_resumedRoomFd = -1;
    m_resumedRoomSize = 0;
}

// A resumed writer destroyed without Close keeps the tables and descriptions on disk and gives the
// room file back its old size before the handle is closed.
FileWriterMp4::~FileWriterMp4()
{
    // Taken up but never closed: what lies on the disk stays.
    if (m_resumed && m_file) {
        for (FileWriterStream *s : m_streams)
            s->ForgetFiles();
        if (m_resumedRoomFd >= 0 && m_resumedRoomSize > 0)
            posix_fallocate(m_resumedRoomFd, 0, static_cast<off_t>(m_resumedRoomSize));
    }
    if (m_resumedRoomFd >= 0)
        ::close(m_resumedRoomFd);
}

// ---- boxes ----

int64_t FileWriterMp4::BoxStart(const char *type)
{
    const int64_t start = FilePos();
    Write_uintI(0xCCCCCCCC);
    WriteType(type);
    return start;
}

void FileWriterMp4::WriteTimes(bool wide)
{
    for (int i = 0; i < 2; ++i) {
        if (wide)
            Write_longI(m_creationTime);
        else
            Write_uintI(m_creationTime);
    }
}

void FileWriterMp4::WriteMatrix()
{
    for (unsigned v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        Write_uintI(v);
}

// The vector grows to the stream's number, so a track that was not counted by the reset in Close
// still gets its own record.
FileWriterMp4::TrackRecord &FileWriterMp4::Record(FileWriterStream *stream)
{
    const size_t n = static_cast<size_t>(stream->StreamNumber());
    if (n >= m_records.size())
        m_records.resize(n + 1);
    return m_records[n];
}

void FileWriterMp4::WriteMoovAtom()
{
    const int64_t moov = BoxStart("moov");
    WriteMainHeaderAtom();
    for (FileWriterStream *s : m_streams)
        WriteStreamTrack(s);
    BoxEnd(moov);
}

// Version 1, with 64-bit times and duration, is chosen when m_shortest needs more than 32 bits.
// m_mvhdDuration marks the field Close patches.
void FileWriterMp4::WriteMainHeaderAtom()
{
    const int64_t start = BoxStart("mvhd");
    m_mvhd64 = HasUpperBits(m_shortest);
    Write_uintI(m_mvhd64 ? 0x01000000u : 0u);
    WriteTimes(m_mvhd64);
    Write_uintI(static_cast<unsigned>(m_timeScale));
    m_mvhdDuration = FilePos();
    if (m_mvhd64)
        Write_longI(m_shortest);
    else
        Write_uintI(static_cast<unsigned>(m_shortest));
    Write_uintI(0x00010000);
    Write_usintI(0x0100);
    const unsigned char zero[24] = {};
    Write_buffer(zero, 10);
    WriteMatrix();
    Write_buffer(zero, 24);
    // The next track ID is the track count plus one, because tkhd numbers each track as its stream
    // number plus one.
    Write_uintI(static_cast<unsigned>(m_streams.size() + 1));
    BoxEnd(start);
}

void FileWriterMp4::WriteStreamTrack(FileWriterStream *s)
{
    const int64_t trak = BoxStart("trak");
    WriteStreamTrackHeader(s);
    const int64_t mdia = BoxStart("mdia");
    WriteStreamMediaHeader(s);
    WriteStreamHeaderReference(s);
    const int64_t minf = BoxStart("minf");
    if (s->GetStreamType() == FileWriterStream::STREAM_VIDEO)
        WriteStreamVideoMeadiaInfo(static_cast<FileWriterStreamVideo *>(s));
    else if (s->GetStreamType() == FileWriterStream::STREAM_AUDIO)
        WriteStreamAudioMeadiaInfo(static_cast<FileWriterStreamAudio *>(s));
    BoxEnd(minf);
    BoxEnd(mdia);
    BoxEnd(trak);
}

void FileWriterMp4::WriteStreamTrackHeader(FileWriterStream *s)
{
    const int64_t start = BoxStart("tkhd");
    // The track's duration is moved to the movie's 90 kHz ticks. For example, 480000 ticks at a
    // 48000 scale (10 s) become 900000.
    const int64_t duration = s->TimeScale() > 0 ? s->Duration() * 90000 / s->TimeScale() : 0;
    TrackRecord &r = Record(s);
    r.tkhd64 = HasUpperBits(duration);
    Write_uintI((r.tkhd64 ? 0x01000000u : 0u) | 0x000001u);
    WriteTimes(r.tkhd64);
    Write_uintI(static_cast<unsigned>(s->StreamNumber() + 1));
    Write_uintI(0);
    r.tkhdDuration = FilePos();
    if (r.tkhd64)
        Write_longI(duration);
    else
        Write_uintI(static_cast<unsigned>(duration));
    Write_longI(0);
    Write_usintI(0);
    Write_usintI(0);
    const bool audio = s->GetStreamType() == FileWriterStream::STREAM_AUDIO;
    Write_usintI(audio ? 0x0100 : 0);
    Write_usintI(0);
    WriteMatrix();
    int width = 0, height = 0;
    if (s->GetStreamType() == FileWriterStream::STREAM_VIDEO) {
        width = static_cast<FileWriterStreamVideo *>(s)->Width();
        height = static_cast<FileWriterStreamVideo *>(s)->Height();
    }
    // Width and height are stored as 16.16 fixed-point values, so the whole pixel count goes in
    // the upper half.
    Write_uintI(static_cast<unsigned>(width) << 16);
    Write_uintI(static_cast<unsigned>(height) << 16);
    BoxEnd(start);
}

void FileWriterMp4::WriteStreamMediaHeader(FileWriterStream *s)
{
    const int64_t start = BoxStart("mdhd");
    TrackRecord &r = Record(s);
    r.mdhd64 = HasUpperBits(s->Duration());
    Write_uintI(r.mdhd64 ? 0x01000000u : 0u);
    WriteTimes(r.mdhd64);
    // Both positions are kept so that RewriteStreamDuration can change the scale and duration
    // after the sample table is known.
    r.mdhdTimeScale = FilePos();
    Write_uintI(static_cast<unsigned>(s->TimeScale()));
    r.mdhdDuration = FilePos();
    if (r.mdhd64)
        Write_longI(s->Duration());
    else
        Write_uintI(static_cast<unsigned>(s->Duration()));
    Write_usintI(0x15C7);
    Write_usintI(0);
    BoxEnd(start);
}

void FileWriterMp4::WriteStreamHeaderReference(FileWriterStream *s)
{
    const int64_t start = BoxStart("hdlr");
    Write_uintI(0);
    const int type = s->GetStreamType();
    if (type == FileWriterStream::STREAM_AUDIO)
        WriteType("mhlr");
    else
        Write_uintI(0);
    WriteType(type == FileWriterStream::STREAM_VIDEO ? "vide" : (type == FileWriterStream::STREAM_AUDIO ? "soun" : "unkn"));
    const unsigned char zero[12] = {};
    Write_buffer(zero, 12);
    // The name is written together with its terminating zero, hence the size plus one.
    Write_buffer(s->StreamName().c_str(), static_cast<int>(s->StreamName().size()) + 1);
    BoxEnd(start);
}

// The sizes follow from the nesting: url is 12 bytes (8 of header and a flags word), dref is 28 (8
// + version word + entry count + 12) and dinf is 36 (8 + 28).
void FileWriterMp4::WriteDinf()
{
    Write_uintI(36);
    WriteType("dinf");
    Write_uintI(28);
    WriteType("dref");
    Write_uintI(0);
    Write_uintI(1);
    Write_uintI(12);
    WriteType("url ");
    Write_uintI(0x000001);
}

// One entry of 28 bytes: starting at chunk 1, each chunk holds one sample of description 1. Each
// frame is therefore its own chunk, and stco lists each frame's position.
void FileWriterMp4::WriteStsc()
{
    Write_uintI(28);
    WriteType("stsc");
    Write_uintI(0);
    Write_uintI(1);
    Write_uintI(1);
    Write_uintI(1);
    Write_uintI(1);
}

void FileWriterMp4::WriteSampleEntryPrefix()
{
    const unsigned char zero[6] = {};
    Write_buffer(zero, 6);
    Write_usintI(1);
}

void FileWriterMp4::WriteStreamVideoMeadiaInfo(FileWriterStreamVideo *s)
{
    Write_uintI(20);
    WriteType("vmhd");
    Write_uintI(0x000001);
    const unsigned char zero[32] = {};
    Write_buffer(zero, 8);
    WriteDinf();
    const int64_t stbl = BoxStart("stbl");

    const int64_t stsd = BoxStart("stsd");
    Write_uintI(0);
    Write_uintI(1);
    const int64_t avc1 = BoxStart("avc1");
    WriteSampleEntryPrefix();
    Write_buffer(zero, 16);
    Write_usintI(static_cast<unsigned short>(s->Width()));
    Write_usintI(static_cast<unsigned short>(s->Height()));
    Write_uintI(0x00480000);
    Write_uintI(0x00480000);
    Write_uintI(0);
    Write_usintI(1);
    const QByteArray name = QString::fromStdWString(m_encoderName).toUtf8();
    // The compressor name is one length byte followed by at most 31 bytes, zero-padded to the
    // field's 32 bytes. Longer encoder names are cut.
    const int n = static_cast<int>(std::min<qsizetype>(name.size(), 31));
    unsigned char compressor[32] = {};
    compressor[0] = static_cast<unsigned char>(n);
    std::memcpy(compressor + 1, name.constData(), static_cast<size_t>(n));
    Write_buffer(compressor, 32);
    Write_usintI(0x0018);
    Write_usintI(0xFFFF);
    const int64_t avcC = BoxStart("avcC");
    Write_buffer(s->Avcc(), s->AvccSize());
    BoxEnd(avcC);
    QString bytes;
    for (int i = 0; i < s->AvccSize(); ++i)
        bytes += QString::asprintf("%.2x ", static_cast<unsigned char>(s->Avcc()[i]));
    DebugLog("Mp4: avcc %d [%s]", s->AvccSize(), bytes);
    BoxEnd(avc1);
    BoxEnd(stsd);

    double fps = 0;
    int frameDuration = 0;
    // Outcome 0 means the durations vary and are written run-length from the table. Outcome 1
    // means a constant rate that matches no standard. Any other value is a standard's id used with
    // GetFormatDesc.
    const int outcome = DetectConstantFrameRate(s, fps, frameDuration);
    if (outcome == 0) {
        WriteStts(s);
    } else {
        double rate = 0;
        long timeScale = 0, duration = 0;
        QString label;
        if (outcome != 1 &&
            FrameRateStandart::GetFormatDesc(static_cast<FrameRateStandart::FrameRateFormat>(outcome), &rate,
                                             &timeScale, &duration, &label)) {
            DebugLog("Mp4: Detected standard frame rate: %d/%d '%s'", static_cast<int>(timeScale),
                     static_cast<int>(duration), label);
        } else {
            timeScale = static_cast<long>(s->TimeScale());
            duration = frameDuration;
            DebugLog("Mp4: Detected custom frame rate: %.2f fps %d/%d", fps, static_cast<int>(timeScale),
                     static_cast<int>(duration));
        }
        WriteSttsConstantFrameRate(s, static_cast<int>(duration), static_cast<int>(timeScale));
        // The track takes the chosen scale from here on. m_videoDuration is recomputed from whole
        // frames: 300 frames of 1001 at a scale of 30000 give 300*1001*90000/30000 = 900900 movie
        // ticks.
        s->SetTimeScale(static_cast<int>(timeScale));
        if (timeScale > 0)
            m_videoDuration = s->FrameCount() * duration * 90000 / timeScale;
    }
    WriteStss(s);
    WriteStsc();
    WriteStsz(s);
    WriteStco(s);
    BoxEnd(stbl);
}

// Picks the table rate nearest to sampleRate. On a tie the earlier, higher rate wins because the
// comparison is strict. For 44100 Hz and 2 channels, index 4 gives (2<<11)|(4<<7)|(2<<3) = 0x1210.
// Channel counts above 15 are cut to their low four bits.
unsigned short FileWriterMp4::AudioSpecificConfig(int sampleRate, int channels)
{
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    int index = 0;
    for (int i = 0; i < 13; ++i)
        if (std::abs(kRates[i] - sampleRate) < std::abs(kRates[index] - sampleRate))
            index = i;
    return static_cast<unsigned short>((2 << 11) | (index << 7) | ((channels & 0x0F) << 3));
}

void FileWriterMp4::WriteStreamAudioMeadiaInfo(FileWriterStreamAudio *s)
{
    Write_uintI(16);
    WriteType("smhd");
    Write_uintI(0);
    Write_uintI(0);
    WriteDinf();
    const int64_t stbl = BoxStart("stbl");

    const int64_t stsd = BoxStart("stsd");
    Write_uintI(0);
    Write_uintI(1);
    const int64_t mp4a = BoxStart("mp4a");
    WriteSampleEntryPrefix();
    Write_longI(0);
    Write_usintI(static_cast<unsigned short>(s->ChannelCount()));
    Write_usintI(16);
    Write_usintI(0);
    Write_usintI(0);
    Write_uintI(static_cast<unsigned>(s->SampleRate()) << 16);
    const int64_t esds = BoxStart("esds");
    Write_uintI(0);
    const bool mp3 = s->Format() == AudioFrame::ENC_MP3;
    Write_byte(0x03);
    Write_byte(mp3 ? 21 : 25);
    Write_usintI(static_cast<unsigned short>(s->StreamNumber() + 1));
    Write_byte(0);
    Write_byte(0x04);
    Write_byte(mp3 ? 13 : 17);
    Write_byte(mp3 ? 0x6B : 0x40);
    Write_byte(0x15);
    Write_byte(0);
    Write_usintI(0);
    Write_uintI(static_cast<unsigned>(s->BitRate()) * 1000u);
    Write_uintI(0);
    if (!mp3) {
        Write_byte(0x05);
        Write_byte(2);
        Write_usintI(AudioSpecificConfig(s->SampleRate(), s->ChannelCount()));
    }
    Write_byte(0x06);
    Write_byte(1);
    Write_byte(2);
    BoxEnd(esds);
    BoxEnd(mp4a);
    BoxEnd(stsd);

    // The sound's stts is fitted to the shortest track's length, m_shortest, in movie ticks.
    WriteSttsAudioFix(s, m_shortest);
    WriteStsc();
    WriteStsz(s);
    WriteStco(s);
    BoxEnd(stbl);
}

// ---- sample tables ----

void FileWriterMp4::RunLength(const long long *durations, int64_t n, std::vector<uint32_t> &entries)
{
    bool first = true;
    for (int64_t i = 0; i < n; ++i) {
        const long long d = durations[i];
        if (!first && (static_cast<unsigned long long>(d) >> 32) == 0 && entries.back() == static_cast<uint32_t>(d)) {
            ++entries[entries.size() - 2];
        } else {
            entries.push_back(1);
            entries.push_back(static_cast<uint32_t>(d));
        }
        first = false;
    }
}

// The entry count and the run-length entries of an stts box, from the
// duration table read in blocks; adjust may change each block first.
void FileWriterMp4::WriteSttsEntries(FileWriterStream *s, const std::function<void(long long *, int64_t)> &adjust)
{
    // The entry count is known only after every block has been read, so a zero is written here and
    // patched at the end.
    const int64_t countPos = FilePos();
    Write_uintI(0);
    std::unique_ptr<long long[]> block(new long long[kBlock]);
    std::vector<uint32_t> entries;
    int64_t written = 0;
    for (int64_t first = 0; first < s->GetFrameDurationCount();) {
        const int64_t n = s->GetFrameDurationBuffer(first, kBlock, block.get());
        if (n <= 0)
            break;
        if (adjust)
            adjust(block.get(), n);
        entries.clear();
        RunLength(block.get(), n, entries);
        // The pairs are turned to the file's big-endian order before being written out in one
        // piece.
        for (uint32_t &v : entries)
            v = Invert32(v);
        Write_buffer(entries.data(), static_cast<int>(entries.size() * 4));
        written += static_cast<int64_t>(entries.size() / 2);
        first += n;
    }
    const int64_t end = FilePos();
    FileSeek(countPos);
    Write_uintI(static_cast<unsigned>(written));
    FileSeek(end);
}

void FileWriterMp4::WriteStts(FileWriterStream *s)
{
    const int64_t start = BoxStart("stts");
    Write_uintI(0);
    WriteSttsEntries(s, nullptr);
    BoxEnd(start);
}

void FileWriterMp4::WriteStss(FileWriterStream *s)
{
    const int64_t start = BoxStart("stss");
    Write_uintI(0);
    Write_uintI(static_cast<unsigned>(s->GetKeyFrameCount()));
    std::unique_ptr<unsigned[]> block(new unsigned[kBlock]);
    for (int64_t first = 0; first < s->GetKeyFrameCount();) {
        const int64_t n = s->GetKeyFrameIndex(first, kBlock, block.get());
        if (n <= 0)
            break;
        // stss numbers samples from 1, while the table keeps frame indices from 0.
        for (int64_t i = 0; i < n; ++i)
            block[i] = Invert32(block[i] + 1);
        Write_buffer(block.get(), static_cast<int>(n * 4));
        first += n;
    }
    BoxEnd(start);
}

void FileWriterMp4::WriteStsz(FileWriterStream *s)
{
    const int64_t start = BoxStart("stsz");
    // A sample size of 0 tells readers that each frame's size is listed below.
    Write_uintI(0);
    Write_uintI(0);
    Write_uintI(static_cast<unsigned>(s->GetFrameSizeCount()));
    std::unique_ptr<unsigned[]> block(new unsigned[kBlock]);
    for (int64_t first = 0; first < s->GetFrameSizeCount();) {
        const int64_t n = s->GetFrameSizeBuffer(first, kBlock, block.get());
        if (n <= 0)
            break;
        for (int64_t i = 0; i < n; ++i)
            block[i] = Invert32(block[i]);
        Write_buffer(block.get(), static_cast<int>(n * 4));
        first += n;
    }
    BoxEnd(start);
}

void FileWriterMp4::WriteStco(FileWriterStream *s)
{
    // co64 is used only when some frame starts beyond 4 GiB, judged by the largest recorded
    // position.
    const bool wide = (static_cast<uint64_t>(s->GetFramePositionMax()) >> 32) != 0;
    const int64_t start = BoxStart(wide ? "co64" : "stco");
    Write_uintI(0);
    Write_uintI(static_cast<unsigned>(s->GetFramePositionCount()));
    std::unique_ptr<long long[]> block(new long long[kBlock]);
    for (int64_t first = 0; first < s->GetFramePositionCount();) {
        const int64_t n = s->GetFramePositionBuffer(first, kBlock, block.get());
        if (n <= 0)
            break;
        if (wide) {
            for (int64_t i = 0; i < n; ++i)
                block[i] = static_cast<long long>(Invert64(static_cast<unsigned long long>(block[i])));
            Write_buffer(block.get(), static_cast<int>(n * 8));
        } else {
            // The 32-bit entries are packed into the same block. Slot i takes bytes 4i to 4i+3
            // while value i was read from bytes 8i on, so each value is read before anything is
            // written over it.
            auto *out = reinterpret_cast<unsigned *>(block.get());
            for (int64_t i = 0; i < n; ++i)
                out[i] = Invert32(static_cast<unsigned>(block[i]));
            Write_buffer(out, static_cast<int>(n * 4));
        }
        first += n;
    }
    BoxEnd(start);
}

// ---- timing ----

int FileWriterMp4::DetectConstantFrameRate(FileWriterStream *s, double &fps, int &frameDuration)
{
    const int64_t count = s->FrameCount();
    if (count == 0)
        return 0;
    const double average = static_cast<double>(s->Duration()) / static_cast<double>(count);
    frameDuration = static_cast<int>(average + 0.5);
    fps = static_cast<double>(s->TimeScale()) / average;
    DebugLog("Mp4: Average frame duration %.2f(%d)/%d (%.4f)", average, frameDuration, static_cast<int>(s->TimeScale()),
             fps);
    const double tolerance = frameDuration * 0.001;
    const double minDiff = std::fabs(static_cast<double>(s->DurationMin() - frameDuration));
    const double maxDiff = std::fabs(static_cast<double>(s->DurationMax() - frameDuration));
    if (maxDiff > tolerance || minDiff > tolerance) {
        DebugLog("Mp4: ConstantFrameRate fail: Bad frame duration min(%d) max(%d) min_diff(%.2f) max_diff(%.2f)",
                 static_cast<int>(s->DurationMin()), static_cast<int>(s->DurationMax()), minDiff, maxDiff);
        return 0;
    }
    const int64_t recalc = static_cast<int64_t>(frameDuration) * count;
    const int64_t diff = std::llabs(recalc - s->Duration());
    const int64_t limit = static_cast<int64_t>(s->TimeScale() * 0.002);
    if (diff > limit) {
        DebugLog("Mp4: ConstantFrameRate fail: Bad total duration difference (%d) recalc(%d) diff(%d)", s->Duration(),
                 recalc, diff);
        return 0;
    }
    const int id = FrameRateStandart::FormatFind(fps, 0.001);
    return id != 0 ? id : 1;
}

// One 24-byte stts with a single entry covers every frame. The track's mdhd and tkhd are then
// rewritten to frame count times frame duration in the new scale.
void FileWriterMp4::WriteSttsConstantFrameRate(FileWriterStream *s, int frameDuration, int timeScale)
{
    const int64_t start = BoxStart("stts");
    Write_uintI(0);
    Write_uintI(1);
    Write_uintI(static_cast<unsigned>(s->FrameCount()));
    Write_uintI(static_cast<unsigned>(frameDuration));
    BoxEnd(start);
    RewriteStreamDuration(s, s->FrameCount() * static_cast<int64_t>(frameDuration), timeScale);
}

// The fields keep the 32- or 64-bit width chosen when mdhd and tkhd were first written. The writer
// returns to where it was, so the box in progress continues.
void FileWriterMp4::RewriteStreamDuration(FileWriterStream *s, long long duration, int timeScale)
{
    const TrackRecord &r = Record(s);
    const int64_t back = FilePos();
    FileSeek(r.mdhdDuration);
    if (r.mdhd64)
        Write_longI(duration);
    else
        Write_uintI(static_cast<unsigned>(duration));
    FileSeek(r.mdhdTimeScale);
    Write_uintI(static_cast<unsigned>(timeScale));
    FileSeek(r.tkhdDuration);
    const long long movie = timeScale > 0 ? duration * 90000 / timeScale : 0;
    if (r.tkhd64)
        Write_longI(movie);
    else
        Write_uintI(static_cast<unsigned>(movie));
    FileSeek(back);
}

// limit is the movie length in this track's ticks. Once the running sum of the recorded durations
// passes it, every later frame except the last gets a duration of 10. With 1024-tick frames and a
// limit of 480000, frames 0 to 467 keep 1024 and frame 468 onward get 10. The new sum becomes the
// track's duration.
void FileWriterMp4::WriteSttsAudioFix(FileWriterStream *s, long long movieDuration)
{
    const int64_t start = BoxStart("stts");
    Write_uintI(0);
    const int64_t limit = movieDuration * s->TimeScale() / 90000;
    const int64_t count = s->FrameCount();
    int64_t rawSum = 0, newSum = 0, index = 0;
    WriteSttsEntries(s, [&](long long *block, int64_t n) {
        for (int64_t i = 0; i < n; ++i, ++index) {
            rawSum += block[i];
            if (rawSum > limit && index < count - 1)
                block[i] = 10;
            newSum += block[i];
        }
    });
    DebugLog("Mp4: new audio duration (%d) instead of (%d)", newSum, s->Duration());
    RewriteStreamDuration(s, newSum, static_cast<int>(s->TimeScale()));
    BoxEnd(start);
}
