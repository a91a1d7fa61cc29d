// platform/toolkit/desktop_toolkit.h — the desktop toolkit, loaded from its module when first
// needed.
//
// Contract: StartDesktopToolkit loads the module (platform/toolkit/toolkit_module.h) from beside
// the program (a build or a portable copy) or else from the package's library folder, never from
// a path that the environment chooses, and starts its toolkit. The module stays loaded until the
// process ends: the toolkit's libraries cannot be unloaded safely once they ran.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "platform/toolkit/toolkit.h"

struct DesktopToolkitShutdown {
    void (*shutdown)(Toolkit* toolkit) = nullptr;
    void operator()(Toolkit* toolkit) const { shutdown(toolkit); }
};
using DesktopToolkitPtr = std::unique_ptr<Toolkit, DesktopToolkitShutdown>;

// The running toolkit (null when no display can be reached), or, when the module cannot be
// loaded, one line naming the file and the loader's reason.
std::variant<DesktopToolkitPtr, std::string> StartDesktopToolkit(int& argc, char** argv);
