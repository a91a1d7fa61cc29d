// pipeline/main_window.h — the one window of the program and its five controls: opened by the
// application for the life of the process, and worked on by the registration pipeline.
#pragma once

#include "platform/toolkit/toolkit.h"

struct MainWindow {
    Toolkit* toolkit = nullptr;
    ControlHandle window = NO_CONTROL;
    ControlHandle browserControl = NO_CONTROL;
    ControlHandle scanLabel = NO_CONTROL;
    ControlHandle scanBox = NO_CONTROL;
    ControlHandle logLabel = NO_CONTROL;
    ControlHandle logBox = NO_CONTROL;
};
