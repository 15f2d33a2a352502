#include "capture/TimeStampUnitManager.h"

#include "Control/DebugLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kStartupResidualMax = 500.0;
constexpr double kRestartError = 500.0;
constexpr int kIntervalsBeforeGapTest = 10;
constexpr double kMinInterval = 10.0;
constexpr double kGapRatioHigh = 5.0;
constexpr double kGapRatioLow = 0.2;
constexpr double kAcceptRatioHigh = 3.0;
constexpr double kAcceptRatioLow = 1.0 / 3.0;
constexpr double kSlopeMin = 0.9;
constexpr double kSlopeMax = 1.1;
constexpr size_t kInitialWindow = 1024;
// Sound is only ever late: a source that hands its samples in bursts gives
// most of them long after they were taken. Only sound later than a whole
// burst may be (kSoundHeldUpMax), or earlier than the model allows, starts
// the model again.
constexpr int kSoundStream = 1;
constexpr double kSoundHeldUpMax = 5000.0;
// Start-up samples that came this much later than the earliest were held up
// on their way: they do not start the window.
constexpr double kStartupHeldUp = 20.0;

} // namespace

TimeStampUnitManager::TimeStampUnitManager()
{
    m_items.resize(kInitialWindow);
}

void TimeStampUnitManager::Restart()
{
    std::vector<ModelItem> keep;
    keep.swap(m_items);
    *this = TimeStampUnitManager(std::move(keep));
}

TimeStampUnitManager::TimeStampUnitManager(std::vector<ModelItem> &&storage) : m_items(std::move(storage)) {}

double TimeStampUnitManager::OldestSystemTime() const
{
    return m_count ? Oldest().system : 0.0;
}

double TimeStampUnitManager::NewestSystemTime() const
{
    return m_count ? m_items[(m_head + m_count - 1) % m_items.size()].system : 0.0;
}

void TimeStampUnitManager::AddItem(double x, double y)
{
    if (m_count == 0) {
        m_ref_x = x;
        m_ref_y = y;
        m_sum_x = m_sum_y = m_sum_xy = m_sum_xx = 0.0;
        m_head = 0;
    }
    if (size_t(m_count) == m_items.size()) {
        // Unroll the ring into a buffer twice the size.
        std::vector<ModelItem> grown(m_items.size() * 2);
        for (int i = 0; i < m_count; ++i)
            grown[i] = m_items[(m_head + i) % m_items.size()];
        m_items.swap(grown);
        m_head = 0;
    }
    const double rx = x - m_ref_x;
    const double ry = y - m_ref_y;
    ModelItem &item = m_items[(m_head + m_count) % m_items.size()];
    item = {x, y, rx * ry, rx * rx};
    m_sum_x += rx;
    m_sum_y += ry;
    m_sum_xy += item.xy;
    m_sum_xx += item.xx;
    ++m_count;
}

void TimeStampUnitManager::RemoveOldest()
{
    const ModelItem &item = Oldest();
    m_sum_x -= item.device - m_ref_x;
    m_sum_y -= item.system - m_ref_y;
    m_sum_xy -= item.xy;
    m_sum_xx -= item.xx;
    m_head = (m_head + 1) % m_items.size();
    --m_count;
}

void TimeStampUnitManager::Rebase()
{
    m_ref_x = Oldest().device;
    m_ref_y = Oldest().system;
    m_sum_x = m_sum_y = m_sum_xy = m_sum_xx = 0.0;
    for (int i = 0; i < m_count; ++i) {
        ModelItem &item = m_items[(m_head + i) % m_items.size()];
        const double rx = item.device - m_ref_x;
        const double ry = item.system - m_ref_y;
        item.xy = rx * ry;
        item.xx = rx * rx;
        m_sum_x += rx;
        m_sum_y += ry;
        m_sum_xy += item.xy;
        m_sum_xx += item.xx;
    }
}

TimeStampUnitManager::StartupResult TimeStampUnitManager::StartupStep(double deviceTime, double systemTime,
                                                                     int stream)
{
    const int n = m_startup_count;
    if (n == 0)
        m_first_time = systemTime;
    if (n < kStartupSamples) {
        m_startup_device[n] = deviceTime;
        m_startup_system[n] = systemTime;
        m_startup_stream[n] = stream == 1 ? 1 : 0;
        ++m_startup_count;
        return STILL_STARTING;
    }
    std::copy(m_startup_device + 1, m_startup_device + kStartupSamples, m_startup_device);
    std::copy(m_startup_system + 1, m_startup_system + kStartupSamples, m_startup_system);
    std::copy(m_startup_stream + 1, m_startup_stream + kStartupSamples, m_startup_stream);
    m_startup_device[kStartupSamples - 1] = deviceTime;
    m_startup_system[kStartupSamples - 1] = systemTime;
    m_startup_stream[kStartupSamples - 1] = stream == 1 ? 1 : 0;

    // Of the blocks of sound that arrived together (a burst) only the last
    // came when it ended; the others were held up until then, and the newest
    // cannot tell yet. Setting the model by one of them put it up to a
    // burst's length early, and the rest of its burst, "earlier than the
    // model allows", restarted it.
    bool told[kStartupSamples];
    int toldCount = 0;
    for (int i = 0; i < kStartupSamples; ++i) {
        told[i] = m_startup_stream[i] != kSoundStream;
        if (!told[i])
            for (int j = i + 1; j < kStartupSamples; ++j)
                if (m_startup_stream[j] == kSoundStream) {
                    told[i] = 2.0 * (m_startup_system[j] - m_startup_system[i]) >=
                              m_startup_device[j] - m_startup_device[i];
                    break;
                }
        toldCount += told[i];
    }

    // Pictures come some time after they were taken, sound when its block
    // ends: each stream's spread is measured around its own mean, over the
    // told samples only. The held-up pieces of a burst spread as widely as
    // the burst is long; counted in, they kept a bursting source's model
    // from starting until two seconds had passed, and when the next burst
    // came a little sooner than that (its first one handed over late), its
    // pieces pushed the told one out of the window and the model waited for
    // a third burst, while the mixer gave the channel up for silent.
    double meanSum = 0.0, streamSum[2] = {0.0, 0.0};
    int streamCount[2] = {0, 0};
    double earliest = std::numeric_limits<double>::infinity(); // of the told samples
    for (int i = 0; i < kStartupSamples; ++i) {
        const double d = m_startup_system[i] - m_startup_device[i];
        meanSum += d;
        if (!told[i])
            continue;
        streamSum[m_startup_stream[i]] += d;
        ++streamCount[m_startup_stream[i]];
        earliest = std::min(earliest, d);
    }
    const double mean = meanSum / kStartupSamples;
    double residual = 0.0;
    for (int i = 0; i < kStartupSamples; ++i) {
        if (!told[i])
            continue;
        const int k = m_startup_stream[i];
        const double e = streamSum[k] / streamCount[k] + m_startup_device[i] - m_startup_system[i];
        residual += e * e;
    }
    DebugLog("TimeStampUnitManager: Model Sum %.2f [b %.4f]", residual, mean);

    // Sound that all came together cannot set the model yet.
    if (toldCount > 0 && (residual < kStartupResidualMax || systemTime - m_first_time > time_modeling_ready_max)) {
        // Nothing arrives before it was taken, so the earliest arrival is the
        // closest to the device's clock: samples held up longer on their way
        // (the pieces of a burst) would set the model late. The window starts
        // with the samples that came about as early, relative to the oldest.
        m_rate = 1.0;
        m_offset = earliest;
        m_model_time = systemTime;
        m_valid = true;
        m_count = 0;
        m_head = 0;
        for (int i = 0; i < kStartupSamples; ++i)
            if (told[i] && m_startup_system[i] - m_startup_device[i] <= earliest + kStartupHeldUp)
                AddItem(m_startup_device[i], m_startup_system[i]);
        return BECAME_VALID;
    }
    return STILL_STARTING;
}

double TimeStampUnitManager::CurrentTimeStamp(double deviceTime, double systemTime, int stream, const char *name)
{
    StreamState &s = m_stream[stream];
    const double y = systemTime;
    double x = deviceTime + s.m_correction;

    // A jump of the device time against the stream's usual interval.
    if (!s.m_has_previous) {
        s.m_has_previous = true;
    } else {
        const double dx = x - s.m_last_device;
        const double dy = y - s.m_last_system;
        const int c = s.m_duration_count;
        if (c <= kIntervalsBeforeGapTest) {
            s.m_sum_system_duration += dy;
            s.m_sum_device_duration += dx;
            ++s.m_duration_count;
        } else {
            const double avgDevice = s.m_sum_device_duration / c;
            const double r = dx / avgDevice;
            // Sound counts its device time in samples: samples lost advance
            // it, and the pieces of a burst come together, so its device time
            // jumped only when it ran further ahead of the arrivals than any
            // burst is held up.
            const bool awayFromArrivals = stream != kSoundStream || dx - dy > kSoundHeldUpMax;
            if (dx > kMinInterval && dy > kMinInterval && (r > kGapRatioHigh || r < kGapRatioLow) &&
                awayFromArrivals) {
                const double onModel = (y - m_offset) / m_rate;
                s.m_correction = onModel - deviceTime;
                s.m_last_device = onModel;
                s.m_last_system = y;
                s.m_has_pending = false; // measured on the device time before the jump
                DebugLog("TimeStampUnitManager: *** TimeStamp %s ERROR gap detected frame duration(%.2f %.2f) "
                         "avg(%.2f %.2f) scale(%.2f) Corection(%.2f)***",
                         name, dx, dy, avgDevice, s.m_sum_system_duration / c, r, s.m_correction);
                return y;
            }
            if (r > kAcceptRatioLow && r < kAcceptRatioHigh) {
                s.m_sum_system_duration += dy;
                s.m_sum_device_duration += dx;
                ++s.m_duration_count;
            }
        }
    }
    s.m_last_device = x;
    s.m_last_system = y;

    // A model that strays from the arrival times starts again.
    const double delta = m_rate * x + m_offset - y;
    const bool sound = stream == kSoundStream;
    const bool strays = sound ? !(delta <= kRestartError && -delta <= kSoundHeldUpMax)
                              : !(std::fabs(delta) <= kRestartError);
    if (strays) {
        DebugLog("TimeStampUnitManager: *** TimeStamp %s ERROR detected (delta %.2f ms), Restart timestamp model",
                 name, delta);
        Restart();
        return y;
    }

    // Pictures are fitted as they come. Of the blocks of sound that
    // arrived together only the last came when it ended: the previous block
    // is fitted once this one shows that it was the last of its group.
    if (!sound) {
        Fit(x, y, y);
    } else {
        if (s.m_has_pending && 2.0 * (y - s.m_pending_system) >= x - s.m_pending_device)
            Fit(s.m_pending_device, s.m_pending_system, y);
        s.m_has_pending = true;
        s.m_pending_device = x;
        s.m_pending_system = y;
    }
    return m_rate * x + m_offset;
}

void TimeStampUnitManager::Fit(double x, double y, double now)
{
    // The window keeps the last five minutes.
    AddItem(x, y);
    while (m_count > 0 && now - Oldest().system > m_model_history_duration)
        RemoveOldest();
    if (m_count > 0 && Oldest().system - m_ref_y > m_model_history_duration)
        Rebase();

    // Least squares over the window, blended in once the model has
    // settled.
    double slope = 0.0, intercept = 0.0;
    if (y - m_model_time > time_madeling && FitLine(m_count, m_sum_x, m_sum_y, m_sum_xy, m_sum_xx, slope, intercept)) {
        intercept += m_ref_y - slope * m_ref_x;
        const double w = std::clamp((y - m_last_time) / time_correction, 0.0, 1.0);
        m_rate = (1.0 - w) * m_rate + w * slope;
        m_offset = (1.0 - w) * m_offset + w * intercept;
    }

    m_last_time = y;
}

bool TimeStampUnitManager::FitLine(int n, double sumX, double sumY, double sumXY, double sumXX, double &slope,
                                   double &intercept)
{
    if (n < 2)
        return false;
    const double d = n * sumXX - sumX * sumX;
    const double s = (n * sumXY - sumX * sumY) / d;
    if (!(d > 0.0) || !std::isfinite(s))
        return false;
    const double limited = std::clamp(s, kSlopeMin, kSlopeMax);
    const double b = (sumY - limited * sumX) / n;
    if (!std::isfinite(b))
        return false;
    slope = limited;
    intercept = b;
    return true;
}
