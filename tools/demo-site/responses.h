// The responses of certledger-demo-site. Each sends at most one whole response on a connected
// socket; a send that fails or stalls past the socket's send time-out abandons the rest.
#pragma once

#include <filesystem>
#include <string_view>

// 200 with the file's bytes; headers from its sidecar, see demo_site.h. `headOnly` sends the
// headers alone.
void SendFileResponse(int socketFd, const std::filesystem::path& file, bool headOnly);

// A short HTML page that names the status, for 400, 404, 405 and the like.
void SendStatusPage(int socketFd, int status, std::string_view reason, bool headOnly);
