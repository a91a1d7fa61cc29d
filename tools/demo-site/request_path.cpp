#include <algorithm>
#include <system_error>
#include <vector>

#include "tools/demo-site/demo_site.h"

namespace {

constexpr std::string_view HEADER_SIDECAR_SUFFIX = ".headers";
constexpr std::string_view DIRECTORY_INDEX = "index.html";

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decoded before the segments are judged, so that an escaped ".." or "/" is judged too.
std::optional<std::string> PercentDecoded(std::string_view path)
{
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded += path[i];
            continue;
        }
        if (i + 2 >= path.size()) return std::nullopt;
        int high = HexDigitValue(path[i + 1]);
        int low = HexDigitValue(path[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    return decoded;
}

bool IsServableSegment(std::string_view segment)
{
    return !segment.starts_with('.') && !segment.ends_with(HEADER_SIDECAR_SUFFIX) &&
           segment.find('\\') == std::string_view::npos;
}

bool IsWithin(const std::filesystem::path& folder, const std::filesystem::path& path)
{
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

}  // namespace

std::optional<std::filesystem::path> ResolveRequestPath(const std::filesystem::path& siteRoot, std::string_view target)
{
    target = target.substr(0, target.find_first_of("?#"));
    if (!target.starts_with('/')) return std::nullopt;
    auto decoded = PercentDecoded(target);
    if (!decoded) return std::nullopt;

    std::filesystem::path path = siteRoot;
    std::string_view rest = *decoded;
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty()) continue;
        if (!IsServableSegment(segment)) return std::nullopt;
        path /= segment;
    }

    std::error_code error;
    if (std::filesystem::is_directory(path, error)) path /= DIRECTORY_INDEX;
    // Symbolic links inside the root may point anywhere; only the resolved place counts.
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error || !IsWithin(siteRoot, resolved)) return std::nullopt;
    if (!std::filesystem::is_regular_file(resolved, error)) return std::nullopt;
    return resolved;
}
