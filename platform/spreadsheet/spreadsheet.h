// platform/spreadsheet — the spreadsheet application as an in-process automation server
// (spreadsheet_server.h) over .xlsx workbook files (workbook.h).
#pragma once

#include "platform/spreadsheet/spreadsheet_server.h"
#include "platform/xlsx/workbook.h"
