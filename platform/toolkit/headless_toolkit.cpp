#include "platform/toolkit/headless_toolkit.h"

#include <stdexcept>

namespace {

HeadlessToolkit& Self(Toolkit* toolkit)
{
    return *static_cast<HeadlessToolkit*>(toolkit);
}

ControlHandle Create(Toolkit* toolkit, HeadlessControl control)
{
    auto& self = Self(toolkit);
    const bool isWindow = control.kind == HeadlessControlKind::Window;
    control.systemWindow = CreateSystemWindow(isWindow ? 0 : self.currentSystemWindow);
    if (isWindow) self.currentSystemWindow = control.systemWindow;
    self.controls.push_back(std::move(control));
    return static_cast<ControlHandle>(self.controls.size());
}

void TextChanged(HeadlessToolkit& self, ControlHandle control)
{
    if (self.ControlOf(control).kind == HeadlessControlKind::RichEdit)
        self.queue.push_back({ToolkitEvent::ControlEvent, control, ControlEventType::TextChange, 0});
}

ControlHandle OpenWindow(Toolkit* toolkit, int x, int y, int width, int height, TextView title, unsigned flags)
{
    return Create(toolkit, {HeadlessControlKind::Window, x, y, width, height, Text(title), flags});
}

ControlHandle CreateLabel(Toolkit* toolkit, int x, int y, int width, int height, TextView text)
{
    return Create(toolkit, {HeadlessControlKind::Label, x, y, width, height, Text(text)});
}

ControlHandle CreateRichEdit(Toolkit* toolkit, int x, int y, int width, int height, bool readOnly)
{
    HeadlessControl box{HeadlessControlKind::RichEdit, x, y, width, height, Text()};
    box.readOnly = readOnly;
    return Create(toolkit, box);
}

ControlHandle CreateBrowser(Toolkit* toolkit, int x, int y, int width, int height, TextView startAddress)
{
    return Create(toolkit, {HeadlessControlKind::Browser, x, y, width, height, Text(startAddress)});
}

void HideControl(Toolkit* toolkit, ControlHandle control)
{
    Self(toolkit).ControlOf(control).hidden = true;
}

void SetFocus(Toolkit* toolkit, ControlHandle control)
{
    Self(toolkit).focus = control;
}

Text GetText(Toolkit* toolkit, ControlHandle control)
{
    return Self(toolkit).ControlOf(control).text;
}

void SetText(Toolkit* toolkit, ControlHandle control, TextView text)
{
    auto& self = Self(toolkit);
    self.ControlOf(control).text = Text(text);
    TextChanged(self, control);
}

void AddLine(Toolkit* toolkit, ControlHandle box, int position, TextView text)
{
    auto& self = Self(toolkit);
    Text& content = self.ControlOf(box).text;
    if (position != 0) throw std::invalid_argument("the headless toolkit adds lines at the top only");
    content = content.empty() ? Text(text) : Text(text) + u"\r\n" + content;
    TextChanged(self, box);
}

void RemoveLine(Toolkit* toolkit, ControlHandle box, int line)
{
    auto& self = Self(toolkit);
    Text& content = self.ControlOf(box).text;
    std::size_t start = 0;
    for (int skipped = 0; skipped < line; ++skipped) {
        const std::size_t end = content.find(u"\r\n", start);
        if (end == Text::npos) return;
        start = end + 2;
    }
    if (start >= content.size() && line > 0) return;
    const std::size_t end = content.find(u"\r\n", start);
    if (end != Text::npos)
        content.erase(start, end + 2 - start);  // the line and its line end
    else
        content.erase(start == 0 ? 0 : start - 2);  // the last line and the line end before it
    TextChanged(self, box);
}

void PaintNow(Toolkit* toolkit, ControlHandle control)
{
    HeadlessControl& painted = Self(toolkit).ControlOf(control);
    painted.paintedTexts.push_back(painted.text);
}

void SetLineColour(Toolkit* toolkit, ControlHandle box, int line, TextColour colour)
{
    HeadlessControl& control = Self(toolkit).ControlOf(box);
    TextView rest = control.text;
    for (int skipped = 0; skipped < line && rest.find(u"\r\n") != TextView::npos; ++skipped)
        rest = rest.substr(rest.find(u"\r\n") + 2);
    control.colouredLines.emplace_back(Text(rest.substr(0, rest.find(u"\r\n"))), colour);
}

void SetPageSource(Toolkit* toolkit, ControlHandle browser, TextView html)
{
    Self(toolkit).ControlOf(browser).text = Text(html);
}

// 0 for an unknown handle and once the control (or its window) is destroyed.
SystemWindow WindowOf(Toolkit* toolkit, ControlHandle control)
{
    const auto& controls = Self(toolkit).controls;
    if (control < 1 || static_cast<std::size_t>(control) > controls.size()) return 0;
    const HWND window = controls[static_cast<std::size_t>(control) - 1].systemWindow;
    return IsWindow(window) ? window : 0;
}

void DestroyControl(Toolkit* toolkit, ControlHandle control)
{
    HeadlessControl& record = Self(toolkit).ControlOf(control);
    record.destroyed = true;
    DestroyWindow(record.systemWindow);
}

ToolkitEvent WaitForEvent(Toolkit* toolkit)
{
    auto& self = Self(toolkit);
    if (self.queue.empty()) {
        self.lastEvent = HeadlessEvent{self.timerTicks ? ToolkitEvent::Timer : ToolkitEvent::CloseWindow};
        return self.lastEvent.kind;
    }
    self.lastEvent = self.queue.front();
    self.queue.pop_front();
    if (self.lastEvent.keystroke != 0) {
        HeadlessControl& box = self.ControlOf(self.lastEvent.control);
        if (!box.readOnly)
            box.text += self.lastEvent.keystroke == u'\n' ? Text(u"\r\n") : Text(1, self.lastEvent.keystroke);
    }
    return self.lastEvent.kind;
}

ControlHandle EventControl(Toolkit* toolkit)
{
    return Self(toolkit).lastEvent.control;
}

ControlEventType EventType(Toolkit* toolkit)
{
    return Self(toolkit).lastEvent.type;
}

void ShowMessageBox(Toolkit* toolkit, TextView title, TextView text, MessageIcon icon)
{
    Self(toolkit).messages.push_back({Text(title), Text(text), icon, false});
}

void ShowNotice(Toolkit* toolkit, TextView title, TextView text, MessageIcon icon)
{
    auto& self = Self(toolkit);
    self.messages.push_back({Text(title), Text(text), icon, true});
    self.noticeOpen = true;
}

void CloseNotices(Toolkit* toolkit)
{
    Self(toolkit).noticeOpen = false;
}

void SetTimerTicks(Toolkit* toolkit, bool on)
{
    Self(toolkit).timerTicks = on;
}

void SetBrowserProxy(Toolkit* toolkit, const BrowserProxy* proxy)
{
    Self(toolkit).browserProxy = proxy ? std::optional(*proxy) : std::nullopt;
}

std::optional<BrowserProblem> BrowserLoadProblem(Toolkit* toolkit, ControlHandle)
{
    return Self(toolkit).browserLoadProblem;
}

const ToolkitOps HEADLESS_OPS = {
    OpenWindow, CreateLabel,    CreateRichEdit, CreateBrowser, HideControl,     SetFocus,           GetText,
    SetText,    AddLine,        SetPageSource,  WindowOf,      DestroyControl,  WaitForEvent,       EventControl,
    EventType,  ShowMessageBox, SetTimerTicks,  SetLineColour, SetBrowserProxy, BrowserLoadProblem, RemoveLine,
    PaintNow,   ShowNotice,     CloseNotices,
};

}  // namespace

HeadlessToolkit::HeadlessToolkit() : Toolkit{&HEADLESS_OPS} {}

HeadlessToolkit::~HeadlessToolkit()
{
    for (const HeadlessControl& control : controls) DestroyWindow(control.systemWindow);
}

void HeadlessToolkit::Type(ControlHandle box, TextView keys)
{
    for (char16_t key : keys) queue.push_back({ToolkitEvent::ControlEvent, box, ControlEventType::TextChange, key});
}

void HeadlessToolkit::QueueEvent(ToolkitEvent kind)
{
    queue.push_back({kind});
}

HeadlessControl& HeadlessToolkit::ControlOf(ControlHandle handle)
{
    if (handle < 1 || static_cast<std::size_t>(handle) > controls.size()) throw std::out_of_range("no such control");
    return controls[static_cast<std::size_t>(handle) - 1];
}
