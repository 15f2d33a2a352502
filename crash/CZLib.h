#pragma once
// A thin zip-archive writer over minizip (deflate underneath): open a new
// archive, add files under a folder prefix, close. Every entry is deflated at
// level 9 with a zeroed date and time and no attributes, extra fields or
// comment. Entry names are always relative: leading slashes, "." and ".."
// components are dropped, so an archive never unpacks outside its folder.
// One object writes at most one archive at a time; callers keep it on the
// stack and use it on one thread.

#include <QByteArray>
#include <QString>

class CZLib
{
public:
    CZLib();
    virtual ~CZLib();

    CZLib(const CZLib &) = delete;
    CZLib &operator=(const CZLib &) = delete;

    // Mode 0 (create) is the only one callers use: a file already at the path
    // is removed first and the new one is created exclusively, without
    // following a link, readable by the user alone.
    bool Open(const QString &path, int mode);
    // Finishes an open archive (central directory, no comment).
    void Close();
    bool IsOpen() const { return m_zip != nullptr; }

    // Adds the file under prefix + the file's name (no separator is added).
    // True when the whole file went in and the entry was closed cleanly.
    bool AddFile(const QString &filePath, const QString &prefix);
    // Adds bytes from memory as the entry prefix + fileName.
    bool AddData(const QByteArray &data, const QString &fileName, const QString &prefix);

    // The name an entry gets: prefix + fileName, made relative.
    static QByteArray EntryName(const QString &fileName, const QString &prefix);

private:
    bool OpenEntry(const QByteArray &name, qint64 size);

    void *m_zip = nullptr; // minizip handle; null while no archive is open
};
