/*
 * Reads the start-up options from argv and applies them to the global settings for the object's
 * lifetime. Each option is matched by a case-insensitive prefix. The constructor fills a fixed
 * list of seven options and parses each one against argv. Only when at least one is found does it
 * apply them and mark the object active; the destructor then ends the ones that hold for this run
 * only. find looks options up by the exact names fillArgList gives, so the two lists must stay in
 * step.
 */
#include "app/AutoStartFromCommandLine.h"

namespace {

// The text after prefix of the first argument that starts with it (case
// ignored); null when none does.
const char *FindPrefixed(int argc, char **argv, const QString &prefix)
{
    // The prefix is compared as Latin-1 bytes over its own length, so "-EVENT=show" matches
    // "-event=" and yields "show". argv[0], the program path, is skipped, and only the first match
    // counts.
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
    // An argument such as "-Quality=" with nothing after it still counts, and its value reads as
    // 0.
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
    // Only the words true and false, in any case, are accepted; "-rememberuser=yes" returns false
    // and leaves *value untouched.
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
    // The whole argument must equal the flag, case ignored, so a bare "-disablenoaudiowarning"
    // sets true but "-disablenoaudiowarning=x" does not match here.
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
        // The flag form is the name without its trailing '=', and it is tried only when the
        // name=word form failed; this lets a bare "-rememberuser" read as true.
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
    // found is what changeAppSettings and restoreAppSettings test; after any failed parse it stays
    // false and value keeps its earlier content.
    s->found = true;
    return true;
}

AutoStartFromCommandLine::AutoStartFromCommandLine(int argc, char **argv, settings::HarvolySettings *settings)
    : m_settings(settings)
{
    // With only the program name, the list is never filled, options() stays empty and nothing is
    // changed or restored.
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
    // Maps -Quality= numbers 0 to 6 onto level indexes and skips levels 2 to 4; for example 3
    // gives 6, and any number outside 0 to 6 gives 1.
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
    namespace gkey = settings::gkey;
    auto global = settings->GetGlobal();
    // The remember flag set here is overridden by -rememberuser= below, which runs later:
    // "-username=a -rememberuser=false" ends with the flag false.
    if (auto *s = find("-username="); s->found) {
        s->previous = global->User_name();
        global->User_name(s->value.toString());
        global->Set(gkey::remember_user, true);
    }
    if (auto *s = find("-password="); s->found) {
        // Held for this run only: the secret store keeps no password, and
        // the previous value comes back at exit.
        s->previous = global->Password();
        global->Password(s->value.toString());
    }
    if (auto *s = find("-rememberuser="); s->found) {
        // Stored like the user name it goes with.
        s->previous = global->Get(gkey::remember_user);
        global->Set(gkey::remember_user, s->value.toBool());
    }
    // The options below hold for this run only: they are run overrides that
    // no save writes, so the user's stored values stay as they were even
    // when the run is killed.
    if (auto *s = find("-event="); s->found) {
        s->previous = global->Argument_Event();
        global->Argument_EventForRun(s->value.toString());
        global->SetRunOverride(gkey::rtmp_preview_only.name, settings::XmlValue(false).Text());
    }
    if (auto *s = find("-golive="); s->found) {
        s->previous = global->Argument_Live();
        global->Argument_Live(s->value.toString());
    }
    if (auto *s = find("-Quality="); s->found) {
        s->previous = global->Get(gkey::settings_level);
        // value is replaced by the level, so "-Quality=2" leaves 5 in value while previous keeps
        // the stored level.
        s->value = LevelForQualityNumber(s->value.toInt());
        settings->SetCurrentSettingsLevelForRun(settings::SettingsLevelType(s->value.toInt()));
    }
    if (auto *s = find("-disablenoaudiowarning="); s->found) {
        s->previous = global->Get(gkey::NoAudioWarning);
        global->SetRunOverride(gkey::NoAudioWarning.name, settings::XmlValue(s->value.toBool()).Text());
    }
    // The save runs whenever the object is active, even when only run-only options were given.
    global->Save();
}

void AutoStartFromCommandLine::restoreAppSettings(settings::HarvolySettings *settings)
{
    namespace gkey = settings::gkey;
    // Only what this run holds temporarily ends; options not given touch
    // nothing, and the stored values were never changed.
    auto global = settings->GetGlobal();
    // Each test mirrors a block of changeAppSettings; the user name, the remember flag and the
    // -golive= value stay stored after the run ends.
    if (find("-event=")->found) {
        global->ClearRunOverride(gkey::argument_event.name);
        global->ClearRunOverride(gkey::rtmp_preview_only.name);
    }
    if (find("-Quality=")->found)
        settings->EndRunSettingsLevel();
    if (find("-disablenoaudiowarning=")->found)
        global->ClearRunOverride(gkey::NoAudioWarning.name);
    if (const auto *s = find("-password="); s->found)
        global->Password(s->previous.toString());
}
