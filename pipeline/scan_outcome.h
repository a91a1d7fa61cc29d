// How one registration ended: the row it added, the earlier row that already held the certificate,
// or the reason it failed. The journal records it; the batch's exit code counts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/text/text.h"

// How a registration ended, as the journal records it.
enum class ScanOutcomeKind { Saved, Failed, Duplicate };

struct ScanOutcome {
    ScanOutcomeKind kind = ScanOutcomeKind::Failed;
    std::int32_t row = 0;                              // Saved: the new row; Duplicate: the row holding it
    std::vector<std::pair<std::size_t, Text>> values;  // Saved: column (from 1) and the value written
    Text reason;                                       // Failed: the reason the log shows
};
