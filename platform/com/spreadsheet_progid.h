// The ProgID of the spreadsheet automation server. The server registers under it and its clients
// (the ledger writer, tools, tests) create it by it; the runtime is the one library all of them
// reach, so the name lives here and not with the server.
#pragma once

inline constexpr const char16_t* SPREADSHEET_SERVER_PROGID = u"Excel.Application";
