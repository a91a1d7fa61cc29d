// platform/qt — the window toolkit of platform/toolkit/toolkit.h realised with Qt 6 Widgets and Qt WebEngine.
//
// Built as the module of platform/toolkit/toolkit_module.h, which the programs load only when they
// need a window or a browser; the GUI tests link the same objects. The browser engine is a module
// of its own (browser_engine.h), which this one loads when a browser control starts.
// Contract: StartQtToolkit prepares the process for Chromium (sandbox off only when running as
// root, software rendering, no background traffic, no DPI scaling), makes the one QApplication
// and returns the backend; dropping the returned pointer destroys every window and shuts Qt down.
// Controls are created in the most recently opened window. Qt's signals fill the toolkit's
// own event queue, which WaitForEvent drains while running Qt's event processing; a close request
// is only queued, never acted on; timer ticks come from a 100 ms QTimer. Every control and window
// has a system window of its own (platform/window), the controls' children of their window's,
// destroyed with it; while a browser control lives, its automation object (the IWebBrowser2 of
// platform/com/browser_interfaces.h) is hosted in its system window for AtlAxGetControl. The
// browser control loads only http, https, data and about addresses; any other address starts
// nothing. Its engine starts right after its window is first painted (queued to the event loop),
// or at its first use if that comes sooner, so that the window is on screen before the engine's
// libraries are even loaded. When the engine's module cannot be loaded, the control stays empty
// and its load problem names the module's file and the loader's reason.
// Nothing here exposes a Qt type, so callers build without Qt's headers.
#pragma once

#include <memory>
#include <optional>

#include "platform/toolkit/toolkit.h"

struct QtToolkitShutdown {
    void operator()(Toolkit* toolkit) const;
};
using QtToolkitPtr = std::unique_ptr<Toolkit, QtToolkitShutdown>;

// Null when no display can be reached or a Qt toolkit already runs. `argc` and `argv` must
// outlive the toolkit (Qt keeps them).
QtToolkitPtr StartQtToolkit(int& argc, char** argv);

// The browser control's document as the engine serialises it (outer HTML of the document element
// after the page's scripts ran). Reading is asynchronous: RequestOuterHtml asks, the answer
// arrives during a later WaitForEvent and is kept; when it differs from the previous answer an
// Other event of the browser control is queued, so a waiting loop wakes up. Loading an address or
// a page source forgets the kept answer and drops answers still on their way for the old document.
void RequestOuterHtml(Toolkit* toolkit, ControlHandle browser);
// The last answer for the current document; none before the first answer arrives.
std::optional<Text> LastOuterHtml(Toolkit* toolkit, ControlHandle browser);
