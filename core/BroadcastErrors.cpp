/*
 * Decides from a broadcast error code whether the stop restarts and whether the broadcast ends,
 * and builds the title and text shown for it. The restart and stop tests are plain switches over
 * the codes. The message builder picks, per code, either a translated text used as both title and
 * text or a fixed title with a translated text, and adds the sender's detail for the encoder and
 * ingest codes. TimeLimitText formats the time-limit message, and StartProgressMaximum sizes the
 * start's progress bar.
 */
#include "core/BroadcastErrors.h"

#include "Control/CommandIds.h"
#include "Control/Translate.h"

bool BroadcastErrorCallsForRestart(int code, bool restartPending)
{
    // Stuck threads and encoders restart unconditionally. A connection error restarts only when a
    // restart is already under way, so the first connection error of a broadcast ends it instead.
    switch (code) {
    case BEC_RESTART:
    case BEC_STUCK_THREAD:
    case BEC_STUCK_VIDEO_ENCODER:
    case BEC_STUCK_AUDIO_ENCODER:
    case BEC_AUTO_RESTART:
        return true;
    case BEC_CONNECTION:
        return restartPending;
    default:
        return false;
    }
}

bool BroadcastErrorIsRecordingFailure(int code)
{
    // Exactly these three codes count as recording failures. Every other code, including ones this
    // switch does not know, stops the broadcast.
    return code == BEC_RECORDING_FAILED || code == BEC_RECORDING_NOT_STARTED || code == BEC_RECORDING_PART_NOT_STARTED;
}

bool BroadcastErrorStopsBroadcast(int code)
{
    return !BroadcastErrorIsRecordingFailure(code);
}

namespace {

BroadcastErrorMessage Both(const char *text)
{
    // The same translated text fills both fields, so the box's title repeats its message.
    const QString t = TranslateText(text);
    return {t, t};
}

BroadcastErrorMessage Titled(const char *title, const char *text)
{
    // Only the text goes through translation; the title stays as written.
    return {QString::fromLatin1(title), TranslateText(text)};
}

} // namespace

BroadcastErrorMessage BroadcastErrorMessageFor(int code, int frameLimit, int timeLimitSeconds, const QString &detail)
{
    switch (code) {
    case BEC_CONNECTION:
        return Titled("Connection Error", "Error connecting to server");
    case BEC_CAMERA:
        return Titled("Camera error", "Error opening camera (it can be busy)");
    case BEC_AUDIO_DEVICE:
        return Titled("Audio Device Error", "Error opening audio device");
    case BEC_CAPTURE_DROP_FRAMES:
        return Titled("Capture Card Error",
                      "Streaming has been automatically stopped as drop frames were detected.||You can disable this "
                      "safeguard by disabling the option in preferences/video.||Drop frames happen when you have a lack "
                      "of CPU power available or the input video signal was invalid/broken for a short time.");
    case BEC_CAPTURE_CPU_SLOW:
        return Titled("Capture Card Error",
                      "Your computer CPU is not able to encode at the desired quality, bitrate and frame rate resulting "
                      "in dropped frames.||Please lower the quality setting and start streaming again. If you are doing "
                      "double or triple bit rate encoding, please reduce to the lower number of streams.");
    case BEC_AUDIO:
        return Titled("Audio Error",
                      "No audio is coming in from your selected audio device. Please fix it or change to a different "
                      "device in the Preferences dialog box.");
    case BEC_VP6_ENCODER:
        return Both("Error initialization VP6 encoder");
    case BEC_H264_ENCODER_INIT: {
        // The detail is added on its own line only when the sender gave one; without it the
        // message is just the generic encoder text.
        BroadcastErrorMessage m = Both("Error initialization H264VSofts encoder");
        if (!detail.isEmpty())
            m.text += QLatin1Char('\n') + TranslateText("The encoder refuses this picture size:") +
                      QLatin1Char(' ') + detail;
        return m;
    }
    case BEC_CAMERA_OTHER:
        return Both("Camera error");
    case BEC_DESKTOP_RECORDING:
        return Both("Recording Desktop error");
    case BEC_AUDIO_RECORDING:
        return Both("Audio recording error");
    case BEC_INTERNET_QUEUE:
        return Titled("Internet Issue", "You have problem with internet connection. Try to set lower bandwith");
    case BEC_MEMORY:
        return Titled("Memory Error",
                      "Quillon ran out of memory.||Please close other memory-intensive applications and restart Quillon");
    case BEC_FRAME_LIMIT:
        // Builds, for example, "Frame count limit reached (5000 frames)" from frameLimit 5000,
        // with each word translated separately.
        return {QStringLiteral("Frame Limit Reached"), TranslateText("Frame count limit reached") + QStringLiteral(" (") +
                                                           QString::number(frameLimit) + QLatin1Char(' ') +
                                                           TranslateText("frames") + QLatin1Char(')')};
    case BEC_TIME_LIMIT:
        return {QStringLiteral("Time Limit Reached"), TimeLimitText(timeLimitSeconds)};
    case BEC_BROADCAST_UNAVAILABLE:
        return Titled("Unavailable",
                      "Your broadcast has been stopped because your account, event or broadcast has been deleted.");
    case BEC_RECONNECT_GAVE_UP:
        return Titled("Connection Error",
                      "The connection to the server was lost and could not be restored.||The broadcast has been stopped.");
    case BEC_RECORDING_FAILED:
        return Titled("Recording Error",
                      "The recording could not be written to the disk (it may be full) and has been stopped. The file "
                      "keeps what was recorded until then.||The broadcast goes on.");
    case BEC_RECORDING_NOT_STARTED:
        return Titled("Recording Error",
                      "The recording could not be started: no file can be made in the recording folder (it may be "
                      "missing, not writable or not yours, or every free name in it is taken). Nothing of this "
                      "broadcast is recorded.||The broadcast goes on.");
    case BEC_RECORDING_PART_NOT_STARTED:
        return Titled("Recording Error",
                      "The next part of the recording could not be started: no file can be made in the recording "
                      "folder. The parts recorded until then are kept, and the recording tries again at the part "
                      "after.||The broadcast goes on.");
    case BEC_NO_INGEST_POINT:
        // The detail fills the %1 placeholder, so the quality's name appears inside the translated
        // sentence.
        return {QStringLiteral("Ingest Error"),
                TranslateText("No ingest point for quality %1").arg(detail) + QLatin1Char('\n') +
                    TranslateText("The service offers no server for this quality. Choose another quality and try "
                                  "again.")};
    default:
        // An empty title and text tell callers to show nothing.
        return {};
    }
}

QString TimeLimitText(int seconds)
{
    // Hours are not wrapped at a day, so 90000 seconds gives h = 25 and "25 hours".
    const int h = seconds / 3600;
    const int m = (seconds / 60) % 60;
    const int s = seconds % 60;
    // A single nonzero unit is spelled out: 300 gives m = 5, s = 0, h = 0 and "5 minutes"; 3600
    // gives "1 hour".
    if (s != 0 && m == 0 && h == 0)
        return s == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(s);
    if (s == 0 && m != 0 && h == 0)
        return m == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(m);
    if (s == 0 && m == 0 && h != 0)
        return h == 1 ? QStringLiteral("1 hour") : QStringLiteral("%1 hours").arg(h);
    // Mixed units fall through to a clock form: 3661 gives h = 1, m = 1, s = 1 and "1:01:01".
    if (h != 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    // Minutes are not padded but seconds are: 90 gives "1:30", and 0 reaches here as "0:00".
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

int StartProgressMaximum(bool saveToFile, bool previewOnly, int profiles)
{
    const int perProfile = (saveToFile ? 1 : 0) + (previewOnly ? 2 : 3);
    // A zero or negative profile count is taken as one. For example, saving to file while
    // broadcasting two profiles gives (1 + 3) * 2 + 10 = 18.
    return perProfile * (profiles > 0 ? profiles : 1) + 10;
}
