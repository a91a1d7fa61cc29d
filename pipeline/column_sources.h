// Column sources: what each item of a rule's `writeorder` puts into its ledger column. Items are
// separated by ","; item i feeds column i.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipeline/field_extraction.h"

enum class ColumnSourceKind {
    Constant,  // the item holds a "'": the item without its quotes, as text
    Sequence,  // the item is exactly "0": the row's sequence number
    Field,     // anything else: the value of the field the item names as a number
};

struct ColumnSource {
    ColumnSourceKind kind = ColumnSourceKind::Field;
    Text constant;           // for Constant
    std::int64_t field = 0;  // for Field; an item that is not a number names field 0, always empty
};

ColumnSource ColumnSourceOf(TextView item);
std::vector<ColumnSource> ColumnSourcesOf(TextView writeorder);

// Whether no item can put anything into a row: no constant, no sequence number, no field from 1 on.
// The empty rule of a link whose site has none is such a rule; a row written by it stays free.
bool WritesNothing(TextView writeorder);

// What one column of a new ledger row receives from a page's fields.
struct PlannedColumn {
    std::size_t column = 0;  // from 1
    ColumnSource source;
    bool untouched = false;  // a field beyond the last field: the cell keeps its content
    Text text;               // what is written, for a constant or a field
};

// The columns of a new row, one per item of `writeorder`.
std::vector<PlannedColumn> PlanColumns(TextView writeorder, const FieldTable& fields);
