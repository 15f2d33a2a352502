#pragma once
// The report header: fixed values of the reporter (it learns nothing of the
// crash; the details travel inside the archive) and the archive's path.

#include <QString>

#include <map>
#include <string>

struct CrashHeader
{
    // A new header with the fixed values; writes "---- <zipName>" to standard
    // error. The caller deletes it.
    static CrashHeader *GenerateForTest();

    QString applicationName;
    QString applicationVersion;
    QString imageName;
    QString subject;
    QString url; // the summary
    QString zipName; // the archive to upload
    std::map<std::string, std::string> values; // never filled
};
