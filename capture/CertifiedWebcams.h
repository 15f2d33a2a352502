#pragma once
// The table of certified web cameras: the look-up that marks a listed camera
// as certified, its display name, and a per-camera rule proposing a capture
// size, rate and pixel format for a quality level. The table is constant;
// any thread may read it.

#include "settings/HarvolySettings.h"

#include <string>

// Certified camera models, 0 for a camera that is not in the table.
enum WEBCAM_TYPE {
    WEBCAM_NONE = 0,
    WEBCAM_LIFECAM_CINEMA = 1,
    WEBCAM_LOGITECH_C910 = 2,
    WEBCAM_LOGITECH_C920 = 3,
    WEBCAM_HP_3100 = 4,
    WEBCAM_KODAK_P310 = 5,
    WEBCAM_CREATIVE_VF0610 = 6,
    WEBCAM_WEB_PRESENTER = 7,
    WEBCAM_FACETIME_HD = 8,
    WEBCAM_ISIGHT = 9,
    WEBCAM_FACETIME = 10,
    WEBCAM_DISPLAY_ISIGHT = 11,
    WEBCAM_MATROX_MXO2 = 12,
};

// The model of the first row whose match key occurs in id (case-sensitive).
WEBCAM_TYPE IsWebcamCertified(const std::string &id);
WEBCAM_TYPE IsWebcamCertified(const std::wstring &id);
// name := the first matching row's display name; unchanged when none matches.
void FillInCertifiedName(const std::string &id, std::string &name);
void FillInCertifiedName(const std::wstring &id, std::string &name);

// The rule of the first row of that model applied to the level; false, with
// the outputs unchanged, when no row has the model or the rule gives nothing.
bool GetResolutionForProfile(WEBCAM_TYPE type, settings::SettingsLevelType level, int &width, int &height,
                             double &fps, std::string &fourcc);

bool CommonRules(settings::SettingsLevelType level, int &width, int &height, double &fps, std::string &fourcc);
bool HpResolution(settings::SettingsLevelType level, int &width, int &height, double &fps, std::string &fourcc);
bool CreativeResolution(settings::SettingsLevelType level, int &width, int &height, double &fps, std::string &fourcc);
bool LogitechResolution(settings::SettingsLevelType level, int &width, int &height, double &fps, std::string &fourcc);
bool LifeCamResolution(settings::SettingsLevelType level, int &width, int &height, double &fps, std::string &fourcc);
bool KodakResolution(settings::SettingsLevelType level, int &width, int &height, double &fps, std::string &fourcc);
