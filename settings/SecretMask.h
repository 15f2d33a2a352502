#pragma once
// SecretMask: the one place that decides what a log line or a box may show
// of a secret. Passwords, tokens, stream keys and publishing credentials are
// replaced by "***" (stream keys by "****" and at most their last four
// characters); everything else stays readable.
//
// What counts as a secret name is one word list (IsSecretName); which
// settings keys hold secrets comes from the key list of settings/GlobalKeys.h.
//
// Threads: every function may be called from any thread; the sent secrets
// are kept under a lock of their own, the rest keeps no state.

#include <QString>
#include <QStringView>

#include <string>

// The mask that stands for a secret's text.
inline constexpr char kSecretMask[] = "***";

// True when a field, parameter, header, cookie or element name looks like
// it holds a secret: it contains "pass", "pwd", "token", "key", "secret",
// "auth", "sig" or "sess", or "sid" as a part of its own ("connect.sid"), in
// any case.
bool IsSecretName(QStringView name);

// True for the global settings keys whose values are account or publishing
// secrets (the kept-secret and the scrambled text keys).
bool IsSecretSetting(QStringView key);

// A stream (publishing) key as logs show it: "****" and its last four
// characters; a key of eight characters or fewer is hidden entirely, since
// four of them would give most of it away. An empty key stays empty.
std::string MaskStreamKey(const std::string &key);
QString MaskStreamKey(const QString &key);

// A server address as the log may show it: the value after "/password=" is
// starred up to "/isAutoLive" (and cut off when that does not follow), the
// user info of "scheme://user:password@host" becomes "****", and the value
// of every other "name=value" of the path or query whose name is a secret
// name is starred. Anything else is unchanged.
std::string MaskServerText(const std::string &server);

// One pass over the text: the value after every secret name followed by
// ":" or "=" (JSON members, also escaped inside a JSON string, form fields,
// cookies, assignments), the whole value of a header line whose name is a
// secret name, the content of an element whose name is one, and the token
// after "Bearer" or "Basic", become "***". The names themselves stay.
QString MaskNamedValues(const QString &text);

// A secret the program sends (the login password, with the user name it
// goes with): whatever shape a service echoes it in, MaskSecrets shows
// "***" for it. It is found in any case and with each character in any
// spelling that encoders write (percent-encoding with either case of hex
// and any set of characters left bare, "+" for a space, JSON and script
// escapes, XML entities), and as Base64 in either alphabet, padded or not,
// also inside a longer Base64 text such as that of "user:password". Kept in
// memory for the run; an empty text is ignored.
//
// A secret shorter than kShortSecret characters is looked for only where it
// stands as a word of its own, and is never masked where it stands: the mask
// would star ordinary words ("Sign *** failed" for "in") and show each time
// where the password matched. The same holds for a longer one made of
// letters only (it may be an ordinary word), wherever it stands. A text
// holding such a stretch is withheld whole instead.
void RememberSentSecret(const QString &secret, const QString &user = QString());
inline constexpr int kShortSecret = 8;

// Forgets every sent secret. The program never calls it (a service may echo
// a password long after the login); tests do, so that each starts from none
// whichever ran before it in the same process.
void ForgetSentSecrets();

// What MaskSecrets shows instead of a text it withholds.
inline constexpr char kWithheldAnswer[] = "(the server's answer is withheld: it may hold the password)";

// The text with the values of secret names masked first, then every form of
// every sent secret; kWithheldAnswer when it holds a short sent secret (or
// one that reads as a word) outside the values the names mask. Meant for
// what a service answered; the cost grows with the text's length times the
// sent secrets' length.
QString MaskSecrets(const QString &text);

// Where to cut text at or before end so that no form of a sent secret is
// cut in two (a cut half would escape the mask). Looks only at the text
// around end.
qsizetype CutOutsideSentSecrets(const QString &text, qsizetype end);
