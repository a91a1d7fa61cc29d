// The pieces of the TLS connection that its files share: the verifying context, the record of the
// first certificate problem the verification met, and the words for both.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/net/tls.h"

struct SslRelease {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslHandle = std::unique_ptr<SSL, SslRelease>;

struct TlsConnection::Session {
    SslHandle ssl;
    bool failed = false;  // after a fatal error OpenSSL must not be asked to shut down
};

// The first certificate the verification refused, and why.
struct CertificateProblem {
    long code = X509_V_OK;
    int depth = 0;
    std::vector<std::string> names;  // the DNS names and addresses the certificate is for
    std::string notBefore;
    std::string notAfter;
};

// The client context that verifies against the default store and the cafile's roots, made once per
// cafile for the process; null with the words of the problem when the cafile cannot be read.
SSL_CTX* VerifyingContext(const std::string& cafile, std::string& problem);

// The problem recorded for this connection's handshake (code X509_V_OK when none).
const CertificateProblem& CertificateProblemOf(const SSL* ssl);
// Makes the place where the verification records the problem of this connection.
bool PrepareProblemRecord(SSL* ssl);

// The refusal the problem amounts to.
CertificateRefusal CertificateRefusalOf(const CertificateProblem& problem);
// "certificate not trusted (self-signed)", "certificate is for other.example, not this host", …
std::string CertificateProblemText(const CertificateProblem& problem);
// The names and dates of a certificate as the problem record and TlsPeer hold them.
std::vector<std::string> CertificateNames(X509* certificate);
std::string DateText(const ASN1_TIME* time);
std::string NameText(const X509_NAME* name);
