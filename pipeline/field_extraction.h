// Field extraction: each field of a page is the text between the first occurrence of its start
// marker and the first occurrence of its end marker after that, searched exactly or without
// regard to letter case as the site's rule says. Values are raw page text, never cleaned; a value
// longer than FIELD_LIMIT_UNITS is no certificate field: it is cut there and says so, so that a
// hostile page cannot make every later step (escaping, the command, the cell) hold it many times.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "rules/site_rules.h"

inline constexpr std::size_t FIELD_LIMIT_UNITS = 64 * 1024;
// What a cut value ends with, in the ledger as on the screen.
inline constexpr TextView FIELD_CUT_NOTE = u"……（字段过长，已截于 65536 个字符）";

struct Field {
    Text startMarker;
    Text endMarker;
    Text value;
};

struct FieldTable {
    std::vector<Field> fields;  // fields[0] always has an empty value; fields 1..fieldCount follow

    std::size_t FieldCount() const { return fields.empty() ? 0 : fields.size() - 1; }
    // The value of field `number`; empty for a number that names no field (negative or too high).
    TextView ValueOf(std::int64_t number) const;
};

// Where one field's markers were found in the page (0-based offsets of their first unit): what a
// rule's author needs to see why a field stayed empty.
struct MarkerTrace {
    std::optional<std::size_t> startAt;  // none: the start marker is empty or not in the page
    std::optional<std::size_t> endAt;    // none: no end marker after the start marker, or not looked for
};

// Indexed by field number like `FieldTable::fields`; entry 0 stays empty.
using ExtractionTrace = std::vector<MarkerTrace>;

// With `trace`, the same walk also records where it found each marker; the values do not change.
FieldTable ExtractFields(TextView page, const SiteRule& rule, ExtractionTrace* trace = nullptr);
