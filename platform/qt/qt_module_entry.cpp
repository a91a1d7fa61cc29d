// The module's one exported entry point: the program reaches the Qt toolkit through it alone.
#include "platform/qt/qt_toolkit.h"
#include "platform/toolkit/toolkit_module.h"

namespace {

Toolkit* StartModuleToolkit(int& argc, char** argv)
{
    return StartQtToolkit(argc, argv).release();
}

void ShutdownModuleToolkit(Toolkit* toolkit)
{
    QtToolkitShutdown{}(toolkit);
}

}  // namespace

extern "C" void CertledgerFillToolkitModuleEntry(ToolkitModuleEntry* entry)
{
    entry->Start = StartModuleToolkit;
    entry->Shutdown = ShutdownModuleToolkit;
}
