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

// True when a field, parameter or header name looks like it holds a secret:
// it contains "pass", "pwd", "token", "key", "secret", "auth" or "sig", in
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
// headers, assignments), and the token after "Bearer" or "Basic", become
// "***". The names themselves stay.
QString MaskNamedValues(const QString &text);

// A secret the program sends (the login password): whatever shape a service
// echoes it in (as sent, JSON-escaped, \u-escaped, percent- and
// form-encoded, XML-escaped, Base64), MaskSecrets shows "***" for it. A
// secret shorter than kShortSecret characters is masked only where it
// stands as a token of its own, so that it neither eats into words nor shows
// where it would match. Kept in memory for the run; an empty text is ignored.
void RememberSentSecret(const QString &secret);
inline constexpr int kShortSecret = 8;

// The text with the values of secret names masked first, then every form of
// every sent secret.
QString MaskSecrets(const QString &text);

// Where to cut text at or before end so that no form of a sent secret is
// cut in two (a cut half would escape the mask).
qsizetype CutOutsideSentSecrets(const QString &text, qsizetype end);
