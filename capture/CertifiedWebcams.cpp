/*
 * Recognises certain USB cameras by searching a device id for each row's key, then gives a row's
 * name, type or recommended capture format. Wide ids are narrowed to 8-bit text and take the same
 * path. Every format comes from the row's rule function, picked by quality level. Levels that are
 * neither small nor large get no format.
 */
#include "capture/CertifiedWebcams.h"

#include <QString>

namespace {

using Rule = bool (*)(settings::SettingsLevelType, int &, int &, double &, std::string &);

struct CertifiedCam
{
    // The empty key ends both scans, so new rows must go before it.
    const char *key; // empty in the end row
    const char *name;
    WEBCAM_TYPE type;
    Rule rule;
};

// USB cameras by their vendor and product ids in decimal, as model ids show them.
const CertifiedCam certified_cams[] = {
    {"Matrox MXO2", "Matrox MXO2", WEBCAM_MATROX_MXO2, CommonRules},
    {"VendorID_1008 ProductID_36359", "HP Webcam 3100", WEBCAM_HP_3100, HpResolution},
    {"VendorID_1054 ProductID_16512", "Live! Cam Socialize HD (VF0610)", WEBCAM_CREATIVE_VF0610, CreativeResolution},
    {"VendorID_1118 ProductID_1885", "Microsoft LifeCam Cinema", WEBCAM_LIFECAM_CINEMA, LifeCamResolution},
    {"VendorID_1133 ProductID_2081", "Logitech HD Pro Webcam C910", WEBCAM_LOGITECH_C910, LogitechResolution},
    {"VendorID_1133 ProductID_2093", "Logitech HD Pro Webcam C920", WEBCAM_LOGITECH_C920, LogitechResolution},
    {"1EDB:BDE5", "Blackmagic Web Presenter", WEBCAM_WEB_PRESENTER, CommonRules},
    {"VendorID_1452 ProductID_34055", "Built-in iSight", WEBCAM_ISIGHT, CommonRules},
    {"VendorID_1452 ProductID_34056", "Display iSight", WEBCAM_DISPLAY_ISIGHT, CommonRules},
    {"VendorID_1452 ProductID_34057", "FaceTime HD Camera (Built-in)", WEBCAM_FACETIME_HD, CommonRules},
    {"VendorID_1452 ProductID_34058", "FaceTime Camera (Built-in)", WEBCAM_FACETIME, CommonRules},
    {"VendorID_2760 ProductID_13344", "Kodak P310", WEBCAM_KODAK_P310, KodakResolution},
    {"", "", WEBCAM_NONE, nullptr},
};

const CertifiedCam *Find(const std::string &id)
{
    // This is a substring search in table order, and the first row whose key occurs anywhere in
    // the id wins. An id that contains two keys gets the earlier row.
    for (const CertifiedCam *row = certified_cams; row->key[0] != '\0'; ++row)
        if (id.find(row->key) != std::string::npos)
            return row;
    return nullptr;
}

std::string EightBit(const std::wstring &id)
{
    // The wide id passes through Qt's Latin-1 conversion before matching, so the keys compare
    // against 8-bit text.
    return QString::fromWCharArray(id.data(), qsizetype(id.size())).toLatin1().toStdString();
}

bool Set(int w, int h, double f, const char *c, int &width, int &height, double &fps, std::string &fourcc)
{
    width = w;
    height = h;
    fps = f;
    fourcc = c;
    return true;
}

bool IsSmall(settings::SettingsLevelType level)
{
    return level == settings::SETTINGS_LEVEL_MOBILE || level == settings::SETTINGS_LEVEL_NORMAL;
}

bool IsLarge(settings::SettingsLevelType level)
{
    return level == settings::SETTINGS_LEVEL_MEDIUM || level == settings::SETTINGS_LEVEL_HIGH ||
           level == settings::SETTINGS_LEVEL_HD || level == settings::SETTINGS_LEVEL_GAME;
}

} // namespace

WEBCAM_TYPE IsWebcamCertified(const std::string &id)
{
    const CertifiedCam *row = Find(id);
    return row ? row->type : WEBCAM_NONE;
}

WEBCAM_TYPE IsWebcamCertified(const std::wstring &id)
{
    return IsWebcamCertified(EightBit(id));
}

void FillInCertifiedName(const std::string &id, std::string &name)
{
    if (const CertifiedCam *row = Find(id))
        name = row->name;
}

void FillInCertifiedName(const std::wstring &id, std::string &name)
{
    FillInCertifiedName(EightBit(id), name);
}

bool GetResolutionForProfile(WEBCAM_TYPE type, settings::SettingsLevelType level, int &width, int &height,
                             double &fps, std::string &fourcc)
{
    // The type maps to the first row with that type. A type found in no row, including WEBCAM_NONE
    // from the end row, returns false, since the scan stops before the end row.
    for (const CertifiedCam *row = certified_cams; row->key[0] != '\0'; ++row)
        if (row->type == type)
            return row->rule(level, width, height, fps, fourcc);
    return false;
}

bool CommonRules(settings::SettingsLevelType level, int &width, int &height, double &fps, std::string &fourcc)
{
    if (IsSmall(level))
        return Set(640, 360, 30.0, "MJPG", width, height, fps, fourcc);
    if (IsLarge(level))
        return Set(1280, 720, 30.0, "MJPG", width, height, fps, fourcc);
    // Returns false for any other level, and then width, height, fps and fourcc are left
    // untouched.
    return false;
}

bool HpResolution(settings::SettingsLevelType level, int &width, int &height, double &fps, std::string &fourcc)
{
    return CommonRules(level, width, height, fps, fourcc);
}

bool CreativeResolution(settings::SettingsLevelType level, int &width, int &height, double &fps, std::string &fourcc)
{
    if (!CommonRules(level, width, height, fps, fourcc))
        return false;
    // The same sizes and rate as CommonRules, but with the RGB24 fourcc.
    fourcc = "RGB24";
    return true;
}

bool LogitechResolution(settings::SettingsLevelType level, int &width, int &height, double &fps, std::string &fourcc)
{
    return CreativeResolution(level, width, height, fps, fourcc);
}

bool LifeCamResolution(settings::SettingsLevelType level, int &width, int &height, double &fps, std::string &fourcc)
{
    // Only large levels get a format. The frame rate is given as 0.0 rather than a number.
    if (IsLarge(level))
        return Set(1280, 720, 0.0, "MJPG", width, height, fps, fourcc);
    return false;
}

bool KodakResolution(settings::SettingsLevelType level, int &width, int &height, double &fps, std::string &fourcc)
{
    // Small levels get 640x480 here, where CommonRules gives 640x360.
    if (IsSmall(level))
        return Set(640, 480, 30.0, "MJPG", width, height, fps, fourcc);
    if (IsLarge(level))
        return Set(1280, 720, 30.0, "MJPG", width, height, fps, fourcc);
    return false;
}
