#include "fetch/http_request.h"

#include <string>

#include "fetch/http.h"

namespace {

Text RequestHead(TextView verb, const LinkParts& link, TextView referer, TextView userAgent)
{
    Text head(verb);
    head += u" /";
    head += link.path;
    head += u" HTTP/1.0\r\nHost: ";
    head += link.host;
    head += u"\r\nUser-Agent: ";
    head += userAgent;
    head += u"\r\n";
    if (!referer.empty()) {
        head += u"Referer: ";
        head += referer;
        head += u"\r\n";
    }
    head += u"Connection: close\r\n";
    return head;
}

Text DecimalText(std::size_t value)
{
    const std::string digits = std::to_string(value);
    return Text(digits.begin(), digits.end());
}

}  // namespace

std::string BuildRequest(std::int32_t method, const LinkParts& link, TextView postData, TextView referer,
                         TextView userAgent)
{
    Text request;
    if (method == METHOD_GET) {
        request = RequestHead(u"GET", link, referer, userAgent) + u"\r\n";
    } else if (method == METHOD_POST) {
        const Text body = EncodeFormData(postData, FORM_ENCODING_MODE);
        request = RequestHead(u"POST", link, referer, userAgent);
        request += u"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ";
        request += DecimalText(body.size());
        request += u"\r\n\r\n";
        request += body;
    }
    return TextToUtf8(request);
}
