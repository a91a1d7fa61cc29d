// A fetched page and how its fetch ended, and the wording of the numbers in that account.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fetch/fetch_failure.h"
#include "platform/net/tls.h"
#include "platform/text/text.h"

struct FetchedPage {
    Text text;  // the page text, whether or not the whole page arrived
    // None when the page arrived complete; otherwise why not.
    std::optional<FetchFailure> fetchError;
    std::int32_t status = 0;             // the status code of the last answer; 0 when none came
    std::vector<Text> redirects{};       // every link a redirect led to, in order
    std::optional<TlsPeer> tls{};        // what the site of the last answer showed over TLS
    std::optional<std::string> proxy{};  // the proxy of the last request, its password masked
};

// A count with thousands separators: 1,024.
Text GroupedDecimal(std::int64_t number);
// Milliseconds as seconds: "15 s", "0.3 s".
Text SecondsText(std::int32_t milliseconds);
// A size in the largest binary unit that divides it: "64 MiB", "64 KiB", "100 B".
Text SizeText(std::size_t bytes);
