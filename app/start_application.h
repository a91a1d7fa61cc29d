// The desktop program: the application of app/application.h on the Qt toolkit.
#pragma once

#include "platform/qt/qt_toolkit.h"

// The whole run from start-up to shutdown; gives the process's exit code: 0, or 1 with a message
// on stderr when no display can be reached.
int StartApplication(int& argc, char** argv);

// Closes the window and its controls, then OLE and COM.
void ShutdownApplication(QtToolkitPtr toolkit);
