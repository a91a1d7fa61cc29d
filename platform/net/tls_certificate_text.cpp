/*
 * Turns certificates and the verdicts on them into texts for people and into a structured refusal.
 * The names and dates are taken from a certificate while the verification has it at hand and are
 * kept in a CertificateProblem. After a failed handshake, the two functions at the end read only
 * that record, one for a sentence and one for a reason with its facts. The texts of names and
 * dates also describe an accepted peer.
 */
#include <arpa/inet.h>
#include <openssl/x509v3.h>

#include <ctime>

#include "platform/net/tls_internal.h"

namespace {

struct NamesRelease {
    void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};
struct BioRelease {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

std::string AddressText(const ASN1_OCTET_STRING* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    const int family = address->length == 4 ? AF_INET : address->length == 16 ? AF_INET6 : 0;
    if (family == 0 || inet_ntop(family, address->data, text, sizeof text) == nullptr) return {};
    return text;
}

std::string CommonName(X509* certificate)
{
    const X509_NAME* subject = X509_get_subject_name(certificate);
    // Starting after -1 searches from the first entry, so the first common name is the one used
    // when there are several.
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) return {};
    unsigned char* utf8 = nullptr;
    // OpenSSL allocates the converted text, and it must go back through OPENSSL_free; a negative
    // length means that nothing was allocated.
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length < 0) return {};
    std::string name(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return name;
}

// "a.example", "a.example (and 2 other names)"
std::string NamesText(const std::vector<std::string>& names)
{
    if (names.empty()) return "no name";
    std::string text = names.front();
    if (names.size() == 2) text += " (and 1 other name)";
    if (names.size() > 2) text += " (and " + std::to_string(names.size() - 1) + " other names)";
    return text;
}

}  // namespace

std::vector<std::string> CertificateNames(X509* certificate)
{
    std::vector<std::string> names;
    // The decoded list is a new object that the caller must free; it is null when the certificate
    // has no such extension, which the loop condition checks.
    const std::unique_ptr<GENERAL_NAMES, NamesRelease> alternatives(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives.get(), i);
        if (name->type == GEN_DNS) {
            const ASN1_STRING* dns = name->d.dNSName;
            names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                               static_cast<std::size_t>(ASN1_STRING_length(dns)));
        } else if (name->type == GEN_IPADD) {
            if (std::string address = AddressText(name->d.iPAddress); !address.empty()) names.push_back(address);
        }
    }
    // Only a certificate without alternative names is matched by its common name.
    if (names.empty()) {
        // The test is on what was collected, so an extension that lists only other kinds, such as
        // e-mail addresses, leads here too.
        if (std::string common = CommonName(certificate); !common.empty()) names.push_back(common);
    }
    return names;
}

// The day is the one in UTC, the zone of certificate times, and may differ from the local date.
std::string DateText(const ASN1_TIME* time)
{
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return "an unreadable date";
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

std::string NameText(const X509_NAME* name)
{
    const std::unique_ptr<BIO, BioRelease> out(BIO_new(BIO_s_mem()));
    // Without the ESC_MSB flag, letters outside ASCII stay readable UTF-8 instead of becoming
    // escapes such as \C3\A9.
    if (!out || X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) return {};
    char* data = nullptr;
    // The data still belongs to the BIO, so it is copied into the string before the BIO is freed
    // on return.
    const long length = BIO_get_mem_data(out.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

CertificateRefusal CertificateRefusalOf(const CertificateProblem& problem)
{
    using Reason = CertificateRefusal::Reason;
    CertificateRefusal refusal;
    // Depth 0 is the site's own certificate; 1 and above are the issuers up the chain.
    refusal.issuers = problem.depth != 0;
    switch (problem.code) {
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            refusal.reason = Reason::SelfSigned;
            break;
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            refusal.reason = Reason::UntrustedRoot;
            break;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            refusal.reason = Reason::UnknownIssuer;
            break;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            refusal.reason = Reason::OtherHost;
            refusal.names = problem.names;
            break;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            refusal.reason = Reason::Expired;
            refusal.date = problem.notAfter;
            break;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            refusal.reason = Reason::NotYetValid;
            refusal.date = problem.notBefore;
            break;
        case X509_V_ERR_CERT_REVOKED:
            refusal.reason = Reason::Revoked;
            break;
        default:
            refusal.reason = Reason::Other;
            break;
    }
    return refusal;
}

// The cases group the codes just as CertificateRefusalOf does; a code that is moved or added in
// one needs the same in the other, or the sentence and the reason disagree.
std::string CertificateProblemText(const CertificateProblem& problem)
{
    // An expired certificate at depth 1 with notAfter "2025-03-01" reads "issuer's certificate
    // expired on 2025-03-01".
    const std::string whose = problem.depth == 0 ? "certificate" : "issuer's certificate";
    switch (problem.code) {
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            return "certificate not trusted (self-signed)";
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return "certificate not trusted (its root is not in the trust store)";
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return "certificate not trusted (unknown issuer)";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "certificate is for " + NamesText(problem.names) + ", not this host";
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return whose + " expired on " + problem.notAfter;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return whose + " not valid before " + problem.notBefore;
        case X509_V_ERR_CERT_REVOKED:
            return whose + " revoked";
        default:
            return "certificate not accepted (" + std::string(X509_verify_cert_error_string(problem.code)) + ")";
    }
}
