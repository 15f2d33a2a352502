/*
 * Builds the web client's TLS configuration from the process default plus the PEM authorities
 * named by an environment variable, and checks a refused peer chain against that combined set.
 */
#include "web/TlsTrust.h"

#include "Control/DebugLog.h"

#include <QSslCertificate>
#include <QSslError>

#include <mutex>

QSslConfiguration WebTlsConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString file = qEnvironmentVariable("QUILLON_EXTRA_CA_FILE");
    if (!file.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(file, QSsl::Pem);
        if (extra.isEmpty())
            DebugLog("TLS: no certificate authority read from %s", file);
        configuration.addCaCertificates(extra);
    }
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

bool WebChainTrusted(const QList<QSslCertificate> &chain, const QString &host)
{
    // Without the variable there is no authority beyond those that already refused the chain, so
    // it stays refused.
    if (chain.isEmpty() || host.isEmpty() || qEnvironmentVariableIsEmpty("QUILLON_EXTRA_CA_FILE"))
        return false;
    static std::once_flag once;
    // The default is installed once, so that later certificate checks look up the extra
    // authorities.
    std::call_once(once, [] { QSslConfiguration::setDefaultConfiguration(WebTlsConfiguration()); });
    return QSslCertificate::verify(chain, host).isEmpty();
}
