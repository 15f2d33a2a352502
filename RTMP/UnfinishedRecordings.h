#pragma once
// Recordings an earlier run left unfinished (the program killed or crashed
// while recording): the MP4 holds its opening boxes and every frame but no
// index, and the frame tables and track descriptions of the media file
// writer lie beside it. Each such file in a folder is finished from its
// tables; one that cannot be is kept as it is, with its tables, and named
// in the log. One that holds no picture to finish (or whose recording is
// gone) is named once: a note beside it, "<output>_kept.hdr_tmp", says why,
// and later scans pass it by (nor list it). Only the leftovers of a file
// that already has its index are removed. Files a writer of this or
// another process has open are never touched (nor listed). Nothing is followed through a link, a special file
// is never read, and the recordings of other users are left alone; a
// recording that cannot be finished is left exactly as it was.
//
// Thread: any; callers in several threads may scan one folder at once
// (each file is taken up by one of them).

#include <QString>

#include <vector>

struct UnfinishedRecording {
    QString file;          // the recording's path
    bool finished = false; // finished now from its tables
    QString why;           // why it was left as it is (empty when finished)
};

// Scans folder (not the folders below it) and answers what it found.
std::vector<UnfinishedRecording> FinishUnfinishedRecordings(const QString &folder);
// The same in the folder dirFd, reached by the caller without links; folder
// is its name, for the log and the answer. Every file is reached from dirFd.
std::vector<UnfinishedRecording> FinishUnfinishedRecordings(int dirFd, const QString &folder);
