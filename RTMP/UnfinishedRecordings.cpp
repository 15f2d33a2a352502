/*
 * Scans a recordings folder for leftover ".hdr_tmp" table files, groups them by the recording they
 * belong to, and tries to finish each recording by resuming an MP4 writer from its tables and
 * writing the index. A recording is skipped when it is being written or already has a "kept" note.
 * A recording that can never be finished gets a note file, so later scans leave it alone. Each
 * handled recording comes back with whether it was finished and, if not, why. The path overload
 * opens the folder and hands its descriptor to the second overload, which works only relative to
 * that descriptor.
 */
#include "RTMP/UnfinishedRecordings.h"

#include "Control/DebugLog.h"
#include "RTMP/FileWriterMp4.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "<output>_indexroom.hdr_tmp", "<output>_<n>_<kind>_<table>.hdr_tmp" and
// the note "<output>_kept.hdr_tmp".
const QRegularExpression &LeftoverName()
{
    // Group 1 is the recording's name, for example "clip.mp4_3_Video_keyframe.hdr_tmp" gives
    // "clip.mp4"; any other ".hdr_tmp" name matches nothing and is ignored.
    static const QRegularExpression name(QStringLiteral(
        "^(.+)_(?:indexroom|kept|\\d+_(?:Video|Audio)_(?:frameduration|keyframe|framesize|framepos|track))\\.hdr_tmp$"));
    return name;
}

// The note beside a recording that can never be finished: it says why, and
// later scans leave the recording alone instead of saying so again.
QByteArray KeptNote(const QString &output)
{
    return QFile::encodeName(output + QLatin1String("_kept.hdr_tmp"));
}

bool Noted(int dirFd, const QString &output)
{
    struct stat st {};
    // Only a regular file, not followed through a link and owned by the effective user, counts as
    // a note, so a file planted by someone else never silences a recording.
    return fstatat(dirFd, KeptNote(output).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == geteuid();
}

// Made new: nothing that lies at its name is followed or written.
void Note(int dirFd, const QString &output, const QString &why)
{
    const QByteArray name = KeptNote(output);
    // O_EXCL with O_NOFOLLOW fails when anything already lies at the name, so an existing file or
    // link is neither followed nor overwritten.
    const int fd = ::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                            0666);
    if (fd < 0)
        return;  // said again at the next start
    const QByteArray text = "This recording cannot be finished: " + why.toUtf8() + ".\n";
    if (::write(fd, text.constData(), size_t(text.size())) != text.size())
        RemoveIfStill(dirFd, QFile::decodeName(name).toStdWString(), fd);
    ::close(fd);
}

} // namespace

std::vector<UnfinishedRecording> FinishUnfinishedRecordings(const QString &folder)
{
    // A folder that cannot be opened yields an empty list.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return {};
    std::vector<UnfinishedRecording> found = FinishUnfinishedRecordings(dirFd, folder);
    ::close(dirFd);
    return found;
}

std::vector<UnfinishedRecording> FinishUnfinishedRecordings(int dirFd, const QString &folder)
{
    std::vector<UnfinishedRecording> found;
    const QDir dir(folder);
    // The plain files among the leftovers' names, in order.
    QStringList names;
    for (const QByteArray &name : NamesIn(dirFd)) {
        struct stat st {};
        // Only regular files are taken, checked without following links; names are sorted below so
        // recordings come in name order.
        if (name.endsWith(".hdr_tmp") && fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            names << QFile::decodeName(name);
    }
    names.sort();
    QStringList outputs;
    for (const QString &name : names) {
        const QRegularExpressionMatch m = LeftoverName().match(name);
        // Several tables share one recording, so each recording name is kept once.
        if (m.hasMatch() && !outputs.contains(m.captured(1)))
            outputs << m.captured(1);
    }
    for (const QString &output : outputs) {
        const QString path = dir.filePath(output);
        if (FileWriterBase::IsBeingWritten(path.toStdWString()) || Noted(dirFd, output))
            continue;
        UnfinishedRecording r;
        r.file = path;
        struct stat outputStat {};
        // With the recording gone, nothing can be resumed; the result has finished false and a
        // note, so the next start stays quiet about it.
        if (fstatat(dirFd, QFile::encodeName(output).constData(), &outputStat, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(outputStat.st_mode)) {
            r.why = QStringLiteral("the recording itself is gone");
            DebugLog("RTMPFileWriterCommander: tables of %s kept: %s", path, r.why);
            Note(dirFd, output, r.why);
            found.push_back(r);
            continue;
        }
        FileWriterMp4 writer;
        std::string why;
        FileWriterMp4::ResumeRefusal refusal = FileWriterMp4::ResumeRefusal::Unusable;
        if (writer.Resume(path.toStdWString(), why, refusal, dirFd)) {
            int64_t pictures = 0, sounds = 0;
            // Frame counts are only for the log line: video streams count as pictures and every
            // other stream as sound frames.
            for (int n = 0; n < writer.StreamCount(); ++n) {
                FileWriterStream *s = writer.GetStream(n);
                (s->GetStreamType() == FileWriterStream::STREAM_VIDEO ? pictures : sounds) += s->FrameCount();
            }
            writer.Stop();
            writer.Close();
            // Finished only when the writer reports no error after both Stop and Close have
            // written the index.
            r.finished = writer.Error() == 0;
            if (r.finished) {
                DebugLog("RTMPFileWriterCommander: unfinished recording %s finished from its tables "
                         "(%lld pictures, %lld sound frames)",
                         path, static_cast<long long>(pictures), static_cast<long long>(sounds));
            } else {
                r.why = QStringLiteral("its index could not be written");
                DebugLog("RTMPFileWriterCommander: unfinished recording %s: %s", path, r.why);
            }
        } else if (refusal == FileWriterMp4::ResumeRefusal::NoPicture) {
            // Nothing to finish, now or later: said once, and the file, which
            // holds what the user may still want, stays.
            r.why = QString::fromStdString(why);
            DebugLog("RTMPFileWriterCommander: unfinished recording %s kept as it is, with its tables beside it: %s; "
                     "it cannot be finished, and later starts leave it alone",
                     path, r.why);
            Note(dirFd, output, r.why);
        } else if (refusal == FileWriterMp4::ResumeRefusal::BeingWritten) {
            // Leaves the loop before push_back, so this recording is not in the result.
            continue;  // another process records it now
        } else if (refusal == FileWriterMp4::ResumeRefusal::HasIndex) {
            // The index is in the file: what lies beside it is spent (the
            // plain files of this user only, as the recording itself).
            for (const QString &name : names) {
                const QRegularExpressionMatch m = LeftoverName().match(name);
                struct stat st {};
                const QByteArray leaf = QFile::encodeName(name);
                // Only leftovers of this recording are removed, and only regular files owned by
                // the effective user; a failed unlinkat is ignored, yet the result still says
                // finished.
                if (m.hasMatch() && m.captured(1) == output &&
                    fstatat(dirFd, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                    st.st_uid == geteuid())
                    unlinkat(dirFd, leaf.constData(), 0);
            }
            r.finished = true;
            DebugLog("RTMPFileWriterCommander: %s has its index; the tables left beside it are removed", path);
        } else {
            // Other refusals get no note, so the next scan tries this recording again.
            r.why = QString::fromStdString(why);
            DebugLog("RTMPFileWriterCommander: unfinished recording %s kept as it is, with its tables beside it: %s",
                     path, r.why);
        }
        found.push_back(r);
    }
    return found;
}
