// The automation interfaces of the embedded browser control and of its HTML document, with the
// identifiers the platform publishes for them.
//
// The platform's tables of these interfaces are long; certledger calls a handful of their methods
// and never reaches one of them through a table laid out by someone else, so each interface here
// declares only the methods certledger uses, in a table of our own. The IDispatch part is the real
// one.
#pragma once

#include "platform/com/interfaces.h"

constexpr IID IID_IWebBrowser2 = {0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
constexpr IID IID_IHTMLDocument3 = {0x3050F485, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
constexpr IID IID_IHTMLElement = {0x3050F1FF, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};

struct IHTMLElement;

struct IWebBrowser2 : IDispatch {
    // The document the control holds now (an object answering IHTMLDocument3 and
    // IPersistStreamInit).
    virtual HRESULT get_Document(IDispatch** document) = 0;
    // Starts loading the address in `url` (a BSTR) and returns at once; the other arguments may be
    // null or empty.
    virtual HRESULT Navigate2(VARIANT* url, VARIANT* flags, VARIANT* targetFrame, VARIANT* postData,
                              VARIANT* headers) = 0;

protected:
    ~IWebBrowser2() = default;
};

struct IHTMLDocument3 : IDispatch {
    virtual HRESULT get_documentElement(IHTMLElement** element) = 0;

protected:
    ~IHTMLDocument3() = default;
};

struct IHTMLElement : IDispatch {
    // The element's HTML as the browser serialises it, in a new BSTR that the caller frees.
    virtual HRESULT get_outerHTML(BSTR* html) = 0;

protected:
    ~IHTMLElement() = default;
};
