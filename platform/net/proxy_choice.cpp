#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/net/proxy.h"

namespace {

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower;
}

std::string_view Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// An unset or empty variable counts as absent, as curl counts it.
std::optional<std::string> FirstSet(const EnvironmentLookup& environment, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const char* value = environment(name);
        if (value != nullptr && *value != '\0') return std::string(value);
    }
    return std::nullopt;
}

struct Address {
    int family = 0;
    unsigned char bytes[16] = {};
};

std::optional<Address> AddressOf(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    const std::string literal(text);
    Address address;
    if (inet_pton(AF_INET, literal.c_str(), address.bytes) == 1) {
        address.family = AF_INET;
    } else if (inet_pton(AF_INET6, literal.c_str(), address.bytes) == 1) {
        address.family = AF_INET6;
    } else {
        return std::nullopt;
    }
    return address;
}

// An address entry of the list, with or without "/bits", covers the host's address.
bool CoversAddress(std::string_view entry, const Address& host)
{
    const auto slash = entry.find('/');
    const std::optional<Address> network = AddressOf(entry.substr(0, slash));
    if (!network || network->family != host.family) return false;
    const int width = host.family == AF_INET ? 32 : 128;
    int bits = width;
    if (slash != std::string_view::npos) {
        const std::string count(entry.substr(slash + 1));
        char* end = nullptr;
        const long parsed = std::strtol(count.c_str(), &end, 10);
        if (count.empty() || *end != '\0' || parsed < 0 || parsed > width) return false;
        bits = static_cast<int>(parsed);
    }
    for (int bit = 0; bit < bits; ++bit) {
        const unsigned mask = 0x80u >> (bit % 8);
        if ((network->bytes[bit / 8] & mask) != (host.bytes[bit / 8] & mask)) return false;
    }
    return true;
}

// A name entry covers the name itself and every name below it.
bool CoversName(std::string_view entry, const std::string& host)
{
    std::string name = Lower(entry);
    while (!name.empty() && name.front() == '.') name.erase(0, 1);
    while (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty()) return false;
    return host == name ||
           (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.');
}

}  // namespace

const char* ProcessEnvironment(const char* name)
{
    return std::getenv(name);
}

bool BypassesProxy(std::string_view noproxy, std::string_view host)
{
    if (Trimmed(noproxy) == "*") return true;
    std::string name = Lower(host);
    while (!name.empty() && name.back() == '.') name.pop_back();
    const std::optional<Address> address = AddressOf(name);
    while (!noproxy.empty()) {
        const auto comma = noproxy.find(',');
        const std::string_view entry = Trimmed(noproxy.substr(0, comma));
        noproxy = comma == std::string_view::npos ? std::string_view() : noproxy.substr(comma + 1);
        if (entry.empty()) continue;
        if (address ? CoversAddress(entry, *address) : CoversName(entry, name)) return true;
    }
    return false;
}

ProxyChoice ChooseProxy(const ProxySettings& settings, bool secure, std::string_view host,
                        const EnvironmentLookup& environment)
{
    ProxyChoice choice;
    std::optional<std::string> url = settings.proxy;
    if (!url) {
        // Only the lower-case http_proxy counts: a web server's CGI puts a request's Proxy
        // header into HTTP_PROXY.
        url = secure ? FirstSet(environment, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                     : FirstSet(environment, {"http_proxy", "all_proxy", "ALL_PROXY"});
    }
    if (!url || url->empty()) return choice;
    const std::optional<std::string> noproxy =
        settings.noproxy ? settings.noproxy : FirstSet(environment, {"no_proxy", "NO_PROXY"});
    if (noproxy && BypassesProxy(*noproxy, host)) return choice;
    std::string problem;
    choice.server = ParseProxyUrl(*url, problem);
    if (!choice.server) choice.problem = problem;
    return choice;
}
