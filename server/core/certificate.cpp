/*
 * Makes the TLS material for a server on the local machine: a self-signed authority and a leaf for
 * localhost signed by it. ensureCertificates keeps the three PEM files when all of them exist;
 * otherwise it makes both keys and both certificates in memory before it writes anything. The
 * authority's private key is not written, so no further leaf can be signed later: losing one file
 * means a new set, and clients have to trust the new authority.
 */
#include "server/core/certificate.h"

#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace devserver {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

KeyPtr makeKey()
{
    // Null on failure, which ensureCertificates checks. DevServer::start reads the server key back
    // as QSsl::Ec, so another key type here needs a change there.
    return KeyPtr(EVP_EC_gen("P-256"), &EVP_PKEY_free);
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Gives OpenSSL the certificates that computed values draw on: "hash" uses the key of cert,
    // "keyid:always" the subject key identifier of issuer. The key and the issuer's own extensions
    // must therefore be set before this is called.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so ext is freed whether or not adding worked.
    X509_EXTENSION_free(ext);
    return ok;
}

CertPtr makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool isCa)
{
    CertPtr cert(X509_new(), &X509_free);
    if (!cert)
        return cert;
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return CertPtr(nullptr, &X509_free);
    // Clears the top bit so that the serial fits 16 bytes as a positive ASN.1 integer: a first
    // byte of 0xff becomes 0x7f and needs no leading zero byte.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_set_version(cert.get(), X509_VERSION_3);
    // Validity starts an hour back, so a client whose clock lags a little still accepts a new
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 825);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Kesh development server"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate is its own signer. Its subject must be complete by now,
    // because it is copied as the issuer name, and a chain is built by matching the two.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = true;
    if (isCa) {
        ok = addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE")
             && addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign")
             && addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        // Clients match the host they connect to against the subject alternative names, so a
        // further host name or address has to be listed there.
        ok = addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE")
             && addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment")
             && addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth")
             && addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1")
             && addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers every field set above. X509_sign returns the
    // signature's length, and 0 on failure.
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0)
        return CertPtr(nullptr, &X509_free);
    return cert;
}

bool writePem(const QString& path, const std::function<int(BIO*)>& write, bool secret)
{
    // Encoding goes to memory first, so a failure there leaves an existing file untouched.
    BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || write(bio.get()) != 1)
        return false;
    char* data = nullptr;
    // data points into the buffer of bio, which has to outlive the write below.
    const long size = BIO_get_mem_data(bio.get(), &data);
    QFile file(path);
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // A secret is created owner-only, and an older file is narrowed before it is written.
    const bool opened = secret ? file.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly)
                               : file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!opened)
        return false;
    if (secret && !file.setPermissions(ownerOnly))
        return false;
    return file.write(data, size) == size;
}

} // namespace

bool ensureCertificates(const QString& dataDir, CertificateFiles* files, QString* error)
{
    const QDir dir(dataDir);
    files->caCert = dir.filePath("ca.pem");
    files->serverCert = dir.filePath("server.pem");
    files->serverKey = dir.filePath("server-key.pem");
    if (QFile::exists(files->caCert) && QFile::exists(files->serverCert) && QFile::exists(files->serverKey))
        return true;

    KeyPtr caKey = makeKey();
    KeyPtr serverKey = makeKey();
    if (!caKey || !serverKey) {
        *error = "key generation failed";
        return false;
    }
    CertPtr ca = makeCert(caKey.get(), "Kesh development CA", nullptr, nullptr, true);
    if (!ca) {
        *error = "making the authority certificate failed";
        return false;
    }
    CertPtr leaf = makeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), false);
    if (!leaf) {
        *error = "making the server certificate failed";
        return false;
    }
    const bool ok = writePem(files->caCert, [&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); }, false)
                    && writePem(files->serverCert, [&](BIO* b) { return PEM_write_bio_X509(b, leaf.get()); }, false)
                    && writePem(files->serverKey,
                                [&](BIO* b) {
                                    // No cipher and no passphrase: the key is stored as plain PEM,
                                    // and the owner-only mode asked for by the last argument is
                                    // what limits reading.
                                    return PEM_write_bio_PrivateKey(b, serverKey.get(), nullptr, nullptr, 0, nullptr,
                                                                    nullptr);
                                },
                                true);
    if (!ok)
        *error = "writing the certificate files failed";
    return ok;
}

} // namespace devserver
