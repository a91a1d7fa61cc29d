#include "tests/support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdlib>

namespace {

struct KeyRelease {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateRelease {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioRelease {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyRelease>;
using Certificate = std::unique_ptr<X509, CertificateRelease>;

void Require(bool condition)
{
    if (!condition) std::abort();  // a test without its certificates cannot say anything
}

Key NewKey()
{
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    Require(key != nullptr);
    return key;
}

bool IsAddress(const std::string& name)
{
    unsigned char bytes[16];
    return inet_pton(AF_INET, name.c_str(), bytes) == 1 || inet_pton(AF_INET6, name.c_str(), bytes) == 1;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Require(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1);
    X509_EXTENSION_free(extension);
}

// A certificate for `subjectName` with the key, signed by the issuer (itself when null).
Certificate Make(const std::string& commonName, const std::vector<std::string>& names, EVP_PKEY* key, X509* issuer,
                 EVP_PKEY* issuerKey, bool authority, int fromDays, int untilDays)
{
    static long serial = 1;
    Certificate certificate(X509_new());
    Require(certificate != nullptr);
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), static_cast<long>(fromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), static_cast<long>(untilDays) * 86400);
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : subject);
    X509_set_pubkey(certificate.get(), key);
    X509* signer = issuer ? issuer : certificate.get();
    if (authority) {
        AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        std::string alternatives;
        for (const std::string& name : names)
            alternatives += (alternatives.empty() ? "" : ",") + std::string(IsAddress(name) ? "IP:" : "DNS:") + name;
        AddExtension(certificate.get(), signer, NID_subject_alt_name, alternatives);
        AddExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    AddExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    Require(X509_sign(certificate.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0);
    return certificate;
}

std::string Pem(X509* certificate)
{
    std::unique_ptr<BIO, BioRelease> out(BIO_new(BIO_s_mem()));
    Require(PEM_write_bio_X509(out.get(), certificate) == 1);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string Pem(EVP_PKEY* key)
{
    std::unique_ptr<BIO, BioRelease> out(BIO_new(BIO_s_mem()));
    Require(PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

struct TestCertificateAuthority::Keys {
    Key key;
    Certificate root;
};

TestCertificateAuthority::TestCertificateAuthority() : keys_(std::make_unique<Keys>())
{
    keys_->key = NewKey();
    keys_->root = Make("certledger test root", {}, keys_->key.get(), nullptr, nullptr, true, -1, 3650);
    rootPem_ = Pem(keys_->root.get());
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

TestIdentity TestCertificateAuthority::Issue(const std::vector<std::string>& names, int fromDays, int untilDays) const
{
    const Key key = NewKey();
    const Certificate certificate =
        Make(names.front(), names, key.get(), keys_->root.get(), keys_->key.get(), false, fromDays, untilDays);
    return {Pem(certificate.get()), Pem(key.get())};
}

TestIdentity TestCertificateAuthority::SelfSigned(const std::vector<std::string>& names)
{
    const Key key = NewKey();
    const Certificate certificate = Make(names.front(), names, key.get(), nullptr, nullptr, false, -1, 365);
    return {Pem(certificate.get()), Pem(key.get())};
}
