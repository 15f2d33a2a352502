#include "RTMP/RtmpSecret.h"

#include <cctype>

std::string MaskStreamName(const std::string &name)
{
    if (name.size() <= 8)
        return "****";
    return "****" + name.substr(name.size() - 4);
}

namespace {

bool IsSecretName(std::string name)
{
    for (char &c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    static const char *const kWords[] = {"pass", "pwd", "token", "key", "secret", "auth", "sig"};
    for (const char *word : kWords)
        if (name.find(word) != std::string::npos)
            return true;
    return false;
}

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

    // Every "name=value" behind a separator whose name looks like a secret.
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsSeparator(text[i]))
            continue;
        const size_t nameFrom = i + 1;
        size_t eq = nameFrom;
        while (eq < text.size() && text[eq] != '=' && !IsSeparator(text[eq]))
            ++eq;
        if (eq >= text.size() || text[eq] != '=' || !IsSecretName(text.substr(nameFrom, eq - nameFrom)))
            continue;
        size_t end = eq + 1;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        text.replace(eq + 1, end - eq - 1, end - eq - 1, '*');
        i = end - 1;
    }
    return text;
}
