#include "tools/demo-site/responses.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <string>

namespace {

constexpr std::string_view NO_LENGTH_HEADER = "x-demo-no-length";
constexpr std::string_view DEMO_HEADER_PREFIX = "x-demo-";
constexpr std::size_t FILE_CHUNK_BYTES = 16384;

bool SendAll(int socketFd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t sent = ::send(socketFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string_view Trimmed(std::string_view text)
{
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string Lowered(std::string_view text)
{
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

struct FileHeaders {
    std::string lines;  // each ending in CR LF
    bool sendLength = true;
    bool hasContentType = false;
};

FileHeaders ReadSidecar(const std::filesystem::path& file)
{
    FileHeaders headers;
    std::ifstream sidecar(file.string() + ".headers");
    std::string line;
    while (std::getline(sidecar, line)) {
        std::string_view header = Trimmed(line);
        if (header.empty()) continue;
        std::size_t colon = header.find(':');
        std::string name = Lowered(Trimmed(header.substr(0, colon)));
        std::string_view value = colon == std::string_view::npos ? "" : Trimmed(header.substr(colon + 1));
        if (name.starts_with(DEMO_HEADER_PREFIX)) {
            if (name == NO_LENGTH_HEADER && value == "1") headers.sendLength = false;
            continue;
        }
        headers.hasContentType = headers.hasContentType || name == "content-type";
        headers.lines.append(header).append("\r\n");
    }
    return headers;
}

std::string_view DefaultContentType(const std::filesystem::path& file)
{
    std::string extension = Lowered(file.extension().string());
    if (extension == ".html" || extension == ".htm") return "text/html";
    if (extension == ".js") return "text/javascript";
    if (extension == ".css") return "text/css";
    if (extension == ".json") return "application/json";
    return "application/octet-stream";
}

}  // namespace

void SendFileResponse(int socketFd, const std::filesystem::path& file, bool headOnly)
{
    std::ifstream body(file, std::ios::binary);
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(file, error);
    if (!body || error) {
        SendStatusPage(socketFd, 404, "Not Found", headOnly);
        return;
    }
    FileHeaders headers = ReadSidecar(file);
    std::string head = "HTTP/1.0 200 OK\r\n" + headers.lines;
    if (!headers.hasContentType) head.append("Content-Type: ").append(DefaultContentType(file)).append("\r\n");
    if (headers.sendLength) head.append("Content-Length: ").append(std::to_string(size)).append("\r\n");
    head.append("Connection: close\r\n\r\n");
    if (!SendAll(socketFd, head) || headOnly) return;

    std::string chunk(FILE_CHUNK_BYTES, '\0');
    while (body.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || body.gcount() > 0) {
        if (!SendAll(socketFd, std::string_view(chunk.data(), static_cast<std::size_t>(body.gcount())))) {
            return;
        }
    }
}

void SendStatusPage(int socketFd, int status, std::string_view reason, bool headOnly)
{
    std::string title = std::to_string(status) + " " + std::string(reason);
    std::string body = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
                       "</title>\n</head>\n<body>\n<h1>" + title +
                       "</h1>\n<p>您访问的页面不存在或请求无效。</p>\n</body>\n</html>\n";
    std::string head = "HTTP/1.0 " + title +
                       "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    SendAll(socketFd, headOnly ? head : head + body);
}
