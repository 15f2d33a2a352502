/*
 * Tests the lookup of a webcam type and display name from a device id string, in both narrow and
 * wide form. It also tests the per-level resolution, frame rate and FourCC rules chosen for a
 * webcam type.
 */
#include "capture/CertifiedWebcams.h"

#include <gtest/gtest.h>

namespace {

// The id "...ProductID_20810" still matches the C910 entry, so matching is by substring. The
// lower-case id matches nothing, so matching is case-sensitive.
TEST(CertifiedWebcams, LooksModelIdsUpBySubstringInTableOrder)
{
    struct Case
    {
        const char *id;
        WEBCAM_TYPE type;
        const char *name; // "" when the name stays
    } cases[] = {
        {"UVC Camera VendorID_1133 ProductID_2081", WEBCAM_LOGITECH_C910, "Logitech HD Pro Webcam C910"},
        {"VendorID_1133 ProductID_20810", WEBCAM_LOGITECH_C910, "Logitech HD Pro Webcam C910"},
        {"UVC Camera VendorID_1133 ProductID_2093", WEBCAM_LOGITECH_C920, "Logitech HD Pro Webcam C920"},
        {"Matrox MXO2 - 720p 50 YUV 8-bit", WEBCAM_MATROX_MXO2, "Matrox MXO2"},
        {"1EDB:BDE5", WEBCAM_WEB_PRESENTER, "Blackmagic Web Presenter"},
        {"VendorID_7899 ProductID_48613", WEBCAM_NONE, ""},
        {"vendorid_1133 productid_2081", WEBCAM_NONE, ""},
        {"", WEBCAM_NONE, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.type, IsWebcamCertified(std::string(c.id)));
        // Widens byte by byte, which keeps these ASCII ids the same, so both overloads see
        // identical text.
        const std::wstring wide(c.id, c.id + std::char_traits<char>::length(c.id));
        EXPECT_EQ(c.type, IsWebcamCertified(wide));
        // The "kept" sentinel shows whether FillInCertifiedName overwrote the name; for ids that
        // match nothing it must stay as it was.
        std::string name = "kept", wideName = "kept";
        FillInCertifiedName(std::string(c.id), name);
        FillInCertifiedName(wide, wideName);
        EXPECT_EQ(*c.name ? c.name : "kept", name);
        EXPECT_EQ(name, wideName);
    }
}

// GetResolutionForProfile answers false for the mobile level on LifeCam, for a multi-quality
// level, for the custom level and for WEBCAM_NONE.
TEST(CertifiedWebcams, ResolutionRulesByLevel)
{
    using namespace settings;
    struct Case
    {
        const char *name;
        WEBCAM_TYPE type;
        SettingsLevelType level;
        bool ok;
        int w, h;
        double fps;
        const char *fourcc;
    } cases[] = {
        {"LifeCam mobile", WEBCAM_LIFECAM_CINEMA, SETTINGS_LEVEL_MOBILE, false, 0, 0, 0, ""},
        {"LifeCam HD", WEBCAM_LIFECAM_CINEMA, SETTINGS_LEVEL_HD, true, 1280, 720, 0.0, "MJPG"},
        {"Kodak HD", WEBCAM_KODAK_P310, SETTINGS_LEVEL_HD, true, 1280, 720, 30.0, "MJPG"},
        {"Kodak normal", WEBCAM_KODAK_P310, SETTINGS_LEVEL_NORMAL, true, 640, 480, 30.0, "MJPG"},
        {"Logitech gaming", WEBCAM_LOGITECH_C920, SETTINGS_LEVEL_GAME, true, 1280, 720, 30.0, "RGB24"},
        {"Creative mobile", WEBCAM_CREATIVE_VF0610, SETTINGS_LEVEL_MOBILE, true, 640, 360, 30.0, "RGB24"},
        {"HP medium", WEBCAM_HP_3100, SETTINGS_LEVEL_MEDIUM, true, 1280, 720, 30.0, "MJPG"},
        {"common, multi-quality", WEBCAM_ISIGHT, SETTINGS_LEVEL_HD_MEDIUM_MOBILE, false, 0, 0, 0, ""},
        {"custom level", WEBCAM_MATROX_MXO2, SETTINGS_LEVEL_CUSTOM, false, 0, 0, 0, ""},
        {"Logitech custom", WEBCAM_LOGITECH_C910, SETTINGS_LEVEL_CUSTOM, false, 0, 0, 0, ""},
        {"type 0", WEBCAM_NONE, SETTINGS_LEVEL_HD, false, 0, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sentinel values: when the answer is false, the test expects the outputs to be left
        // untouched.
        int w = -1, h = -1;
        double fps = -1;
        std::string fourcc = "none";
        EXPECT_EQ(c.ok, GetResolutionForProfile(c.type, c.level, w, h, fps, fourcc));
        if (c.ok) {
            EXPECT_EQ(c.w, w);
            EXPECT_EQ(c.h, h);
            // Exact comparison: LifeCam HD is expected to report an fps of 0.0 while the other
            // true cases report 30.0.
            EXPECT_EQ(c.fps, fps);
            EXPECT_EQ(c.fourcc, fourcc);
        } else {
            EXPECT_EQ(-1, w) << "outputs unchanged";
            EXPECT_EQ("none", fourcc);
        }
    }
}

} // namespace
