// platform/toolkit/headless_toolkit.h — a scripted window toolkit without a display, for tests and command-line tools.
//
// Contract: fills the same operations table as the desktop backend. Controls are records in
// memory; message boxes are recorded and closed at once, notices recorded and kept open until
// closed; keystrokes and other events are queued
// by the test and delivered one by one by WaitForEvent, which reports CloseWindow once the queue
// is empty, so an event loop driven by it always ends; while timer ticks are on, an empty queue
// gives a Timer event at once instead, so a wait with a time limit runs to its end. A keystroke
// changes its box's text when it is delivered, as a real keyboard message would, and every change
// of a rich-edit box's text (typed, set or added) queues a text-change event. Every control has a
// system window of its own, a child of the most recently opened window's (top-level when there is
// none); it goes with the control, and the toolkit destroys those left when it goes.
#pragma once

#include <deque>
#include <utility>
#include <vector>

#include "platform/toolkit/toolkit.h"

enum class HeadlessControlKind { Window, Label, RichEdit, Browser };

struct HeadlessControl {
    HeadlessControlKind kind = HeadlessControlKind::Label;
    int x = 0, y = 0, width = 0, height = 0;
    Text text;
    unsigned flags = 0;
    bool readOnly = false;
    bool hidden = false;
    bool destroyed = false;
    HWND systemWindow = 0;
    // Each line given a colour, with the text it had then: a box keeps no colours of its own.
    std::vector<std::pair<Text, TextColour>> colouredLines = {};
    // The text it had each time it was painted at once (PaintNow).
    std::vector<Text> paintedTexts = {};
};

struct HeadlessMessage {
    Text title;
    Text text;
    MessageIcon icon = MessageIcon::Warning;
    bool notice = false;  // shown by ShowNotice, without taking the keyboard
};

struct HeadlessEvent {
    ToolkitEvent kind = ToolkitEvent::Other;
    ControlHandle control = NO_CONTROL;
    ControlEventType type = ControlEventType::Other;
    char16_t keystroke = 0;  // for a queued keystroke: the key, applied when delivered
};

struct HeadlessToolkit : Toolkit {
    HeadlessToolkit();
    ~HeadlessToolkit();
    HeadlessToolkit(const HeadlessToolkit&) = delete;
    HeadlessToolkit& operator=(const HeadlessToolkit&) = delete;

    // Queues one keystroke per unit of `keys`; "\n" is the Enter key, which types CR LF.
    void Type(ControlHandle box, TextView keys);
    void QueueEvent(ToolkitEvent kind);

    HeadlessControl& ControlOf(ControlHandle handle);

    std::vector<HeadlessControl> controls;  // handle n is controls[n - 1]
    std::vector<HeadlessMessage> messages;  // message boxes and notices, in the order shown
    bool noticeOpen = false;                // a notice shown and not closed yet
    std::deque<HeadlessEvent> queue;
    HeadlessEvent lastEvent;
    ControlHandle focus = NO_CONTROL;
    HWND currentSystemWindow = 0;  // the system window of the most recently opened window
    bool timerTicks = false;
    std::optional<BrowserProxy> browserProxy;  // as the last SetBrowserProxy left it
    std::optional<BrowserProblem> browserLoadProblem;  // what BrowserLoadProblem answers, for a test to set
};
