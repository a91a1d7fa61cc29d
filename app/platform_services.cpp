#include "app/application.h"
#include "platform/com/registry.h"
#include "platform/spreadsheet/spreadsheet_server.h"

void StartPlatformServices()
{
    OleInitialize(nullptr);
    CoInitialize(nullptr);
    RegisterSpreadsheetServer();
}

void StopPlatformServices()
{
    CoUninitialize();
    OleUninitialize();
}
