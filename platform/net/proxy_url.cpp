#include <openssl/evp.h>

#include <cstdlib>

#include "platform/net/proxy.h"

namespace {

constexpr std::int32_t DEFAULT_PROXY_PORT = 1080;

struct UrlParts {
    std::string scheme;  // lower case; "http" when the URL names none
    std::optional<std::string_view> user;
    std::optional<std::string_view> password;
    std::string_view hostPort;
};

UrlParts SplitProxyUrl(std::string_view url)
{
    UrlParts parts;
    parts.scheme = "http";
    if (const auto separator = url.find("://"); separator != std::string_view::npos) {
        parts.scheme.clear();
        for (const char c : url.substr(0, separator))
            parts.scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        url.remove_prefix(separator + 3);
    }
    url = url.substr(0, url.find('/'));
    if (const auto at = url.rfind('@'); at != std::string_view::npos) {
        const std::string_view credentials = url.substr(0, at);
        const auto colon = credentials.find(':');
        parts.user = credentials.substr(0, colon);
        if (colon != std::string_view::npos) parts.password = credentials.substr(colon + 1);
        url.remove_prefix(at + 1);
    }
    parts.hostPort = url;
    return parts;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(std::string_view text)
{
    std::string decoded;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size() && HexValue(text[at + 1]) >= 0 && HexValue(text[at + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2]));
            at += 2;
        } else {
            decoded += text[at];
        }
    }
    return decoded;
}

std::string Base64(std::string_view bytes)
{
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(length));
    return encoded;
}

std::string Shown(const UrlParts& parts, std::string_view hostPort)
{
    std::string shown = parts.scheme + "://";
    if (parts.user) {
        shown += *parts.user;
        if (parts.password) shown += ":***";
        shown += '@';
    }
    return shown + std::string(hostPort);
}

bool HoldsControls(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F) return true;
    return false;
}

}  // namespace

std::string MaskedProxyUrl(std::string_view url)
{
    const UrlParts parts = SplitProxyUrl(url);
    return Shown(parts, parts.hostPort);
}

std::optional<ProxyServer> ParseProxyUrl(std::string_view url, std::string& problem)
{
    const UrlParts parts = SplitProxyUrl(url);
    const std::string shown = Shown(parts, parts.hostPort);
    if (parts.scheme != "http") {
        problem = "the proxy " + shown + " is not an http proxy";
        return std::nullopt;
    }
    ProxyServer server;
    std::string_view hostPort = parts.hostPort;
    std::string_view portText;
    if (hostPort.starts_with('[')) {
        const auto close = hostPort.find(']');
        if (close != std::string_view::npos) {
            server.host = hostPort.substr(1, close - 1);
            if (hostPort.substr(close + 1).starts_with(':')) portText = hostPort.substr(close + 2);
        }
    } else {
        const auto colon = hostPort.find(':');
        server.host = hostPort.substr(0, colon);
        if (colon != std::string_view::npos) portText = hostPort.substr(colon + 1);
    }
    server.port = DEFAULT_PROXY_PORT;
    if (!portText.empty()) {
        const std::string digits(portText);
        char* end = nullptr;
        const long port = std::strtol(digits.c_str(), &end, 10);
        server.port = *end == '\0' && port >= 1 && port <= 65535 ? static_cast<std::int32_t>(port) : 0;
    }
    if (server.host.empty() || server.port == 0 || HoldsControls(url)) {
        problem = "the proxy " + shown + " is not a proxy URL";
        return std::nullopt;
    }
    if (parts.user) {
        server.user = PercentDecoded(*parts.user);
        server.password = PercentDecoded(parts.password.value_or(""));
        server.authorization = "Basic " + Base64(server.user + ":" + server.password);
    }
    server.shown = shown;
    return server;
}
