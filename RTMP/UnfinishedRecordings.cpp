#include "RTMP/UnfinishedRecordings.h"

#include "Control/DebugLog.h"
#include "RTMP/FileWriterMp4.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// "<output>_indexroom.hdr_tmp" and "<output>_<n>_<kind>_<table>.hdr_tmp".
const QRegularExpression &LeftoverName()
{
    static const QRegularExpression name(QStringLiteral(
        "^(.+)_(?:indexroom|\\d+_(?:Video|Audio)_(?:frameduration|keyframe|framesize|framepos|track))\\.hdr_tmp$"));
    return name;
}

} // namespace

std::vector<UnfinishedRecording> FinishUnfinishedRecordings(const QString &folder)
{
    std::vector<UnfinishedRecording> found;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("*.hdr_tmp")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                                            QDir::Name);
    QStringList outputs;
    for (const QString &name : names) {
        const QRegularExpressionMatch m = LeftoverName().match(name);
        if (m.hasMatch() && !outputs.contains(m.captured(1)))
            outputs << m.captured(1);
    }
    for (const QString &output : outputs) {
        const QString path = dir.filePath(output);
        if (FileWriterBase::IsBeingWritten(path.toStdWString()))
            continue;
        UnfinishedRecording r;
        r.file = path;
        const QFileInfo info(path);
        if (!info.isFile() || info.isSymLink()) {
            r.why = QStringLiteral("the recording itself is gone");
            DebugLog("RTMPFileWriterCommander: tables of %s kept: %s", path, r.why);
            found.push_back(r);
            continue;
        }
        FileWriterMp4 writer;
        std::string why;
        FileWriterMp4::ResumeRefusal refusal = FileWriterMp4::ResumeRefusal::Unusable;
        if (writer.Resume(path.toStdWString(), why, refusal)) {
            int64_t pictures = 0, sounds = 0;
            for (int n = 0; n < writer.StreamCount(); ++n) {
                FileWriterStream *s = writer.GetStream(n);
                (s->GetStreamType() == FileWriterStream::STREAM_VIDEO ? pictures : sounds) += s->FrameCount();
            }
            writer.Stop();
            writer.Close();
            r.finished = writer.Error() == 0;
            if (r.finished) {
                DebugLog("RTMPFileWriterCommander: unfinished recording %s finished from its tables "
                         "(%lld pictures, %lld sound frames)",
                         path, static_cast<long long>(pictures), static_cast<long long>(sounds));
            } else {
                r.why = QStringLiteral("its index could not be written");
                DebugLog("RTMPFileWriterCommander: unfinished recording %s: %s", path, r.why);
            }
        } else if (refusal == FileWriterMp4::ResumeRefusal::BeingWritten) {
            continue;  // another process records it now
        } else if (refusal == FileWriterMp4::ResumeRefusal::HasIndex) {
            // The index is in the file: what lies beside it is spent (the
            // plain files of this user only, as the recording itself).
            for (const QString &name : names) {
                const QRegularExpressionMatch m = LeftoverName().match(name);
                struct stat st {};
                if (m.hasMatch() && m.captured(1) == output &&
                    lstat(QFile::encodeName(dir.filePath(name)).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                    st.st_uid == geteuid())
                    QFile::remove(dir.filePath(name));
            }
            r.finished = true;
            DebugLog("RTMPFileWriterCommander: %s has its index; the tables left beside it are removed", path);
        } else {
            r.why = QString::fromStdString(why);
            DebugLog("RTMPFileWriterCommander: unfinished recording %s kept as it is, with its tables beside it: %s",
                     path, r.why);
        }
        found.push_back(r);
    }
    return found;
}
