#include "app/AutoStartFromCommandLine.h"

namespace {

// The text after prefix of the first argument that starts with it (case
// ignored); null when none does.
const char *FindPrefixed(int argc, char **argv, const QString &prefix)
{
    const QByteArray p = prefix.toLatin1();
    for (int i = 1; i < argc; ++i) {
        if (qstrnicmp(argv[i], p.constData(), uint(p.size())) == 0)
            return argv[i] + p.size();
    }
    return nullptr;
}

} // namespace

bool parseParam(int argc, char **argv, int *value, const QString &prefix)
{
    const char *rest = FindPrefixed(argc, argv, prefix);
    if (!rest)
        return false;
    *value = QByteArray(rest).toInt(); // no number reads as 0 and still counts
    return true;
}

bool parseParam(int argc, char **argv, QString *value, const QString &prefix)
{
    const char *rest = FindPrefixed(argc, argv, prefix);
    if (!rest)
        return false;
    *value = QString::fromLocal8Bit(rest);
    return true;
}

bool parseParam(int argc, char **argv, bool *value, const QString &prefix)
{
    const char *rest = FindPrefixed(argc, argv, prefix);
    if (!rest)
        return false;
    if (qstricmp(rest, "true") == 0) {
        *value = true;
        return true;
    }
    if (qstricmp(rest, "false") == 0) {
        *value = false;
        return true;
    }
    return false;
}

bool parseParamSimple(int argc, char **argv, bool *value, const QString &flag)
{
    const QByteArray f = flag.toLatin1();
    for (int i = 1; i < argc; ++i) {
        if (qstricmp(argv[i], f.constData()) == 0) {
            *value = true;
            return true;
        }
    }
    return false;
}

bool parseParam(int argc, char **argv, AutoStartSetting *s)
{
    switch (s->type) {
    case QMetaType::Int: {
        int v = 0;
        if (!parseParam(argc, argv, &v, s->name))
            return false;
        s->value = v;
        break;
    }
    case QMetaType::Bool: {
        bool v = false;
        if (!parseParam(argc, argv, &v, s->name) && !parseParamSimple(argc, argv, &v, s->name.chopped(1)))
            return false;
        s->value = v;
        break;
    }
    default: {
        QString v;
        if (!parseParam(argc, argv, &v, s->name))
            return false;
        s->value = v;
        break;
    }
    }
    s->found = true;
    return true;
}

AutoStartFromCommandLine::AutoStartFromCommandLine(int argc, char **argv, settings::HarvolySettings *settings)
    : m_settings(settings)
{
    if (argc < 2)
        return;
    fillArgList();
    if (parseParameters(argc, argv)) {
        m_active = true;
        changeAppSettings(m_settings);
    }
}

AutoStartFromCommandLine::~AutoStartFromCommandLine()
{
    if (m_active)
        restoreAppSettings(m_settings);
    m_args.clear();
}

int AutoStartFromCommandLine::LevelForQualityNumber(int number)
{
    switch (number) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 5;
    case 3: return 6;
    case 4: return 7;
    case 5: return 8;
    case 6: return 9;
    default: return 1;
    }
}

void AutoStartFromCommandLine::fillArgList()
{
    const struct { const char *name; QMetaType::Type type; } list[] = {
        {"-username=", QMetaType::QString}, {"-password=", QMetaType::QString}, {"-rememberuser=", QMetaType::Bool},
        {"-event=", QMetaType::QString},    {"-golive=", QMetaType::QString},   {"-Quality=", QMetaType::Int},
        {"-disablenoaudiowarning=", QMetaType::Bool},
    };
    for (const auto &o : list) {
        AutoStartSetting s;
        s.name = QString::fromLatin1(o.name);
        s.type = o.type;
        m_args.append(s);
    }
}

bool AutoStartFromCommandLine::parseParameters(int argc, char **argv)
{
    bool any = false;
    for (AutoStartSetting &s : m_args)
        any = parseParam(argc, argv, &s) || any;
    return any;
}

AutoStartSetting *AutoStartFromCommandLine::find(const char *name)
{
    for (AutoStartSetting &s : m_args)
        if (s.name == QLatin1String(name))
            return &s;
    return nullptr;
}

void AutoStartFromCommandLine::changeAppSettings(settings::HarvolySettings *settings)
{
    auto global = settings->GetGlobal();
    if (auto *s = find("-username="); s->found) {
        s->previous = global->User_name();
        global->User_name(s->value.toString());
        global->Set(settings::gkey::remember_user, true);
    }
    if (auto *s = find("-password="); s->found) {
        // Held for this run only: the secret store keeps no password, and
        // the previous value comes back at exit.
        s->previous = global->Password();
        global->Password(s->value.toString());
    }
    find("-rememberuser=")->previous = global->Get(settings::gkey::remember_user);
    if (auto *s = find("-event="); s->found) {
        // Stored scrambled: the main dialog reads it through the accessor.
        s->previous = global->Argument_Event();
        m_previewOnlyBefore = global->Get(settings::gkey::rtmp_preview_only);
        global->Argument_Event(s->value.toString());
        global->Set(settings::gkey::rtmp_preview_only, false);
    }
    if (auto *s = find("-golive="); s->found) {
        s->previous = global->Argument_Live();
        global->Argument_Live(s->value.toString());
    }
    if (auto *s = find("-Quality="); s->found) {
        s->previous = global->Get(settings::gkey::settings_level);
        s->value = LevelForQualityNumber(s->value.toInt());
        settings->SetCurrentSettingsLevel(settings::SettingsLevelType(s->value.toInt()));
    }
    if (auto *s = find("-disablenoaudiowarning="); s->found) {
        s->previous = global->Get(settings::gkey::NoAudioWarning);
        global->Set(settings::gkey::NoAudioWarning, s->value.toBool());
    }
    global->Save();
}

void AutoStartFromCommandLine::restoreAppSettings(settings::HarvolySettings *settings)
{
    auto global = settings->GetGlobal();
    global->Set(settings::gkey::remember_user, find("-rememberuser=")->previous.toBool());
    const AutoStartSetting *audio = find("-disablenoaudiowarning=");
    global->Set(settings::gkey::NoAudioWarning, audio->found ? audio->previous.toBool() : false);
    if (const auto *s = find("-event="); s->found) {
        // Only what the option changed goes back; the user's selected
        // channel is left alone.
        global->Argument_Event(s->previous.toString());
        global->Set(settings::gkey::rtmp_preview_only, m_previewOnlyBefore);
    }
    if (const auto *s = find("-Quality="); s->found) {
        int level = s->previous.toInt();
        if (level < 0 || level > 10)
            level = 1;
        settings->SetCurrentSettingsLevel(settings::SettingsLevelType(level));
    }
    if (const auto *s = find("-password="); s->found)
        global->Password(s->previous.toString());
    global->Save();
}
