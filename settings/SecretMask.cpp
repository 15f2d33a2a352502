#include "settings/SecretMask.h"

#include "settings/GlobalKeys.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const QString kMask = QString::fromLatin1(kSecretMask);

// The one list of words that make a name a secret's name ("sess" for the
// session cookies: session, PHPSESSID, JSESSIONID).
constexpr const char *kSecretWords[] = {"pass", "pwd", "token", "key", "secret", "auth", "sig", "sess"};
// Names that hold a secret only as a part of their own ("sid", "connect.sid",
// but not "inside").
constexpr const char *kSecretParts[] = {"sid"};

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

// How many characters spell "<" (or ">" with close) at p: as it stands,
// as "&lt;" in XML text, or as "\u003c" from a JSON encoder that escapes
// markup; 0 when none does.
int AngleAt(const QString &t, qsizetype p, bool close)
{
    const QChar c = t[p];
    if (c == QLatin1Char(close ? '>' : '<'))
        return 1;
    const QStringView rest = QStringView(t).mid(p, 6);
    if (c == QLatin1Char('&') && rest.startsWith(QLatin1String(close ? "&gt;" : "&lt;")))
        return 4;
    if (c == QLatin1Char('\\') && rest.compare(QLatin1String(close ? "\\u003e" : "\\u003c"), Qt::CaseInsensitive) == 0)
        return 6;
    return 0;
}

// An element at i whose name is a secret's ("<refresh_token>...</refresh_token>",
// also XML-escaped or inside a JSON string): its content, up to its end tag
// or the text's end. False for any other element and an empty one.
bool SecretElement(const QString &t, qsizetype i, Span &content)
{
    const qsizetype n = t.size();
    const int open = AngleAt(t, i, false);
    if (open == 0)
        return false;
    qsizetype j = i + open;
    while (j < n && (NameChar(t[j]) || t[j] == QLatin1Char(':')))
        ++j;
    const QStringView name = QStringView(t).mid(i + open, j - i - open);
    if (name.isEmpty() || !IsSecretName(name))
        return false;
    qsizetype from = j;
    int close = 0;
    while (from < n && (close = AngleAt(t, from, true)) == 0 && AngleAt(t, from, false) == 0)
        ++from;
    if (close == 0 || t[from - 1] == QLatin1Char('/'))
        return false;
    from += close;
    for (qsizetype p = from; p < n; ++p) {
        const int angle = AngleAt(t, p, false);
        if (angle == 0)
            continue;
        qsizetype q = p + angle;
        if (q < n && t[q] == QLatin1Char('\\'))
            ++q;
        if (q < n && t[q] == QLatin1Char('/') &&
            QStringView(t).mid(q + 1, name.size()).compare(name, Qt::CaseInsensitive) == 0 &&
            (q + 1 + name.size() >= n || !NameChar(t[q + 1 + name.size()]))) {
            content = {from, p};
            return true;
        }
    }
    content = {from, n};
    return true;
}

// Whether the name at i opens a line, blanks aside: the text's start, a line
// break (also one escaped inside a JSON string) or the opening quote of a
// string; quote receives that quote (0 for none), escaped whether it was
// written "\"".
bool OpensLine(const QString &t, qsizetype i, QChar &quote, bool &escaped)
{
    qsizetype p = i;
    while (p > 0 && Blank(t[p - 1]))
        --p;
    quote = QChar();
    escaped = false;
    if (p == 0 || t[p - 1] == QLatin1Char('\n') || t[p - 1] == QLatin1Char('\r'))
        return true;
    const bool afterBackslash = p >= 2 && t[p - 2] == QLatin1Char('\\');
    if (afterBackslash && (t[p - 1] == QLatin1Char('n') || t[p - 1] == QLatin1Char('r')))
        return true;
    if (t[p - 1] == QLatin1Char('"') || t[p - 1] == QLatin1Char('\'')) {
        quote = t[p - 1];
        escaped = afterBackslash;
        return true;
    }
    return false;
}

// Where a header line's value that starts at k ends: at the line break
// (also an escaped one) or at the end of the string the line stands in.
qsizetype LineEnd(const QString &t, qsizetype k, QChar quote, bool escaped)
{
    const qsizetype n = t.size();
    for (qsizetype p = k; p < n; ++p) {
        const QChar c = t[p];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return p;
        if (c == QLatin1Char('\\') && p + 1 < n) {
            const QChar d = t[p + 1];
            if (d == QLatin1Char('r') || d == QLatin1Char('n') || (escaped && d == quote))
                return p;
            if (!escaped)
                ++p;
            continue;
        }
        if (!escaped && !quote.isNull() && c == quote)
            return p;
    }
    return n;
}

// One pass over the text: the value after every secret name followed by
// ":" or "=" (a header line's whole value), the content of every element
// with a secret name, and the token after "Bearer" or "Basic".
void NamedValueSpans(const QString &t, std::vector<Span> &spans)
{
    const qsizetype n = t.size();
    qsizetype i = 0;
    qsizetype elementsUntil = 0; // elements inside a masked one are masked already
    while (i < n) {
        Span content;
        if (i >= elementsUntil && SecretElement(t, i, content)) {
            spans.push_back(content);
            elementsUntil = content.to;
        }
        // The letter of an escape ("\nX-Password" in a JSON string) starts no name.
        if (!NameChar(t[i]) || (i > 0 && t[i - 1] == QLatin1Char('\\') && QStringView(u"nrtbf").contains(t[i]))) {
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
        const bool quotedName = k > j;
        while (k < n && Blank(t[k]))
            ++k;
        if (k < n && (t[k] == QLatin1Char(':') || t[k] == QLatin1Char('=')) && IsSecretName(word)) {
            const bool colon = t[k] == QLatin1Char(':');
            ++k;
            while (k < n && Blank(t[k]))
                ++k;
            QChar quote;
            bool escaped = false;
            // "X-Password: my secret words": a header's value is all of its line.
            if (colon && !quotedName && OpensLine(t, i, quote, escaped)) {
                const qsizetype end = LineEnd(t, k, quote, escaped);
                spans.push_back({k, end});
                i = end;
                continue;
            }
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
    for (const char *part : kSecretParts) {
        const QLatin1String p(part);
        for (qsizetype at = name.indexOf(p, 0, Qt::CaseInsensitive); at >= 0;
             at = name.indexOf(p, at + 1, Qt::CaseInsensitive)) {
            const qsizetype end = at + p.size();
            if ((at == 0 || !name[at - 1].isLetter()) && (end == name.size() || !name[end].isLetter()))
                return true;
        }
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

// The characters a Base64 text is made of, in either alphabet.
bool Base64Char(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('/') || c == QLatin1Char('-') ||
           c == QLatin1Char('_');
}

// A piece of a Base64 text that only the secret's bytes decide, whatever
// bytes stood before them: the Base64 of the secret wherever it sits in a
// longer encoded text (after "user:" in a Basic credential, inside an
// encoded body). A character at either end that mixes its bits with the
// neighbours' is taken along when it is there.
struct Base64Piece
{
    QString text;
    bool headShared;
    bool tailShared;
};

// A secret the program sent, ready to be looked for.
struct SentSecret
{
    QString text;
    std::u32string folded;            // its characters, case-folded
    bool isShort = false;             // under kShortSecret characters
    bool lettersOnly = false;         // it could be an ordinary word
    std::vector<QString> base64Words; // short: Base64 of it and of "user:" and it
    std::vector<Base64Piece> base64Pieces; // long: its Base64 at any offset
};

using Secrets = std::vector<SentSecret>;

// Replaced whole by RememberSentSecret, so that a reader keeps its copy
// without a lock while the mask runs.
std::mutex g_secretsLock;
std::shared_ptr<const Secrets> g_secrets; // guarded by g_secretsLock

std::shared_ptr<const Secrets> Snapshot()
{
    std::lock_guard<std::mutex> lock(g_secretsLock);
    return g_secrets;
}

bool WordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

int HexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The number written with count hex digits at p; -1 when they are not there.
int HexAt(const QString &t, qsizetype p, int count)
{
    if (p + count > t.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const int h = HexValue(t[p + i]);
        if (h < 0)
            return -1;
        value = value * 16 + h;
    }
    return value;
}

// One way to read one character of the text: the character and how many
// text characters spell it.
struct Reading
{
    char32_t c;
    int length;
};
constexpr int kMostReadings = 4;

// "%HH" bytes at p read as one UTF-8 character; length 0 when they are not.
Reading PercentUtf8(const QString &t, qsizetype p, int lead)
{
    int more = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
    if (more == 0 || lead > 0xF4)
        return {0, 0};
    char32_t c = char32_t(lead & (0x3F >> more));
    qsizetype q = p + 3;
    for (; more > 0; --more, q += 3) {
        const int b = q < t.size() && t[q] == QLatin1Char('%') ? HexAt(t, q + 1, 2) : -1;
        if (b < 0x80 || b > 0xBF)
            return {0, 0};
        c = (c << 6) | char32_t(b & 0x3F);
    }
    return {c, int(q - p)};
}

// "\uXXXX" at p (a surrogate pair as two escapes); length 0 when not.
Reading UnicodeEscape(const QString &t, qsizetype p)
{
    if (p + 1 >= t.size() || t[p] != QLatin1Char('\\') || t[p + 1] != QLatin1Char('u'))
        return {0, 0};
    const int u = HexAt(t, p + 2, 4);
    if (u < 0)
        return {0, 0};
    if (QChar::isHighSurrogate(char32_t(u)) && p + 7 < t.size() && t[p + 6] == QLatin1Char('\\') &&
        t[p + 7] == QLatin1Char('u')) {
        const int low = HexAt(t, p + 8, 4);
        if (low >= 0 && QChar::isLowSurrogate(char32_t(low)))
            return {QChar::surrogateToUcs4(char16_t(u), char16_t(low)), 12};
    }
    return {char32_t(u), 6};
}

// "&name;", "&#N;" or "&#xH;" at p; length 0 when not.
Reading XmlEntity(const QString &t, qsizetype p)
{
    static const struct
    {
        const char *name;
        char c;
    } named[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    const QStringView rest = QStringView(t).mid(p, 8);
    for (const auto &n : named) {
        if (rest.startsWith(QLatin1String(n.name)))
            return {char32_t(n.c), int(qstrlen(n.name))};
    }
    if (!rest.startsWith(QLatin1String("&#")))
        return {0, 0};
    const bool hex = rest.size() > 2 && (rest[2] == QLatin1Char('x') || rest[2] == QLatin1Char('X'));
    qsizetype q = p + (hex ? 3 : 2);
    char32_t c = 0;
    int digits = 0;
    for (; q < t.size() && digits < 8; ++q, ++digits) {
        const int d = hex ? HexValue(t[q]) : (t[q].isDigit() ? t[q].digitValue() : -1);
        if (d < 0)
            break;
        c = c * (hex ? 16 : 10) + char32_t(d);
    }
    if (digits == 0 || q >= t.size() || t[q] != QLatin1Char(';') || c > 0x10FFFF)
        return {0, 0};
    return {c, int(q + 1 - p)};
}

// Every way the text at p may spell one character: as it stands, or as an
// encoder wrote it (percent-encoding of UTF-8 or Latin-1 bytes in either
// case, "+" for a space, JSON and script escapes also escaped once more,
// XML entities). Returns how many readings were written.
int ReadingsAt(const QString &t, qsizetype p, Reading out[kMostReadings])
{
    int n = 0;
    const QChar c = t[p];
    if (c.isHighSurrogate() && p + 1 < t.size() && t[p + 1].isLowSurrogate())
        out[n++] = {QChar::surrogateToUcs4(c, t[p + 1]), 2};
    else
        out[n++] = {c.unicode(), 1};
    switch (c.unicode()) {
    case '+':
        out[n++] = {U' ', 1};
        break;
    case '%': {
        const int b = HexAt(t, p + 1, 2);
        if (b >= 0) {
            out[n++] = {char32_t(b), 3};
            const Reading utf8 = PercentUtf8(t, p, b);
            if (utf8.length > 0)
                out[n++] = utf8;
        }
        break;
    }
    case '\\': {
        if (p + 1 >= t.size())
            break;
        const ushort e = t[p + 1].unicode();
        static const char kShort[] = "\"\"\\\\//''b\bf\fn\nr\rt\t";
        for (const char *s = kShort; *s; s += 2) {
            if (e == ushort(s[0])) {
                out[n++] = {char32_t(s[1]), 2};
                break;
            }
        }
        const Reading u = UnicodeEscape(t, p);
        if (u.length > 0)
            out[n++] = u;
        if (e == 'x' && HexAt(t, p + 2, 2) >= 0)
            out[n++] = {char32_t(HexAt(t, p + 2, 2)), 4};
        // An escape written into a JSON string once more: \\\" \\\\ \\u00e4.
        if (e == '\\' && p + 3 < t.size() && t[p + 2] == QLatin1Char('\\') &&
            (t[p + 3] == QLatin1Char('"') || t[p + 3] == QLatin1Char('\\')))
            out[n++] = {t[p + 3].unicode(), 4};
        else if (e == '\\' && n < kMostReadings) {
            const Reading twice = UnicodeEscape(t, p + 1);
            if (twice.length == 6)
                out[n++] = {twice.c, 7};
        }
        break;
    }
    case '&': {
        const Reading entity = XmlEntity(t, p);
        if (entity.length > 0)
            out[n++] = entity;
        break;
    }
    default:
        break;
    }
    return n;
}

char32_t Folded(char32_t c)
{
    return QChar::toCaseFolded(c);
}

// Where readings of the secret that start at p may end (in any case, each
// character in any spelling); ends is left empty when none does. The ends
// are kept as a set, so the work stays linear in the secret's length.
void SecretEnds(const QString &t, qsizetype p, const std::u32string &secret, std::vector<qsizetype> &ends,
                std::vector<qsizetype> &next)
{
    ends.assign(1, p);
    Reading readings[kMostReadings];
    for (const char32_t want : secret) {
        next.clear();
        for (const qsizetype at : ends) {
            if (at >= t.size())
                continue;
            const int count = ReadingsAt(t, at, readings);
            for (int r = 0; r < count; ++r) {
                if (Folded(readings[r].c) == want)
                    next.push_back(at + readings[r].length);
            }
        }
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        ends.swap(next);
        if (ends.empty())
            return;
    }
}

// True when the text right before p ends in an escape ("%20", "\u0020",
// "\n"): the character it stands for does not run on into a word.
bool EscapeEndsAt(const QString &t, qsizetype p)
{
    return (p >= 3 && t[p - 3] == QLatin1Char('%') && HexAt(t, p - 2, 2) >= 0) ||
           (p >= 6 && t[p - 6] == QLatin1Char('\\') && t[p - 5] == QLatin1Char('u') && HexAt(t, p - 4, 4) >= 0) ||
           (p >= 4 && t[p - 4] == QLatin1Char('\\') && t[p - 3] == QLatin1Char('x') && HexAt(t, p - 2, 2) >= 0) ||
           (p >= 2 && t[p - 2] == QLatin1Char('\\') && QStringView(u"bfnrt").contains(t[p - 1]));
}

// True when [from, to) stands as a word of its own: no word character runs
// on into it from either side.
bool StandsAlone(const QString &t, qsizetype from, qsizetype to, bool (*inWord)(QChar))
{
    const bool before = from == 0 || !inWord(t[from]) || !inWord(t[from - 1]) || EscapeEndsAt(t, from);
    const bool after = to >= t.size() || !inWord(t[to - 1]) || !inWord(t[to]);
    return before && after;
}

// The stretches of the text that spell a sent secret, for the starts in
// [from, to) (the stretches may run past to). A stretch that would give the
// secret away when masked goes to telling as well or instead: a short
// secret's where it stands as a word of its own (inside words it is not
// looked for at all), and any of a secret made of letters only, which may
// be an ordinary word.
void SecretSpans(const QString &t, qsizetype from, qsizetype to, const Secrets &secrets, std::vector<Span> &masks,
                 std::vector<Span> &telling)
{
    std::vector<qsizetype> ends, next;
    for (const SentSecret &s : secrets) {
        for (qsizetype p = from; p < to; ++p) {
            SecretEnds(t, p, s.folded, ends, next);
            if (ends.empty())
                continue;
            const qsizetype end = *std::max_element(ends.begin(), ends.end());
            if (!s.isShort) {
                // A word's mask inside other words ("***s") gives it away too.
                masks.push_back({p, end});
                if (s.lettersOnly)
                    telling.push_back({p, end});
                continue;
            }
            for (const qsizetype e : ends) {
                if (StandsAlone(t, p, e, WordChar)) {
                    telling.push_back({p, end});
                    break;
                }
            }
        }
        for (const QString &word : s.base64Words) {
            const QStringView view = QStringView(t).left(qMin<qsizetype>(t.size(), to + word.size() + 2));
            for (qsizetype at = view.indexOf(word, from); at >= 0 && at < to; at = view.indexOf(word, at + 1)) {
                qsizetype end = at + word.size();
                while (end < t.size() && end < at + word.size() + 2 && t[end] == QLatin1Char('='))
                    ++end;
                if (StandsAlone(t, at, end, Base64Char))
                    telling.push_back({at, end});
            }
        }
        for (const Base64Piece &piece : s.base64Pieces) {
            const QStringView view = QStringView(t).left(qMin<qsizetype>(t.size(), to + piece.text.size()));
            for (qsizetype at = view.indexOf(piece.text, from); at >= 0 && at < to;
                 at = view.indexOf(piece.text, at + 1)) {
                qsizetype start = at;
                qsizetype end = at + piece.text.size();
                if (piece.headShared && start > 0 && Base64Char(t[start - 1]))
                    --start;
                if (piece.tailShared && end < t.size() && Base64Char(t[end]))
                    ++end;
                while (end < t.size() && end < at + piece.text.size() + 3 && t[end] == QLatin1Char('='))
                    ++end;
                masks.push_back({start, end});
            }
        }
    }
}

// Base64 in the standard and the URL alphabet, without padding.
std::array<QString, 2> Base64Both(const QByteArray &bytes)
{
    return {QString::fromLatin1(bytes.toBase64(QByteArray::OmitTrailingEquals)),
            QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))};
}

// The bytes a secret may have been sent or stored as: UTF-8, and Latin-1
// where that differs.
std::vector<QByteArray> SecretBytes(const QString &text)
{
    std::vector<QByteArray> out{text.toUtf8()};
    const QByteArray latin1 = text.toLatin1();
    if (latin1 != out.front() && QString::fromLatin1(latin1) == text)
        out.push_back(latin1);
    return out;
}

void AddOnce(std::vector<QString> &list, const QString &text)
{
    if (!text.isEmpty() && std::find(list.begin(), list.end(), text) == list.end())
        list.push_back(text);
}

SentSecret Prepare(const QString &secret, const QString &user)
{
    SentSecret s;
    s.text = secret;
    s.isShort = secret.size() < kShortSecret;
    s.lettersOnly = true;
    for (const char32_t c : secret.toUcs4()) {
        s.folded.push_back(Folded(c));
        s.lettersOnly = s.lettersOnly && QChar::isLetter(c);
    }
    for (const QByteArray &bytes : SecretBytes(secret)) {
        if (s.isShort) {
            for (const QString &form : Base64Both(bytes))
                AddOnce(s.base64Words, form);
            if (!user.isEmpty()) {
                for (const QByteArray &name : SecretBytes(user)) {
                    for (const QString &form : Base64Both(name + ':' + bytes))
                        AddOnce(s.base64Words, form);
                }
            }
            continue;
        }
        // Three offsets cover every place the secret's bytes may take in a
        // longer text; each character covers six bits.
        for (int offset = 0; offset < 3; ++offset) {
            const qsizetype bits = 8 * (offset + bytes.size());
            const qsizetype first = (8 * offset + 5) / 6;
            const qsizetype last = bits / 6; // one past the last character of the secret's bits alone
            for (const QString &form : Base64Both(QByteArray(offset, '\0') + bytes)) {
                const Base64Piece piece{form.mid(first, last - first), 8 * offset % 6 != 0, bits % 6 != 0};
                const bool known = std::any_of(s.base64Pieces.begin(), s.base64Pieces.end(),
                                               [&](const Base64Piece &p) { return p.text == piece.text; });
                if (!known)
                    s.base64Pieces.push_back(piece);
            }
        }
    }
    return s;
}

// The longest stretch of text a secret's spelling may take: the widest
// reading of a character is a UTF-8 character percent-encoded.
qsizetype Reach(const Secrets &secrets)
{
    qsizetype reach = 0;
    for (const SentSecret &s : secrets) {
        reach = qMax<qsizetype>(reach, 12 * qsizetype(s.folded.size()));
        for (const QString &w : s.base64Words)
            reach = qMax<qsizetype>(reach, w.size() + 2);
        for (const Base64Piece &p : s.base64Pieces)
            reach = qMax<qsizetype>(reach, p.text.size() + 4);
    }
    return reach;
}

} // namespace

void RememberSentSecret(const QString &secret, const QString &user)
{
    if (secret.isEmpty())
        return;
    const SentSecret prepared = Prepare(secret, user);
    std::lock_guard<std::mutex> lock(g_secretsLock);
    auto secrets = std::make_shared<Secrets>(g_secrets ? *g_secrets : Secrets());
    const auto same = std::find_if(secrets->begin(), secrets->end(), [&](const SentSecret &s) { return s.text == secret; });
    if (same == secrets->end()) {
        secrets->push_back(prepared);
    } else {
        for (const QString &w : prepared.base64Words)
            AddOnce(same->base64Words, w);
    }
    g_secrets = std::move(secrets);
}

void ForgetSentSecrets()
{
    std::lock_guard<std::mutex> lock(g_secretsLock);
    g_secrets.reset();
}

// Both masks look at the text as it came: a short secret that happens to
// be part of a name cannot hide that name's value, and a value whose end
// the name mask misjudges is still covered by the secret's spelling. A
// telling stretch inside a value the name mask hides tells nothing.
QString MaskSecrets(const QString &text)
{
    std::vector<Span> spans;
    NamedValueSpans(text, spans);
    const size_t named = spans.size();
    std::vector<Span> telling;
    if (const std::shared_ptr<const Secrets> secrets = Snapshot())
        SecretSpans(text, 0, text.size(), *secrets, spans, telling);
    for (const Span &t : telling) {
        const bool hidden = std::any_of(spans.begin(), spans.begin() + named,
                                        [&](const Span &s) { return s.from <= t.from && t.to <= s.to; });
        if (!hidden)
            return QString::fromLatin1(kWithheldAnswer);
    }
    return Apply(text, std::move(spans));
}

qsizetype CutOutsideSentSecrets(const QString &text, qsizetype end)
{
    end = qMin(end, text.size());
    const std::shared_ptr<const Secrets> secrets = Snapshot();
    if (!secrets || end >= text.size())
        return end;
    std::vector<Span> spans;
    SecretSpans(text, qMax<qsizetype>(0, end - Reach(*secrets)), end, *secrets, spans, spans);
    for (bool moved = true; moved;) {
        moved = false;
        for (const Span &s : spans) {
            if (s.from < end && s.to > end) {
                end = s.from;
                moved = true;
            }
        }
    }
    return end;
}
