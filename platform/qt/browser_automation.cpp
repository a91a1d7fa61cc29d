// The browser control's automation objects: IWebBrowser2 over the control, and its document and
// document element, all reading the live document through BrowserDocument. They hold the document
// reader weakly: once the control is gone, every call fails with E_FAIL.
#include <string>

#include "platform/com/browser_interfaces.h"
#include "platform/com/interface_object.h"
#include "platform/com/oleauto.h"
#include "platform/qt/qt_backend.h"

namespace {

using DocumentReader = std::weak_ptr<BrowserDocument>;

class DocumentElement final : public InterfaceObject<IHTMLElement, IID_IHTMLElement> {
public:
    explicit DocumentElement(DocumentReader reader) : reader_(std::move(reader)) {}

    // Reading is asynchronous: each call asks for a fresh serialisation and gives the last one that
    // arrived; E_PENDING until the first has.
    HRESULT get_outerHTML(BSTR* html) override
    {
        if (html == nullptr) return E_POINTER;
        *html = nullptr;
        auto document = reader_.lock();
        if (!document) return E_FAIL;
        document->Request();
        if (!document->LastHtml()) return E_PENDING;
        const Text text = ToText(*document->LastHtml());
        *html = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *html != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    DocumentReader reader_;
};

class Document final : public InterfaceObject<IHTMLDocument3, IID_IHTMLDocument3>, public IPersistStreamInit {
public:
    explicit Document(DocumentReader reader) : reader_(std::move(reader)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override { return InterfaceObject::QueryInterface(iid, object); }
    ULONG AddRef() override { return InterfaceObject::AddRef(); }
    ULONG Release() override { return InterfaceObject::Release(); }

    HRESULT get_documentElement(IHTMLElement** element) override
    {
        if (element == nullptr) return E_POINTER;
        *element = nullptr;
        if (reader_.expired()) return E_FAIL;
        *element = new DocumentElement(reader_);
        return S_OK;
    }

    HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT IsDirty() override { return S_FALSE; }
    // The stream holds the new document's HTML in UTF-8.
    HRESULT Load(IStream* stream) override
    {
        if (stream == nullptr) return E_POINTER;
        std::string bytes;
        char buffer[4096];
        for (ULONG read = 0;; bytes.append(buffer, read)) {
            const HRESULT hr = stream->Read(buffer, sizeof buffer, &read);
            if (FAILED(hr)) return hr;
            if (read == 0) break;
        }
        return ReplaceWith(Utf8ToText(bytes));
    }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT InitNew() override { return ReplaceWith(u""); }

protected:
    IUnknown* FindInterface(REFIID iid) override
    {
        return iid == IID_IPersistStreamInit ? static_cast<IPersistStreamInit*>(this) : nullptr;
    }

private:
    HRESULT ReplaceWith(TextView html)
    {
        auto document = reader_.lock();
        if (!document) return E_FAIL;
        document->Replace(ToQString(html));
        return S_OK;
    }

    DocumentReader reader_;
};

class WebBrowser final : public InterfaceObject<IWebBrowser2, IID_IWebBrowser2> {
public:
    explicit WebBrowser(DocumentReader reader) : reader_(std::move(reader)) {}

    HRESULT get_Document(IDispatch** document) override
    {
        if (document == nullptr) return E_POINTER;
        *document = nullptr;
        if (reader_.expired()) return E_FAIL;
        *document = static_cast<IHTMLDocument3*>(new Document(reader_));
        return S_OK;
    }

    // Only the address counts; an empty one starts nothing, one that is not a web address is
    // refused.
    HRESULT Navigate2(VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override
    {
        if (url == nullptr) return E_INVALIDARG;
        auto document = reader_.lock();
        if (!document) return E_FAIL;
        VARIANT address;
        VariantInit(&address);
        HRESULT hr = VariantChangeType(&address, url, 0, VT_BSTR);
        if (SUCCEEDED(hr)) {
            const TextView text(address.bstrVal, SysStringLen(address.bstrVal));
            if (!text.empty() && !NavigateBrowser(*document, text)) hr = E_INVALIDARG;
        }
        VariantClear(&address);
        return hr;
    }

private:
    DocumentReader reader_;
};

}  // namespace

void HostBrowserAutomation(const QtControl& browser)
{
    auto* automation = new WebBrowser(browser.document);
    RegisterHostedControl(browser.systemWindow, automation);
    automation->Release();
}

void ForgetBrowser(QtControl& control)
{
    if (!control.document) return;
    control.document.reset();
    UnregisterHostedControl(control.systemWindow);
}
