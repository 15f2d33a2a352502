/*
 * Builds a report header from fixed application, version and subject strings. The summary is
 * copied from the subject, and the archive path lies under the system temporary folder.
 */
#include "crashreporter/CrashHeader.h"

#include <QDir>

#include <cstdio>

CrashHeader *CrashHeader::GenerateForTest()
{
    auto *header = new CrashHeader;
    header->applicationName = QStringLiteral("TestCrash");
    header->applicationVersion = QStringLiteral("1.0.17");
    header->imageName = QStringLiteral("---");
    header->subject = QStringLiteral("Error Report from Tolvane Quillon 1.0.17 (MAC version)");
    header->url = header->subject;
    // The private folder the crash hand-over writes the archive into.
    header->zipName = QDir::tempPath() + QStringLiteral("/temp/crashreport.zip");
    std::fprintf(stderr, "---- %s\n", header->zipName.toLocal8Bit().constData());
    std::fflush(stderr);
    return header;
}
