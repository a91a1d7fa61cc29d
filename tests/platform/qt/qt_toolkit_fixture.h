// A window of the Qt toolkit per test, and the events the toolkit queued meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/qt/qt_backend.h"

// The toolkit the test program started for all its tests.
Toolkit* TheQtToolkit();

struct SeenEvent {
    ToolkitEvent kind;
    ControlHandle control;
    ControlEventType type;
};

class QtToolkitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Every event queued so far: waits for the next tick, which comes after all of them.
    std::vector<SeenEvent> DrainEvents();
    // How many text changes of `control` are among `events`.
    static int TextChangesOf(const std::vector<SeenEvent>& events, ControlHandle control);

    Toolkit* toolkit = TheQtToolkit();
    ControlHandle window = NO_CONTROL;
};
