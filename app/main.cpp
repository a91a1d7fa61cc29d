// The desktop program: the application of app/application.h on the Qt toolkit.
#include <cstdio>
#include <memory>

#include "app/application.h"
#include "platform/qt/qt_toolkit.h"

namespace {

// Closes the window and its controls, then OLE and COM.
void ShutdownApplication(QtToolkitPtr toolkit)
{
    toolkit.reset();
    StopPlatformServices();
}

// The whole run from start-up to shutdown; gives the process's exit code: 0, or 1 with a message
// on stderr when no display can be reached.
int StartApplication(int& argc, char** argv)
{
    QtToolkitPtr toolkit = StartQtToolkit(argc, argv);
    if (!toolkit) {
        std::fputs(
            "certledger: no display can be reached; set DISPLAY (or WAYLAND_DISPLAY), or run it under "
            "xvfb-run\n",
            stderr);
        return 1;
    }
    StartPlatformServices();
    {
        const auto application = std::make_unique<Application>();
        RunApplication(*application, *toolkit, ProgramDir());
    }
    ShutdownApplication(std::move(toolkit));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return StartApplication(argc, argv);
}
