#include "web/TlsTrust.h"

#include "Control/DebugLog.h"

#include <QSslCertificate>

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
