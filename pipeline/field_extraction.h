// Field extraction: each field of a page is the text between the first occurrence of its start
// marker and the first occurrence of its end marker after that, searched exactly or without
// regard to letter case as the site's rule says. Values are raw page text, never cleaned.
#pragma once

#include <cstdint>
#include <vector>

#include "rules/site_rules.h"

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

FieldTable ExtractFields(TextView page, const SiteRule& rule);
