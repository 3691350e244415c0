#pragma once

#include <QString>

namespace devserver {

// Paths of the certificate material kept in the data folder.
struct CertificateFiles {
    QString caCert;     // the authority clients trust (KESH_CA_CERT)
    QString serverCert; // leaf for 127.0.0.1 and localhost, signed by the authority
    QString serverKey;
};

// Loads the certificate files from dataDir, making them on first use.
// Returns false with a reason in *error when that fails.
bool ensureCertificates(const QString& dataDir, CertificateFiles* files, QString* error);

} // namespace devserver
