// platform/toolkit/toolkit.h — the window toolkit as certledger's own code sees it.
//
// Contract: one top-level window, labels, rich-edit boxes, a hidden browser control, message
// boxes and an event queue, reached only through a `Toolkit` record and its table of operations.
// Every backend (Qt on the desktop, the scripted headless one in tests) fills the same table; the
// code above never knows which one runs. Everything is called on the one GUI thread. Controls are
// addressed by the handle their creation returns; positions and sizes are pixels in the client
// area of the parent; 0 is no control.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/text/text.h"
#include "platform/window/window.h"

using ControlHandle = std::int32_t;
constexpr ControlHandle NO_CONTROL = 0;

// The native window behind a control (the browser's automation interface and the control host are
// reached through it).
using SystemWindow = HWND;

enum WindowFlags : unsigned {
    WINDOW_CENTRED = 1u << 0,
    WINDOW_TITLE_BAR = 1u << 1,  // with the system menu and its close box
    WINDOW_MINIMIZE_BOX = 1u << 2,
    WINDOW_NO_MAXIMIZE = 1u << 3,
    WINDOW_FIXED_SIZE = 1u << 4,  // no sizing border
};

enum class ToolkitEvent {
    None,
    ControlEvent,  // see EventControl and EventType
    CloseWindow,   // close box, system menu or Alt+F4; never acted on by the toolkit itself
    Timer,         // a periodic tick while someone waits with a time limit
    Other,
};

enum class ControlEventType { Other, TextChange };

enum class MessageIcon { Warning };

// The colour of a line of a rich-edit box.
enum class TextColour { Normal, Red, Grey };

struct Toolkit;

// The http proxy the browser goes through; its credentials answer the proxy's challenge.
struct BrowserProxy {
    Text host;
    std::int32_t port = 0;
    Text user;
    Text password;
};

// Why a browser control could not show the page it was last told to load, in English.
struct BrowserProblem {
    enum class Kind {
        CertificateRefused,  // words: the refusal in a few words
        EngineUnavailable,   // words: the engine's module and the loader's reason
    };
    Kind kind = Kind::CertificateRefused;
    Text words;
};

struct ToolkitOps {
    ControlHandle (*OpenWindow)(Toolkit* toolkit, int x, int y, int width, int height, TextView title, unsigned flags);
    ControlHandle (*CreateLabel)(Toolkit* toolkit, int x, int y, int width, int height, TextView text);
    // Multi-line with scroll bars, no length limit; Enter inserts a line break; every change of
    // its text posts a text-change event.
    ControlHandle (*CreateRichEdit)(Toolkit* toolkit, int x, int y, int width, int height, bool readOnly);
    ControlHandle (*CreateBrowser)(Toolkit* toolkit, int x, int y, int width, int height, TextView startAddress);
    void (*HideControl)(Toolkit* toolkit, ControlHandle control);
    // Keyboard input to its window goes to the control; the window is neither activated nor
    // raised, so a program the user works in stays in front.
    void (*SetFocus)(Toolkit* toolkit, ControlHandle control);
    // The whole text; a line end typed into a rich-edit box reads as CR LF.
    Text (*GetText)(Toolkit* toolkit, ControlHandle control);
    // Replaces the whole text, with a rich-edit box's caret at its end (keys typed next go on
    // behind the text); on the browser control, loads the page at that address.
    void (*SetText)(Toolkit* toolkit, ControlHandle control, TextView text);
    // Position 0 inserts the text as a new first line; in an empty box it becomes the content.
    void (*AddLine)(Toolkit* toolkit, ControlHandle box, int position, TextView text);
    void (*SetPageSource)(Toolkit* toolkit, ControlHandle browser, TextView html);
    SystemWindow (*WindowOf)(Toolkit* toolkit, ControlHandle control);
    void (*DestroyControl)(Toolkit* toolkit, ControlHandle control);
    // Blocks until the next event, dispatching system messages meanwhile.
    ToolkitEvent (*WaitForEvent)(Toolkit* toolkit);
    // For the last control event: which control, and what happened to it.
    ControlHandle (*EventControl)(Toolkit* toolkit);
    ControlEventType (*EventType)(Toolkit* toolkit);
    // Modal, with an OK button; returns when the user has closed it.
    void (*ShowMessageBox)(Toolkit* toolkit, TextView title, TextView text, MessageIcon icon);
    // While on, a Timer event arrives at most 100 ms apart, so that a wait with a time limit keeps
    // waking up even when nothing else happens. Ticks do not pile up; switching off drops a
    // pending one.
    void (*SetTimerTicks)(Toolkit* toolkit, bool on);
    // Line n of a rich-edit box (0 the first) in that colour; lines added later keep the normal one.
    void (*SetLineColour)(Toolkit* toolkit, ControlHandle box, int line, TextColour colour);
    // The proxy of every browser control's next loads; null: none, straight to the site.
    void (*SetBrowserProxy)(Toolkit* toolkit, const BrowserProxy* proxy);
    // Why the browser could not show the page it was last told to load: a certificate it does not
    // accept, or an engine that cannot start; none while nothing stood in the way since.
    std::optional<BrowserProblem> (*BrowserLoadProblem)(Toolkit* toolkit, ControlHandle browser);
    // Removes line n of a rich-edit box (0 the first); nothing when there is no such line.
    void (*RemoveLine)(Toolkit* toolkit, ControlHandle box, int line);
    // Paints the control as it is now, at once, without reading any event: the program is about to
    // wait without reading events, and what it says before the wait must be seen during it.
    void (*PaintNow)(Toolkit* toolkit, ControlHandle control);
    // A box like a message box, but shown without taking the keyboard, and returning at once: what
    // is typed next still goes where it went (a scanner's next scan into the scan box). It stays
    // until its OK is clicked or CloseNotices is called; a new notice takes the place of the last.
    void (*ShowNotice)(Toolkit* toolkit, TextView title, TextView text, MessageIcon icon);
    void (*CloseNotices)(Toolkit* toolkit);
};

// A backend is a record that begins with this one.
struct Toolkit {
    const ToolkitOps* ops;
};

// One call per operation, so callers read ToolkitSetText(toolkit, box, text) rather than spelling
// out the table.
inline ControlHandle ToolkitOpenWindow(Toolkit* toolkit, int x, int y, int width, int height, TextView title,
                                       unsigned flags)
{
    return toolkit->ops->OpenWindow(toolkit, x, y, width, height, title, flags);
}
inline ControlHandle ToolkitCreateLabel(Toolkit* toolkit, int x, int y, int width, int height, TextView text)
{
    return toolkit->ops->CreateLabel(toolkit, x, y, width, height, text);
}
inline ControlHandle ToolkitCreateRichEdit(Toolkit* toolkit, int x, int y, int width, int height, bool readOnly)
{
    return toolkit->ops->CreateRichEdit(toolkit, x, y, width, height, readOnly);
}
inline ControlHandle ToolkitCreateBrowser(Toolkit* toolkit, int x, int y, int width, int height, TextView startAddress)
{
    return toolkit->ops->CreateBrowser(toolkit, x, y, width, height, startAddress);
}
inline void ToolkitHideControl(Toolkit* toolkit, ControlHandle control)
{
    toolkit->ops->HideControl(toolkit, control);
}
inline void ToolkitSetFocus(Toolkit* toolkit, ControlHandle control)
{
    toolkit->ops->SetFocus(toolkit, control);
}
inline Text ToolkitGetText(Toolkit* toolkit, ControlHandle control)
{
    return toolkit->ops->GetText(toolkit, control);
}
inline void ToolkitSetText(Toolkit* toolkit, ControlHandle control, TextView text)
{
    toolkit->ops->SetText(toolkit, control, text);
}
inline void ToolkitAddLine(Toolkit* toolkit, ControlHandle box, int position, TextView text)
{
    toolkit->ops->AddLine(toolkit, box, position, text);
}
inline void ToolkitSetLineColour(Toolkit* toolkit, ControlHandle box, int line, TextColour colour)
{
    toolkit->ops->SetLineColour(toolkit, box, line, colour);
}
inline void ToolkitSetPageSource(Toolkit* toolkit, ControlHandle browser, TextView html)
{
    toolkit->ops->SetPageSource(toolkit, browser, html);
}
inline SystemWindow ToolkitWindowOf(Toolkit* toolkit, ControlHandle control)
{
    return toolkit->ops->WindowOf(toolkit, control);
}
inline void ToolkitDestroyControl(Toolkit* toolkit, ControlHandle control)
{
    toolkit->ops->DestroyControl(toolkit, control);
}
inline ToolkitEvent ToolkitWaitForEvent(Toolkit* toolkit)
{
    return toolkit->ops->WaitForEvent(toolkit);
}
inline ControlHandle ToolkitEventControl(Toolkit* toolkit)
{
    return toolkit->ops->EventControl(toolkit);
}
inline ControlEventType ToolkitEventType(Toolkit* toolkit)
{
    return toolkit->ops->EventType(toolkit);
}
inline void ToolkitShowMessageBox(Toolkit* toolkit, TextView title, TextView text, MessageIcon icon)
{
    toolkit->ops->ShowMessageBox(toolkit, title, text, icon);
}
inline void ToolkitSetTimerTicks(Toolkit* toolkit, bool on)
{
    toolkit->ops->SetTimerTicks(toolkit, on);
}
inline void ToolkitSetBrowserProxy(Toolkit* toolkit, const BrowserProxy* proxy)
{
    toolkit->ops->SetBrowserProxy(toolkit, proxy);
}
inline void ToolkitRemoveLine(Toolkit* toolkit, ControlHandle box, int line)
{
    toolkit->ops->RemoveLine(toolkit, box, line);
}
inline void ToolkitPaintNow(Toolkit* toolkit, ControlHandle control)
{
    toolkit->ops->PaintNow(toolkit, control);
}
inline void ToolkitShowNotice(Toolkit* toolkit, TextView title, TextView text, MessageIcon icon)
{
    toolkit->ops->ShowNotice(toolkit, title, text, icon);
}
inline void ToolkitCloseNotices(Toolkit* toolkit)
{
    toolkit->ops->CloseNotices(toolkit);
}
inline std::optional<BrowserProblem> ToolkitBrowserLoadProblem(Toolkit* toolkit, ControlHandle browser)
{
    return toolkit->ops->BrowserLoadProblem(toolkit, browser);
}
