#pragma once
// The recording node's name record and the commands around it. The fan-out
// (Commanders/) sends the user folder to the recording node (RTMP/) before
// its start, beside the chain's level and stream name (ChainCommands.h);
// the recording node reports every file it opens with LocalFileNameCmd,
// which the fan-out keeps. Both libraries use them, so they sit here.

#include "Control/Command.h"
#include "Control/commands/ChainCommands.h"

#include <QString>
#include <utility>

// The name of one recording file. fullName is "<folder>/<prefix>-<timeStamp>_
// <bitrate>.mp4" for a whole-file recording; a chunk's name is made by the
// recording node from its own parts (chunk number, stream name, index).
struct Mp4FileName
{
    // Fills fullName. Each part goes in once: a folder holding "%2" (or any
    // other marker) is taken literally.
    void BuildFullName()
    {
        fullName = QStringLiteral("%1/%2-%3_%4.mp4").arg(folder, prefix, timeStamp, bitrate);
    }

    QString fullName;
    QString folder;    // the recording folder
    QString prefix;    // the program name
    QString timeStamp; // local time the name was made, "yyyyMMdd-hhmmss"
    QString bitrate;   // video plus audio bitrate of the level, kbit/s
    bool chunked = false;
};

// The sub-folder for a multi-quality broadcast's recordings.
class SetUserNameFolderCmd : public Command
{
public:
    explicit SetUserNameFolderCmd(QString folder = QString()) : m_folder(std::move(folder)) {}
    QUILLON_COMMAND_TYPE(SetUserNameFolderCmd)
    QString m_folder;
};

// Sent synchronously through the root by the recording node, on its
// thread, each time it has opened a file (every chunk included); m_level is
// the node's settings::SettingsLevelType.
class LocalFileNameCmd : public Command
{
public:
    LocalFileNameCmd(Mp4FileName name = Mp4FileName(), int level = 0) : m_fileName(std::move(name)), m_level(level) {}
    QUILLON_COMMAND_TYPE(LocalFileNameCmd)
    Mp4FileName m_fileName;
    int m_level;
};
