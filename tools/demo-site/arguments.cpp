#include <charconv>

#include "tools/demo-site/demo_site.h"

namespace {

std::optional<int> PortOf(std::string_view text)
{
    int port = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

}  // namespace

std::optional<DemoSiteOptions> ParseDemoSiteArguments(std::span<char* const> args,
                                                      const std::filesystem::path& defaultRoot)
{
    DemoSiteOptions options;
    options.root = defaultRoot;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        if (i + 1 == args.size()) return std::nullopt;  // every option takes a value
        std::string_view value = args[++i];
        if (name == "--port") {
            auto port = PortOf(value);
            if (!port) return std::nullopt;
            options.port = *port;
        } else if (name == "--root" && !value.empty()) {
            options.root = value;
        } else {
            return std::nullopt;
        }
    }
    return options;
}
