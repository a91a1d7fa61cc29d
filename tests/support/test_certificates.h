// Certificates made at test time: a root of our own and the server identities it issues, good and
// bad (self-signed, for another host, expired), as PEM texts a TLS server loads.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct TestIdentity {
    std::string certificatePem;
    std::string keyPem;
};

class TestCertificateAuthority {
public:
    TestCertificateAuthority();
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The root, to be trusted through a cafile or SSL_CERT_FILE.
    const std::string& RootPem() const { return rootPem_; }

    // A server identity for the names (DNS names or IP addresses), valid from `fromDays` to
    // `untilDays` days from now (negative: in the past).
    TestIdentity Issue(const std::vector<std::string>& names, int fromDays = -1, int untilDays = 365) const;

    // A server identity that signs itself.
    static TestIdentity SelfSigned(const std::vector<std::string>& names);

    struct Keys;

private:
    std::unique_ptr<Keys> keys_;
    std::string rootPem_;
};
