#pragma once
// Which certificate authorities the web client trusts: the system's, plus
// the ones in the PEM file named by QUILLON_EXTRA_CA_FILE (a private or test
// authority). Certificates are always verified; this is the one place that
// reads the variable.

#include <QList>
#include <QSslConfiguration>

// The default TLS configuration with the extra authorities added.
QSslConfiguration WebTlsConfiguration();

// For a peer the embedded web engine's own store refused: true when chain
// (the peer's certificate first) is valid for host under the system's and
// the extra authorities. False at once without extra authorities. The
// first call adds the extra authorities to the process's default
// configuration, where certificate checks look them up. Main thread.
bool WebChainTrusted(const QList<QSslCertificate> &chain, const QString &host);
