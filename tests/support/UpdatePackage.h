#pragma once
// What the update tests serve as an update: the manifest's and the
// package's paths on the content host, a package of known bytes and the
// checksum the manifest gives for it.

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

inline constexpr char kManifestRoute[] = "/vex/quillon_updates_mac.xml";
inline constexpr char kPackageRoute[] = "/pkg/QuillonUpdateInstaller.pkg";

// size bytes of the alphabet, over and over.
inline QByteArray Package(int size = 200000)
{
    QByteArray data;
    for (int i = 0; i < size; ++i)
        data.append(char('a' + i % 26));
    return data;
}

// SHA-256 in lower-case hex, as the manifest writes it.
inline QString Sha(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}
