#pragma once
// Which certificate authorities the web client trusts: the system's, plus
// the ones in the PEM file named by QUILLON_EXTRA_CA_FILE (a private or test
// authority). Certificates are always verified; this is the one place that
// reads the variable.

#include <QList>
#include <QSslConfiguration>

// The default TLS configuration with the extra authorities added.
QSslConfiguration WebTlsConfiguration();
