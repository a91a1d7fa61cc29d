// fetch — page retrieval. A page is fetched by one HTTP/1.0 request and returned as UTF-16 page
// text (response header lines, then the decoded body, every line end LF), empty on failure.
// The charset comes from Content-Type, else from the page's own "charset=" declaration.
// Pages built by scripts are read from the hidden browser control instead (browser.h).
#pragma once

#include "fetch/charset.h"
#include "fetch/http.h"
