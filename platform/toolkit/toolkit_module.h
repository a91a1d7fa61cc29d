// platform/toolkit/toolkit_module.h — what a toolkit module and the program that loads it agree on.
//
// Contract: the desktop backend is a shared module that the program loads at run time (dlopen),
// only to open its window or for a browser fetch, so that every other run starts without it. The
// module exports one C function, TOOLKIT_MODULE_ENTRY, which fills a ToolkitModuleEntry. It links
// none of the platform libraries below the toolkit: it uses the program's own (the program exports
// its symbols), so the window registry, the COM class registry and the last automation error exist
// once in the process.
#pragma once

#include "platform/toolkit/toolkit.h"

struct ToolkitModuleEntry {
    // The toolkit, or null when no display can be reached or one already runs. `argc` and `argv`
    // must outlive it.
    Toolkit* (*Start)(int& argc, char** argv) = nullptr;
    // Destroys every window and control and shuts the toolkit down.
    void (*Shutdown)(Toolkit* toolkit) = nullptr;
};

inline constexpr const char* TOOLKIT_MODULE_ENTRY = "CertledgerFillToolkitModuleEntry";
using ToolkitModuleEntryFiller = void (*)(ToolkitModuleEntry* entry);
