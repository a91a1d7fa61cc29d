#include "app/start_application.h"

#include <cstdio>
#include <memory>

#include "app/application.h"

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

void ShutdownApplication(QtToolkitPtr toolkit)
{
    toolkit.reset();
    StopPlatformServices();
}
