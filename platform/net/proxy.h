// Which proxy a link goes through, read as curl reads it: http_proxy (lower case only) for http,
// https_proxy or HTTPS_PROXY for https, then all_proxy or ALL_PROXY; no_proxy or NO_PROXY lists
// the hosts reached directly ("*" for all; a name covers its subdomains; addresses and CIDR
// ranges match addresses). A proxy or noproxy setting of certledger.conf takes precedence over
// the environment. Only plain http proxies are spoken to; the default proxy port is 1080.
// A proxy is only ever shown with its password replaced by "***".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct ProxySettings {
    std::optional<std::string> proxy;    // a proxy URL for http and https links
    std::optional<std::string> noproxy;  // a list of hosts reached directly
};

struct ProxyServer {
    std::string host;  // a name or an address literal without brackets
    std::int32_t port = 0;
    std::string user;  // the credentials, percent-decoded; empty without them
    std::string password;
    std::string authorization;  // the Proxy-Authorization value ("Basic …"); empty without credentials
    std::string shown;          // the proxy's URL with the password masked
};

// The value of an environment variable, or null; the process's environment by default.
using EnvironmentLookup = std::function<const char*(const char*)>;
const char* ProcessEnvironment(const char* name);

struct ProxyChoice {
    std::optional<ProxyServer> server;   // none: direct
    std::optional<std::string> problem;  // the proxy setting that cannot be used, in a few words
};

// The proxy for a link to `host` (no brackets), http or https.
ProxyChoice ChooseProxy(const ProxySettings& settings, bool secure, std::string_view host,
                        const EnvironmentLookup& environment = ProcessEnvironment);

// A proxy URL ("http://user:password@proxy:3128", the scheme may be left out), or the problem.
std::optional<ProxyServer> ParseProxyUrl(std::string_view url, std::string& problem);

// Whether the no-proxy list sends `host` (no brackets) directly.
bool BypassesProxy(std::string_view noproxy, std::string_view host);

// The URL with its password replaced by "***", for showing a setting that cannot be parsed.
std::string MaskedProxyUrl(std::string_view url);
