// Where a link points: the host, the port and the path of the request.
#pragma once

#include <cstdint>

#include "platform/text/text.h"

struct LinkParts {
    Text host;
    std::int32_t port = 0;
    Text path;  // without its leading "/", query and fragment kept
};

// A leading "http://" or "https://" (any letter case) is dropped; a port below 1, missing or not
// a number gives DEFAULT_HTTP_PORT.
LinkParts SplitLink(TextView url);
