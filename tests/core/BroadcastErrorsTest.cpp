/*
 * Checks the pure helpers that turn a broadcast error code into decisions and user-facing text,
 * with no broadcast running. Table-driven cases pin the wording of time limits and the progress
 * bar's maximum for a start. They also pin which codes call for a restart or only report a
 * recording failure, and the title and text of each code's message, including codes that yield no
 * message at all. Each loop tags its failures with the case, either through the streamed value or
 * SCOPED_TRACE.
 */
#include "core/BroadcastErrors.h"

#include "Control/CommandIds.h"
#include "core/GlobalCommander.h"

#include <gtest/gtest.h>

#include "support/QtPrinters.h"

// Whole hours and whole minutes are written in words, singular for one, and so are seconds under a
// minute. Any mixed value falls back to a clock form: 3661 gives 1:01:01, 3660 gives 1:01:00 and
// 659 gives 10:59. Zero is written as 0:00, not in words.
TEST(BroadcastErrors, TimeLimitTexts)
{
    struct Case { int seconds; const char *text; };
    const Case cases[] = {
        {300, "5 minutes"}, {60, "1 minute"},  {3600, "1 hour"},   {7200, "2 hours"}, {3661, "1:01:01"},
        {61, "1:01"},       {45, "45 seconds"}, {1, "1 second"},   {0, "0:00"},       {3660, "1:01:00"},
        {600, "10 minutes"}, {659, "10:59"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QString::fromLatin1(c.text), TimeLimitText(c.seconds)) << c.seconds;
}

// The expected maxima are fixed totals for each mix of saving to file, preview and profile count,
// so any change to how the start's steps are counted shows up here.
TEST(BroadcastErrors, StartProgressMaximum)
{
    struct Case { const char *name; bool save; bool preview; int profiles; int max; };
    const Case cases[] = {
        {"single level, broadcast and file", true, false, 1, 14},
        {"single level, preview only, no file", false, true, 1, 12},
        {"three profiles, broadcast and file", true, false, 3, 22},
        {"four profiles, preview and file", true, true, 4, 22},
        {"two profiles, broadcast only", false, false, 2, 16},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.max, StartProgressMaximum(c.save, c.preview, c.profiles)) << c.name;
}

TEST(BroadcastErrors, RestartAndReconnectDecisions)
{
    // Sweeps every code from 0 through 28, not just the named ones, against the lists written out
    // below.
    for (int code = 0; code <= 28; ++code) {
        SCOPED_TRACE(code);
        // Without the second flag only codes 10, 15, 16, 17 and 22 call for a restart; with it,
        // BEC_CONNECTION does as well.
        const bool restarts = code == 10 || code == 15 || code == 16 || code == 17 || code == 22;
        EXPECT_EQ(restarts, BroadcastErrorCallsForRestart(code, false));
        EXPECT_EQ(restarts || code == BEC_CONNECTION, BroadcastErrorCallsForRestart(code, true));
        // A recording failure alone leaves the broadcast on.
        const bool recording = code == BEC_RECORDING_FAILED || code == BEC_RECORDING_NOT_STARTED ||
                               code == BEC_RECORDING_PART_NOT_STARTED;
        EXPECT_EQ(recording, BroadcastErrorIsRecordingFailure(code));
        // Stopping is the exact complement of being a recording failure, so every other code in
        // the range, 0 included, is expected to stop the broadcast.
        EXPECT_EQ(!recording, BroadcastErrorStopsBroadcast(code));
    }
}

TEST(BroadcastErrors, MessagesForEveryCode)
{
    struct Case { int code; const char *title; const char *textStart; };
    const Case cases[] = {
        {1, "Connection Error", "Error connecting to server"},
        {2, "Camera error", "Error opening camera (it can be busy)"},
        {3, "Audio Device Error", "Error opening audio device"},
        {4, "Capture Card Error", "Streaming has been automatically stopped as drop frames were detected.\nYou can"},
        {5, "Capture Card Error", "Your computer CPU is not able"},
        {6, "Audio Error", "No audio is coming in"},
        {7, "Error initialization VP6 encoder", "Error initialization VP6 encoder"},
        {8, "Error initialization H264VSofts encoder", "Error initialization H264VSofts encoder"},
        {11, "Camera error", "Camera error"},
        {12, "Recording Desktop error", "Recording Desktop error"},
        {13, "Audio recording error", "Audio recording error"},
        {14, "Internet Issue", "You have problem with internet connection. Try to set lower bandwith"},
        {18, "Memory Error", "Quillon ran out of memory.\nPlease close"},
        {19, "Frame Limit Reached", "Frame count limit reached (250 frames)"},
        {20, "Time Limit Reached", "1:01:01"},
        {21, "Unavailable", "Your broadcast has been stopped because"},
        {BEC_RECONNECT_GAVE_UP, "Connection Error", "The connection to the server was lost"},
        {BEC_RECORDING_FAILED, "Recording Error", "The recording could not be written to the disk"},
        {BEC_RECORDING_NOT_STARTED, "Recording Error", "The recording could not be started"},
        {BEC_RECORDING_PART_NOT_STARTED, "Recording Error", "The next part of the recording could not be started"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // A frame limit of 250 and a time limit of 3661 are passed to every case, which is why
        // code 19 names 250 frames and code 20's text begins with 1:01:01.
        const BroadcastErrorMessage m = BroadcastErrorMessageFor(c.code, 250, 3661);
        EXPECT_EQ(QString::fromLatin1(c.title), m.title);
        // Only the start of the text is compared, so advice that follows it can change without
        // breaking the test.
        EXPECT_TRUE(m.text.startsWith(QString::fromLatin1(c.textStart))) << m.text.toStdString();
    }
    // The sender's detail: which quality and size the encoder refused, which
    // quality the service named no entry point for (not a connection error).
    struct Detailed { int code; const char *detail; const char *title; const char *text; };
    const Detailed detailed[] = {
        {8, "Medium Quality 854x481", "Error initialization H264VSofts encoder",
         "Error initialization H264VSofts encoder\nThe encoder refuses this picture size: Medium Quality 854x481"},
        {8, "", "Error initialization H264VSofts encoder", "Error initialization H264VSofts encoder"},
        {BEC_NO_INGEST_POINT, "Custom Quality", "Ingest Error",
         "No ingest point for quality Custom Quality\nThe service offers no server for this quality. Choose another "
         "quality and try again."},
    };
    for (const Detailed &d : detailed) {
        SCOPED_TRACE(d.text);
        // With a non-empty detail, code 8 appends it on a new line after its standard text; an
        // empty detail leaves the text unchanged.
        const BroadcastErrorMessage m = BroadcastErrorMessageFor(d.code, 0, 0, QString::fromLatin1(d.detail));
        EXPECT_EQ(QString::fromLatin1(d.title), m.title);
        EXPECT_EQ(QString::fromLatin1(d.text), m.text);
    }
    // These codes, including 0 and 99, get an empty title and text; several of them are the
    // restart codes checked above.
    for (int silent : {0, 9, 10, 15, 16, 17, 22, 28, 99}) {
        const BroadcastErrorMessage m = BroadcastErrorMessageFor(silent, 0, 0);
        EXPECT_TRUE(m.title.isEmpty() && m.text.isEmpty()) << silent;
    }
}
