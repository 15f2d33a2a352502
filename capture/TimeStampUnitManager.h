#pragma once
// The time model of one capture device: maps the device's own clock to the
// program's millisecond clock, system time = m_rate * device time + m_offset.
// It starts from the earliest of 40 arrivals, then follows a least-squares
// fit over the last five minutes, blended in slowly so that arrival jitter
// does not reach the stamps; a jump of the device time is absorbed per
// stream, and a model that strays more than 500 ms from the arrival times
// starts again. Sound (stream 1) is fed at the end of each block and is only
// ever late: of blocks that arrived together (a burst) only the last is
// fitted or starts the model, one held up longer than a whole burst may be
// or one earlier than the model allows starts it again, and the rest are
// stamped on the model. Its device time counts samples, so lost samples are
// no jump of it. So a burst keeps its samples contiguous, ending where it
// arrived, and a source that stays late is still followed.
//
// Threads: not locked itself; every call is made with the device registry's
// g_global_starting_time_mutex held (capture/DiveCallbackSync.h).
// Per-sample work allocates nothing once the window has reached its size.

#include <cstddef>
#include <cstdint>
#include <vector>

class TimeStampUnitManager
{
public:
    struct ModelItem
    {
        double device; // device time
        double system; // system time
        double xy;     // products relative to the window's reference sample
        double xx;
    };

    enum StartupResult { STILL_STARTING, BECAME_VALID };

    static constexpr double m_model_history_duration = 300000.0;
    static constexpr double time_madeling = 30000.0;
    static constexpr double time_correction = 5000.0;
    static constexpr double time_modeling_ready_max = 2000.0;
    static constexpr int kStartupSamples = 40;

    TimeStampUnitManager();

    bool IsValid() const { return m_valid; }
    double Rate() const { return m_rate; }
    double Offset() const { return m_offset; }
    int Count() const { return m_count; }
    // Oldest and newest system time in the window; 0 when it is empty.
    double OldestSystemTime() const;
    double NewestSystemTime() const;
    // The correction added to the stream's raw device time (0 video, 1 audio).
    double Correction(int stream) const { return m_stream[stream].m_correction; }

    // One start-up sample of a stream (0 pictures, 1 sound) while the model
    // is not valid.
    StartupResult StartupStep(double deviceTime, double systemTime, int stream = 0);
    // The stamp of a sample while the model is valid (stream 0 pictures, 1
    // samples; name "Video" or "Audio" for the log lines).
    double CurrentTimeStamp(double deviceTime, double systemTime, int stream, const char *name);
    // Back to a new model; the window keeps its memory for the next start.
    void Restart();

    // The least-squares line through n points given by their sums, in
    // coordinates relative to a reference point. The slope is limited to 0.9
    // to 1.1 and the line then goes through the points' mean, so that it stays
    // on its own samples. False, with nothing written, for a degenerate (all x
    // equal) or non-finite fit.
    static bool FitLine(int n, double sumX, double sumY, double sumXY, double sumXX, double &slope,
                        double &intercept);

private:
    explicit TimeStampUnitManager(std::vector<ModelItem> &&storage);

    struct StreamState
    {
        bool m_has_previous = false;
        double m_last_device = 0.0;
        double m_last_system = 0.0;
        double m_sum_device_duration = 0.0;
        double m_sum_system_duration = 0.0;
        int m_duration_count = 0;
        double m_correction = 0.0;
        // Sound: the previous block, fitted once a later one shows that it
        // was the last of what arrived together.
        bool m_has_pending = false;
        double m_pending_device = 0.0;
        double m_pending_system = 0.0;
    };

    // Fits the model to a sample (x device time, y system time): the sample
    // goes into the window, which keeps the five minutes before now; once
    // the model is older than time_madeling, the least-squares line through
    // the window is blended into rate and offset with the weight of the
    // time since the last fit against time_correction (whole past it).
    void Fit(double x, double y, double now);
    void AddItem(double x, double y);
    void RemoveOldest();
    // Sums again relative to the oldest item, which becomes the reference.
    void Rebase();
    const ModelItem &Oldest() const { return m_items[m_head]; }

    double m_rate = 1.0;
    double m_offset = 0.0;
    int m_count = 0;
    double m_last_time = 0.0;
    double m_model_time = 0.0;
    double m_first_time = 0.0;
    // Sums over the window of (x - m_ref_x), (y - m_ref_y), their product and
    // the square of the first, so that precision does not fade as the
    // absolute times grow.
    double m_sum_x = 0.0, m_sum_y = 0.0, m_sum_xy = 0.0, m_sum_xx = 0.0;
    double m_ref_x = 0.0, m_ref_y = 0.0;
    // The window, oldest first: a ring of m_count items from m_head that
    // doubles when full and is never shrunk.
    std::vector<ModelItem> m_items;
    size_t m_head = 0;
    bool m_valid = false;
    int m_startup_count = 0;
    double m_startup_device[kStartupSamples] = {};
    double m_startup_system[kStartupSamples] = {};
    int m_startup_stream[kStartupSamples] = {};
    StreamState m_stream[2];
};
