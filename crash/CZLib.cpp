#include "crash/CZLib.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <minizip/zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kPiece = 4096;

// minizip's create mode opens with fopen("wb"), which follows a link planted
// at the path and keeps a file someone else made there. We remove whatever is
// at the path and create the file ourselves, exclusively and privately.
voidpf ZCALLBACK OpenExclusive(voidpf, const void *filename, int mode)
{
    const char *path = static_cast<const char *>(filename);
    if (!path || !(mode & ZLIB_FILEFUNC_MODE_CREATE))
        return nullptr;
    if (::unlink(path) != 0 && errno != ENOENT)
        return nullptr;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE *file = ::fdopen(fd, "wb");
    if (!file)
        ::close(fd);
    return file;
}

} // namespace

CZLib::CZLib() = default;

CZLib::~CZLib()
{
    Close();
}

bool CZLib::Open(const QString &path, int mode)
{
    Close();
    const QByteArray name = path.toUtf8();
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    if (mode == APPEND_STATUS_CREATE)
        functions.zopen64_file = OpenExclusive;
    m_zip = zipOpen2_64(name.constData(), mode, nullptr, &functions);
    return m_zip != nullptr;
}

void CZLib::Close()
{
    if (!m_zip)
        return;
    zipClose(static_cast<zipFile>(m_zip), nullptr);
    m_zip = nullptr;
}

QByteArray CZLib::EntryName(const QString &fileName, const QString &prefix)
{
    const QByteArray joined = prefix.toLocal8Bit() + QFile::encodeName(fileName);
    QList<QByteArray> kept;
    for (const QByteArray &part : joined.split('/')) {
        if (part.isEmpty() || part == "." || part == "..")
            continue;
        kept.append(part);
    }
    return kept.join('/');
}

bool CZLib::OpenEntry(const QByteArray &name, qint64 size)
{
    if (!m_zip || name.isEmpty())
        return false;
    zip_fileinfo info = {}; // no date, time or attributes
    const int zip64 = size >= 0xffffffffLL ? 1 : 0;
    return zipOpenNewFileInZip64(static_cast<zipFile>(m_zip), name.constData(), &info, nullptr, 0,
                                 nullptr, 0, nullptr, Z_DEFLATED, 9, zip64)
        == ZIP_OK;
}

bool CZLib::AddFile(const QString &filePath, const QString &prefix)
{
    if (!m_zip)
        return false;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (!OpenEntry(EntryName(QFileInfo(filePath).fileName(), prefix), file.size()))
        return false;

    zipFile zip = static_cast<zipFile>(m_zip);
    char piece[kPiece];
    bool written = true;
    bool readAll = false;
    for (;;) {
        const qint64 got = file.read(piece, kPiece);
        if (got < 0)
            break; // read error: the entry ends with what was read
        if (got > 0 && zipWriteInFileInZip(zip, piece, unsigned(got)) != ZIP_OK)
            written = false;
        if (got < kPiece) {
            // A short piece (none at all included) is the end of the file, so
            // an empty file or one of whole pieces counts as complete too.
            readAll = true;
            break;
        }
    }
    const bool closed = zipCloseFileInZip(zip) == ZIP_OK;
    return closed && written && readAll;
}

bool CZLib::AddData(const QByteArray &data, const QString &fileName, const QString &prefix)
{
    if (!OpenEntry(EntryName(fileName, prefix), data.size()))
        return false;
    zipFile zip = static_cast<zipFile>(m_zip);
    bool written = true;
    for (qint64 at = 0; at < data.size(); at += kPiece) {
        const qint64 n = qMin(kPiece, qint64(data.size()) - at);
        if (zipWriteInFileInZip(zip, data.constData() + at, unsigned(n)) != ZIP_OK)
            written = false;
    }
    const bool closed = zipCloseFileInZip(zip) == ZIP_OK;
    return closed && written;
}
