// The browser control: a frame that holds the engine's view once the engine starts, loads
// addresses and page sources and is read back through BrowserDocument.
#include "platform/qt/qt_backend.h"

namespace {

// Scanned links are outside input: only web addresses (and the self-contained data and about
// ones) may reach the engine, never local files or other schemes.
bool IsWebAddress(const QUrl& address)
{
    static const QStringList WEB_SCHEMES = {u"http"_qs, u"https"_qs, u"data"_qs, u"about"_qs};
    return address.isValid() && WEB_SCHEMES.contains(address.scheme(), Qt::CaseInsensitive);
}

BrowserDocument* DocumentOf(QtToolkit* self, ControlHandle browser)
{
    QtControl* record = self ? self->Find(browser) : nullptr;
    return record ? record->document.get() : nullptr;
}

// An operation of the table is reached only on this backend, whose table a caller may have copied
// to change a slot (message boxes sent to stderr): the table's address does not tell.
BrowserDocument* DocumentOfBackend(Toolkit* toolkit, ControlHandle browser)
{
    return DocumentOf(static_cast<QtToolkit*>(toolkit), browser);
}

}  // namespace

// The control is a frame at first; the engine's view goes into it when the document starts (see
// BrowserDocument), so that creating the control costs nothing while its window is being opened.
ControlHandle QtCreateBrowser(Toolkit* toolkit, int x, int y, int width, int height, TextView startAddress)
{
    auto& self = *static_cast<QtToolkit*>(toolkit);
    if (!self.currentWindow) return NO_CONTROL;
    auto* frame = new QWidget(self.currentWindow);
    frame->setGeometry(x, y, width, height);
    frame->show();
    ControlHandle handle = self.NextHandle();
    auto document = std::make_shared<BrowserDocument>(
        [&self, handle, frame = QPointer<QWidget>(frame)]() -> std::variant<std::shared_ptr<BrowserPage>, QString> {
            if (!frame) return std::shared_ptr<BrowserPage>();
            auto engine = self.BrowserEngineOrProblem();
            if (auto* problem = std::get_if<QString>(&engine)) return *problem;
            return std::get<BrowserEngine*>(engine)->OpenPage(frame, [&self, handle] {
                self.Queue({ToolkitEvent::Other, handle, ControlEventType::Other});
            });
        });
    self.Add({QtControlKind::Browser, frame, document});
    HostBrowserAutomation(*self.Find(handle));
    NavigateBrowser(*document, startAddress);
    return handle;
}

bool NavigateBrowser(BrowserDocument& browser, TextView address)
{
    QUrl url(ToQString(address));
    if (address.empty() || !IsWebAddress(url)) return false;
    browser.Load(url);
    return true;
}

void QtToolkit::StartBrowsersIn(QWidget* window)
{
    for (QtControl& control : controls)
        if (control.document && control.widget && window->isAncestorOf(control.widget)) control.document->Start();
}

void QtSetPageSource(Toolkit* toolkit, ControlHandle browser, TextView html)
{
    if (BrowserDocument* document = DocumentOfBackend(toolkit, browser)) document->Replace(ToQString(html));
}

void RequestOuterHtml(Toolkit* toolkit, ControlHandle browser)
{
    if (BrowserDocument* document = DocumentOf(AsQtToolkit(toolkit), browser)) document->Request();
}

std::optional<BrowserProblem> QtBrowserLoadProblem(Toolkit* toolkit, ControlHandle browser)
{
    BrowserDocument* document = DocumentOfBackend(toolkit, browser);
    if (!document || !document->LoadProblem()) return std::nullopt;
    const auto kind = document->EngineUnavailable() ? BrowserProblem::Kind::EngineUnavailable
                                                    : BrowserProblem::Kind::CertificateRefused;
    return BrowserProblem{kind, ToText(*document->LoadProblem())};
}

std::optional<Text> LastOuterHtml(Toolkit* toolkit, ControlHandle browser)
{
    BrowserDocument* document = DocumentOf(AsQtToolkit(toolkit), browser);
    if (!document || !document->LastHtml()) return std::nullopt;
    return ToText(*document->LastHtml());
}
