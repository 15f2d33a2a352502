#include "settings/SecretMask.h"

#include "settings/GlobalKeys.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

namespace {

const QString kMask = QString::fromLatin1(kSecretMask);

// The one list of words that make a name a secret's name.
constexpr const char *kSecretWords[] = {"pass", "pwd", "token", "key", "secret", "auth", "sig"};

bool NameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('-');
}

bool Blank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Where a value starting at i ends: a quoted string (also one escaped inside
// a JSON string), an object or array with its brackets balanced, or a bare
// word; the text's end when it is cut short. Each character is looked at once.
qsizetype ValueEnd(const QString &t, qsizetype i)
{
    const qsizetype n = t.size();
    if (i >= n)
        return n;
    const QChar c = t[i];
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
        for (qsizetype p = i + 1; p < n; ++p) {
            if (t[p] == QLatin1Char('\\') && c == QLatin1Char('"'))
                ++p;
            else if (t[p] == c)
                return p + 1;
        }
        return n;
    }
    if (c == QLatin1Char('\\') && i + 1 < n && t[i + 1] == QLatin1Char('"')) {
        for (qsizetype p = i + 2; p < n; ++p) {
            if (t[p] != QLatin1Char('\\') || p + 1 >= n)
                continue;
            if (t[p + 1] == QLatin1Char('"'))
                return p + 2;
            p += (t[p + 1] == QLatin1Char('\\') && p + 2 < n && t[p + 2] == QLatin1Char('\\')) ? 3 : 1;
        }
        return n;
    }
    if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
        int depth = 0;
        bool inString = false;
        for (qsizetype p = i; p < n; ++p) {
            const QChar d = t[p];
            if (inString) {
                if (d == QLatin1Char('\\'))
                    ++p;
                else if (d == QLatin1Char('"'))
                    inString = false;
            } else if (d == QLatin1Char('"')) {
                inString = true;
            } else if (d == QLatin1Char('{') || d == QLatin1Char('[')) {
                ++depth;
            } else if ((d == QLatin1Char('}') || d == QLatin1Char(']')) && --depth == 0) {
                return p + 1;
            }
        }
        return n;
    }
    static const QString stops = QStringLiteral("&,;}]\"'<");
    qsizetype p = i;
    while (p < n && !t[p].isSpace() && !stops.contains(t[p]))
        ++p;
    return p;
}

// "Bearer" or "Basic": the token after it is a secret.
bool AuthScheme(QStringView word)
{
    return word.compare(QLatin1String("bearer"), Qt::CaseInsensitive) == 0 ||
           word.compare(QLatin1String("basic"), Qt::CaseInsensitive) == 0;
}

// A stretch of text the mask replaces; an empty one stands for a value
// that is empty (the mask still shows that a secret stood there).
struct Span
{
    qsizetype from;
    qsizetype to;
};

// One pass over the text: the value after every secret name followed by
// ":" or "=", and the token after "Bearer" or "Basic".
void NamedValueSpans(const QString &t, std::vector<Span> &spans)
{
    const qsizetype n = t.size();
    qsizetype i = 0;
    while (i < n) {
        if (!NameChar(t[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && NameChar(t[j]))
            ++j;
        const QStringView word = QStringView(t).mid(i, j - i);
        qsizetype k = j;
        if (k < n && (t[k] == QLatin1Char('"') || t[k] == QLatin1Char('\'')))
            ++k;
        else if (k + 1 < n && t[k] == QLatin1Char('\\') && t[k + 1] == QLatin1Char('"'))
            k += 2;
        while (k < n && Blank(t[k]))
            ++k;
        if (k < n && (t[k] == QLatin1Char(':') || t[k] == QLatin1Char('=')) && IsSecretName(word)) {
            ++k;
            while (k < n && Blank(t[k]))
                ++k;
            qsizetype end = ValueEnd(t, k);
            // "Authorization: Bearer <token>": the scheme and its token.
            const QStringView value = QStringView(t).mid(k, end - k);
            if (end < n && Blank(t[end]) && AuthScheme(value)) {
                end = ValueEnd(t, end + 1);
            }
            spans.push_back({k, end});
            i = end;
            continue;
        }
        if (j < n && Blank(t[j]) && AuthScheme(word)) {
            qsizetype v = j;
            while (v < n && Blank(t[v]))
                ++v;
            const qsizetype end = ValueEnd(t, v);
            if (end > v) {
                spans.push_back({v, end});
                i = end;
                continue;
            }
        }
        i = j;
    }
}

// The text with every span replaced by the mask; overlapping spans become
// one mask.
QString Apply(const QString &t, std::vector<Span> spans)
{
    if (spans.empty())
        return t;
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.from < b.from; });
    QString out;
    out.reserve(t.size());
    qsizetype pos = 0;
    for (const Span &s : spans) {
        if (s.from < pos) {
            pos = qMax(pos, s.to);
            continue;
        }
        out += QStringView(t).mid(pos, s.from - pos);
        out += kMask;
        pos = s.to;
    }
    out += QStringView(t).mid(pos);
    return out;
}

} // namespace

QString MaskNamedValues(const QString &text)
{
    std::vector<Span> spans;
    NamedValueSpans(text, spans);
    return Apply(text, std::move(spans));
}

bool IsSecretName(QStringView name)
{
    for (const char *word : kSecretWords) {
        if (name.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool IsSecretSetting(QStringView key)
{
    for (const settings::gkey::KeyInfo &info : settings::gkey::KeyTable()) {
        if ((info.kind == settings::gkey::Kind::Secret || info.kind == settings::gkey::Kind::Scrambled) &&
            key == QLatin1String(info.name))
            return true;
    }
    return false;
}

std::string MaskStreamKey(const std::string &key)
{
    if (key.empty())
        return key;
    if (key.size() <= 8)
        return "****";
    return "****" + key.substr(key.size() - 4);
}

QString MaskStreamKey(const QString &key)
{
    return QString::fromStdString(MaskStreamKey(key.toStdString()));
}

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '?' || c == '&' || c == ';' || c == '#';
}

} // namespace

std::string MaskServerText(const std::string &server)
{
    std::string text = server;
    static const std::string kPassword = "/password=";
    static const std::string kAutoLive = "/isAutoLive";
    const size_t at = text.find(kPassword);
    if (at != std::string::npos && at > 0) {
        const size_t from = at + kPassword.size();
        const size_t until = text.find(kAutoLive, from);
        if (until == std::string::npos)
            text.resize(from);
        else
            text.replace(from, until - from, until - from, '*');
    }

    const size_t scheme = text.find("://");
    if (scheme != std::string::npos) {
        const size_t hostFrom = scheme + 3;
        const size_t slash = text.find('/', hostFrom);
        const size_t atSign = text.find('@', hostFrom);
        if (atSign != std::string::npos && (slash == std::string::npos || atSign < slash))
            text.replace(hostFrom, atSign - hostFrom, "****");
    }

    // Every "name=value" behind a separator whose name is a secret's.
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsSeparator(text[i]))
            continue;
        const size_t nameFrom = i + 1;
        size_t eq = nameFrom;
        while (eq < text.size() && text[eq] != '=' && !IsSeparator(text[eq]))
            ++eq;
        if (eq >= text.size() || text[eq] != '=' ||
            !IsSecretName(QString::fromStdString(text.substr(nameFrom, eq - nameFrom))))
            continue;
        size_t end = eq + 1;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        text.replace(eq + 1, end - eq - 1, end - eq - 1, '*');
        i = end - 1;
    }
    return text;
}

namespace {

// One shape a sent secret may be echoed in. A short secret's forms match
// only as tokens of their own.
struct Form
{
    QString text;
    bool anywhere;
};

// The sent secrets' forms.
std::mutex g_secretsLock;
std::vector<Form> g_forms; // guarded by g_secretsLock

std::vector<Form> Forms()
{
    std::lock_guard<std::mutex> lock(g_secretsLock);
    return g_forms;
}

bool WordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// True when the form found at [at, at + size) stands as a token: no word
// character runs on into it from either side.
bool AtBoundaries(const QString &text, qsizetype at, const QString &form)
{
    const qsizetype end = at + form.size();
    const bool before = at == 0 || !WordChar(form.front()) || !WordChar(text[at - 1]);
    const bool after = end >= text.size() || !WordChar(form.back()) || !WordChar(text[end]);
    return before && after;
}

// Where the forms stand in the text, each judged on the text as it came.
void FormSpans(const QString &text, const std::vector<Form> &forms, std::vector<Span> &spans)
{
    for (const Form &form : forms) {
        for (qsizetype at = text.indexOf(form.text); at >= 0; at = text.indexOf(form.text, at + 1)) {
            if (form.anywhere || AtBoundaries(text, at, form.text))
                spans.push_back({at, at + form.text.size()});
        }
    }
}

QString JsonForm(const QString &secret, bool asciiOnly)
{
    QString json;
    for (const QChar c : secret) {
        switch (c.unicode()) {
        case '\\': json += QLatin1String("\\\\"); break;
        case '"': json += QLatin1String("\\\""); break;
        case 8: json += QLatin1String("\\b"); break;
        case 12: json += QLatin1String("\\f"); break;
        case 10: json += QLatin1String("\\n"); break;
        case 13: json += QLatin1String("\\r"); break;
        case 9: json += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20 || (asciiOnly && c.unicode() > 0x7e))
                json += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                json += c;
        }
    }
    return json;
}

// Every character as a \u escape, in lower or upper case hex digits.
QString UnicodeEscaped(const QString &secret, bool upper)
{
    QString out;
    for (const QChar c : secret) {
        QString hex = QStringLiteral("%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
        out += QLatin1String("\\u") + (upper ? hex.toUpper() : hex);
    }
    return out;
}

} // namespace

void RememberSentSecret(const QString &secret)
{
    if (secret.isEmpty())
        return;
    const QString json = JsonForm(secret, false);
    const QString ascii = JsonForm(secret, true);
    const QString xml = secret.toHtmlEscaped();
    const QString percent = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    const QByteArray utf8 = secret.toUtf8();
    const QString base64 = QString::fromLatin1(utf8.toBase64());
    const QString forms[] = {secret,
                             json,
                             QString(json).replace(QLatin1Char('/'), QLatin1String("\\/")),
                             ascii,
                             QString(ascii).replace(QLatin1Char('/'), QLatin1String("\\/")),
                             UnicodeEscaped(secret, false),
                             UnicodeEscaped(secret, true),
                             percent,
                             QString(percent).replace(QLatin1String("%20"), QLatin1String("+")),
                             xml,
                             QString(xml).replace(QLatin1Char('\''), QLatin1String("&apos;")),
                             QString(xml).replace(QLatin1Char('\''), QLatin1String("&#39;")),
                             QString(xml).replace(QLatin1Char('\''), QLatin1String("&#x27;")),
                             base64,
                             QString::fromLatin1(utf8.toBase64(QByteArray::Base64UrlEncoding)),
                             QString::fromLatin1(utf8.toBase64(QByteArray::OmitTrailingEquals))};
    const bool anywhere = secret.size() >= kShortSecret;
    std::lock_guard<std::mutex> lock(g_secretsLock);
    for (const QString &f : forms) {
        const auto same = std::find_if(g_forms.begin(), g_forms.end(), [&](const Form &g) { return g.text == f; });
        if (same == g_forms.end())
            g_forms.push_back({f, anywhere});
        else
            same->anywhere = same->anywhere || anywhere;
    }
}

// Both masks look at the text as it came: a short secret that happens to
// be part of a name cannot hide that name's value, and a value whose end
// the name mask misjudges is still covered by the secret's form.
QString MaskSecrets(const QString &text)
{
    std::vector<Span> spans;
    NamedValueSpans(text, spans);
    FormSpans(text, Forms(), spans);
    return Apply(text, std::move(spans));
}

qsizetype CutOutsideSentSecrets(const QString &text, qsizetype end)
{
    const std::vector<Form> forms = Forms();
    end = qMin(end, text.size());
    for (bool moved = end < text.size(); moved;) {
        moved = false;
        for (const Form &form : forms) {
            const qsizetype from = qMax<qsizetype>(0, end - form.text.size() + 1);
            const qsizetype at = QStringView(text).mid(from, 2 * form.text.size()).indexOf(form.text);
            if (at >= 0 && from + at < end) {
                end = from + at;
                moved = true;
            }
        }
    }
    return end;
}
