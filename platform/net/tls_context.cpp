#include <map>
#include <mutex>
#include <new>

#include "platform/net/tls_internal.h"

namespace {

struct ContextRelease {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ContextHandle = std::unique_ptr<SSL_CTX, ContextRelease>;

int ProblemIndex()
{
    static const int index =
        SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, [](void*, void* record, CRYPTO_EX_DATA*, int, long, void*) {
            delete static_cast<CertificateProblem*>(record);
        });
    return index;
}

// Notes the first certificate the chain's verification refuses; the verdict itself stays
// OpenSSL's, so a refusal still ends the handshake.
int NoteFirstProblem(int acceptedSoFar, X509_STORE_CTX* store)
{
    if (acceptedSoFar != 0) return acceptedSoFar;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* problem = ssl ? static_cast<CertificateProblem*>(SSL_get_ex_data(ssl, ProblemIndex())) : nullptr;
    if (problem == nullptr || problem->code != X509_V_OK) return acceptedSoFar;
    problem->code = X509_STORE_CTX_get_error(store);
    problem->depth = X509_STORE_CTX_get_error_depth(store);
    if (X509* certificate = X509_STORE_CTX_get_current_cert(store)) {
        problem->names = CertificateNames(certificate);
        problem->notBefore = DateText(X509_get0_notBefore(certificate));
        problem->notAfter = DateText(X509_get0_notAfter(certificate));
    }
    return acceptedSoFar;
}

ContextHandle MakeContext(const std::string& cafile, std::string& problem)
{
    ContextHandle context(SSL_CTX_new(TLS_client_method()));
    if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_default_verify_paths(context.get()) != 1) {
        problem = "the TLS library cannot be set up";
        return nullptr;
    }
    if (!cafile.empty() && SSL_CTX_load_verify_locations(context.get(), cafile.c_str(), nullptr) != 1) {
        problem = "the cafile " + cafile + " cannot be read as PEM certificates";
        return nullptr;
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, NoteFirstProblem);
    // HTTP/1.0 servers often end a response by closing without a close_notify; a Content-Length
    // that was not reached still shows as a page cut short.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(context.get(), SSL_MODE_AUTO_RETRY);
    return context;
}

}  // namespace

SSL_CTX* VerifyingContext(const std::string& cafile, std::string& problem)
{
    // Reading the trust store costs milliseconds; a process that registers many links reads it once.
    // The contexts live as long as the process: OpenSSL's own clean-up at exit runs before the
    // destructors of statics made before it, which would then free contexts into a library gone.
    static std::mutex mutex;
    static auto& contexts = *new std::map<std::string, ContextHandle>;
    const std::lock_guard lock(mutex);
    auto found = contexts.find(cafile);
    if (found != contexts.end()) return found->second.get();
    ContextHandle context = MakeContext(cafile, problem);
    if (!context) return nullptr;
    return contexts.emplace(cafile, std::move(context)).first->second.get();
}

bool PrepareProblemRecord(SSL* ssl)
{
    auto* problem = new (std::nothrow) CertificateProblem;
    if (problem == nullptr) return false;
    if (SSL_set_ex_data(ssl, ProblemIndex(), problem) != 1) {
        delete problem;
        return false;
    }
    return true;
}

const CertificateProblem& CertificateProblemOf(const SSL* ssl)
{
    static const CertificateProblem NONE;
    const auto* problem = static_cast<const CertificateProblem*>(SSL_get_ex_data(ssl, ProblemIndex()));
    return problem ? *problem : NONE;
}
