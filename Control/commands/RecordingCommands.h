#pragma once
// The recording node's name record and the commands around it. The broadcast
// chain and the fan-out (Commanders/) send the first three to the recording
// node (RTMP/) before its start; the recording node reports every file it
// opens with LocalFileNameCmd, which the fan-out keeps. The streaming writer
// takes the level and stream name too, so the classes sit here, below both.

#include "Control/Command.h"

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

// The quality level (a settings::SettingsLevelType) of the chain it is sent to.
class SetProfileLevelTypeCmd : public Command
{
public:
    explicit SetProfileLevelTypeCmd(int level = 0) : m_level(level) {}
    QUILLON_COMMAND_TYPE(SetProfileLevelTypeCmd)
    int m_level;
};

// The sub-folder for a multi-quality broadcast's recordings.
class SetUserNameFolderCmd : public Command
{
public:
    explicit SetUserNameFolderCmd(QString folder = QString()) : m_folder(std::move(folder)) {}
    QUILLON_COMMAND_TYPE(SetUserNameFolderCmd)
    QString m_folder;
};

// The profile's stream name, given at the chain's start.
class SetStreamNameCmd : public Command
{
public:
    explicit SetStreamNameCmd(QString name = QString()) : m_name(std::move(name)) {}
    QUILLON_COMMAND_TYPE(SetStreamNameCmd)
    QString m_name;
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
