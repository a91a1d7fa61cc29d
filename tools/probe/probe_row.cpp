#include "tools/probe/probe.h"

std::vector<ProbeColumn> ProbeRow(TextView writeorder, const FieldTable& fields)
{
    std::vector<ProbeColumn> row;
    std::size_t column = 0;
    for (const ColumnSource& source : ColumnSourcesOf(writeorder)) {
        ProbeColumn entry{++column, source, false, Text()};
        if (source.kind == ColumnSourceKind::Constant) entry.text = source.constant;
        if (source.kind == ColumnSourceKind::Field) {
            entry.untouched = source.field > static_cast<std::int64_t>(fields.FieldCount());
            entry.text = Text(fields.ValueOf(source.field));
        }
        row.push_back(std::move(entry));
    }
    return row;
}
