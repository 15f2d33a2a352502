#pragma once
// Options on the command line that log an account in, select an event,
// choose the quality and go live without a person at the keyboard. Read once
// at start. The account options and -golive= are written into the global
// settings; -event=, -Quality= and -disablenoaudiowarning= hold for the run
// only, as run overrides that no save writes (the user's stored values stay
// as they were, even when the run is killed), and end with the object. Main
// thread.

#include "settings/HarvolySettings.h"

#include <QList>
#include <QString>
#include <QVariant>

struct AutoStartSetting
{
    QString name;                     // prefix with '=', e.g. "-event="
    bool found = false;
    QMetaType::Type type = QMetaType::QString;
    QVariant value;
    QVariant previous;
};

class AutoStartFromCommandLine
{
public:
    AutoStartFromCommandLine(int argc, char **argv, settings::HarvolySettings *settings);
    ~AutoStartFromCommandLine();

    bool active() const { return m_active; }
    const QList<AutoStartSetting> &options() const { return m_args; }

    // The quality level chosen by a -Quality= number.
    static int LevelForQualityNumber(int number);

private:
    void fillArgList();
    bool parseParameters(int argc, char **argv);
    void changeAppSettings(settings::HarvolySettings *settings);
    void restoreAppSettings(settings::HarvolySettings *settings);
    AutoStartSetting *find(const char *name);

    QList<AutoStartSetting> m_args;
    bool m_active = false;
    settings::HarvolySettings *m_settings;
};

bool parseParam(int argc, char **argv, int *value, const QString &prefix);
bool parseParam(int argc, char **argv, QString *value, const QString &prefix);
bool parseParam(int argc, char **argv, bool *value, const QString &prefix);
bool parseParamSimple(int argc, char **argv, bool *value, const QString &flag);
bool parseParam(int argc, char **argv, AutoStartSetting *setting);
