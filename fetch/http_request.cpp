#include "fetch/http_internal.h"

namespace {

// The request's target: the path alone, or the whole link for a proxy.
Text RequestTarget(const LinkParts& link, const RequestRoute& route)
{
    Text target;
    if (route.throughProxy) target = u"http://" + HostInUrl(link.host) + u":" + DecimalText(link.port);
    return target + u"/" + EscapedControls(link.path);
}

Text RequestHead(TextView verb, const LinkParts& link, TextView referer, TextView userAgent, const RequestRoute& route)
{
    Text head(verb);
    head += u" ";
    head += RequestTarget(link, route);
    head += u" HTTP/1.0\r\nHost: ";
    head += HostInUrl(link.host);
    head += u"\r\nUser-Agent: ";
    head += userAgent;
    head += u"\r\n";
    if (!referer.empty()) {
        head += u"Referer: ";
        head += EscapedControls(referer);
        head += u"\r\n";
    }
    if (!route.proxyAuthorization.empty()) {
        head += u"Proxy-Authorization: ";
        head += Utf8ToText(route.proxyAuthorization);
        head += u"\r\n";
    }
    head += u"Connection: close\r\n";
    return head;
}

}  // namespace

std::string BuildRequest(std::int32_t method, const LinkParts& link, TextView postData, TextView referer,
                         TextView userAgent, const RequestRoute& route)
{
    Text request;
    if (method == METHOD_GET) {
        request = RequestHead(u"GET", link, referer, userAgent, route) + u"\r\n";
    } else if (method == METHOD_POST) {
        const Text body = EncodeFormData(postData, FORM_ENCODING_MODE);
        request = RequestHead(u"POST", link, referer, userAgent, route);
        request += u"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ";
        request += DecimalText(static_cast<std::int64_t>(body.size()));
        request += u"\r\n\r\n";
        request += body;
    }
    return TextToUtf8(request);
}
