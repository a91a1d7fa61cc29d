// The bytes of the one request a fetch sends.
#pragma once

#include <cstdint>
#include <string>

#include "fetch/http_link.h"

// The UTF-8 request for METHOD_GET or METHOD_POST (postData form-encoded as its body); empty
// for any other method.
std::string BuildRequest(std::int32_t method, const LinkParts& link, TextView postData, TextView referer,
                         TextView userAgent);
