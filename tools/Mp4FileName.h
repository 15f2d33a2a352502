#pragma once
// The parts of a recording's file path. The recorder fills folder, prefix,
// time stamp and bitrate; BuildFullName puts them together as
// "<folder>/<prefix>-<timeStamp>_<bitrate>.mp4".

#include <QString>

struct Mp4FileName
{
    // Fills fullName. Each part goes in once: a folder holding "%2" (or any
    // other marker) is taken literally.
    void BuildFullName();

    QString fullName;
    QString folder;
    QString prefix;
    QString timeStamp;
    QString bitrate;
};
