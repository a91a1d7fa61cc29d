// The operator's words for why a registration failed: each failure, a value with its kind and its
// facts, is worded here in Chinese for the log lines of the window and of --register. The English
// words of the same failures are for administrators (certledger-probe) and stay with their layers.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>

#include "fetch/fetch_failure.h"
#include "platform/text/text.h"

// "连接被拒绝", "证书不受信任", "页面不完整：收到 10 / 100 字节"…
Text FetchFailureInChinese(const FetchFailure& failure);

// Why the spreadsheet server could not use the ledger at `ledgerPath`, from the last automation
// error: "台账正被 LibreOffice 打开（alice，pc-12，自 09:14 起）", "台账所在文件夹无法写入：/srv/l"…
// `now` decides whether a lock's time needs its date.
Text LedgerFailureInChinese(const std::filesystem::path& ledgerPath, const std::tm& now);

// A wait in seconds, as the log says it: "15 秒", "0.3 秒".
Text ChineseSeconds(std::int32_t milliseconds);
