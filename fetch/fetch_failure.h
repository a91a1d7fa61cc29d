// Why a page did not arrive whole: the kind of failure and its facts, so that each audience is told
// in its own words -- the probe and its administrators in English (FetchFailureInEnglish), the
// operator's log line in Chinese (the pipeline words it).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/net/tls.h"
#include "platform/text/text.h"

enum class FetchFailureKind {
    // The link.
    HostHoldsControls,  // a space or control character in the link's host
    PortOutOfRange,
    // The connection.
    CannotResolve,
    Refused,
    NoConnectionInTime,  // milliseconds: the connect wait
    CannotConnect,
    ProxySetting,   // words: what is wrong with the proxy setting
    TunnelRefused,  // words: the proxy's answer
    Certificate,    // certificate: the refusal; words: its account in English
    Handshake,      // words: the TLS library's account
    TrustStore,     // words: why the department's cafile cannot be used
    // The answer.
    ClosedUnanswered,
    NoAnswer,  // milliseconds: the stall wait
    ClosedInHeader,
    CutShort,     // bytes of expected body bytes came
    Stalled,      // nothing for milliseconds after bytes
    Reset,        // after bytes
    BrokenOff,    // the connection failed otherwise, after bytes
    TimeUp,       // the whole fetch's milliseconds ran out
    HeaderLimit,  // bytes: the limit
    BodyLimit,    // bytes: the limit
    // Redirects.
    TooManyRedirects,
    RedirectScheme,  // words: the scheme it led to
    RedirectToHttp,
    // The hidden browser.
    NoRule,          // the site has no rule to tell when its page is ready
    NotReady,        // milliseconds: the browser's wait
    BrowserRefused,      // words: the browser's account in English
    BrowserUnavailable,  // words: the engine's module and the loader's reason
};

struct FetchFailure {
    FetchFailureKind kind = FetchFailureKind::CannotConnect;
    bool atProxy = false;  // the proxy failed, not the site
    std::int64_t bytes = 0;
    std::int64_t expected = 0;
    std::int32_t milliseconds = 0;
    Text words = {};
    std::optional<CertificateRefusal> certificate = std::nullopt;
};

// "connection refused", "cut short: 10 of 100 bytes", "proxy: cannot resolve host"…
Text FetchFailureInEnglish(const FetchFailure& failure);
// The English account of a failure, none for a page that arrived whole.
std::optional<Text> FetchFailureInEnglish(const std::optional<FetchFailure>& failure);
