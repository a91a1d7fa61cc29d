// app/scan_journal.h — the station's journal as the program's start-up and --retry meet it: opened
// once (a journal that cannot be written is reported, and registration goes on without it), and
// read for the scans still to register into this ledger.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/file_locations.h"
#include "pipeline/journal.h"

// The window's first log line when scans of the located journal wait for --retry: how many, and
// the command that registers them.
std::optional<Text> PendingRetriesLineFor(const FileLocations& locations);

// The scans of the journal that --retry registers again into the located ledger; none when there
// is no journal yet; the message when it cannot be read.
std::variant<std::vector<JournalScan>, std::string> ScansToRetryIn(const FileLocations& locations);

// Each link to register again, one a line.
std::string DescribeRetries(const std::vector<JournalScan>& scans);
