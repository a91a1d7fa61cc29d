/*
 * Reads the items of a `writeorder` into typed sources and joins them with a page's fields into a
 * column plan; WritesNothing and PlanColumns both go through ColumnSourcesOf, so they judge an
 * item alike.
 */
#include "pipeline/column_sources.h"

ColumnSource ColumnSourceOf(TextView item)
{
    // The quote test comes first, so "'0'" is the constant "0" and not the sequence number.
    if (item.find(u'\'') != TextView::npos) return {ColumnSourceKind::Constant, ReplaceAll(item, u"'", u""), 0};
    if (item == u"0") return {ColumnSourceKind::Sequence, {}, 0};
    return {ColumnSourceKind::Field, {}, TextToInteger(item)};
}

std::vector<ColumnSource> ColumnSourcesOf(TextView writeorder)
{
    const std::size_t count = TextPartCount(writeorder, u",");
    std::vector<ColumnSource> sources;
    sources.reserve(count);
    for (std::size_t item = 1; item <= count; ++item)
        sources.push_back(ColumnSourceOf(TextPart(writeorder, u",", item)));
    return sources;
}

bool WritesNothing(TextView writeorder)
{
    for (const ColumnSource& source : ColumnSourcesOf(writeorder))
        if (source.kind != ColumnSourceKind::Field || source.field >= 1) return false;
    return true;
}

std::vector<PlannedColumn> PlanColumns(TextView writeorder, const FieldTable& fields)
{
    std::vector<PlannedColumn> plan;
    std::size_t column = 0;
    for (const ColumnSource& source : ColumnSourcesOf(writeorder)) {
        PlannedColumn entry{++column, source, false, Text()};
        if (source.kind == ColumnSourceKind::Constant) entry.text = source.constant;
        if (source.kind == ColumnSourceKind::Field) {
            // With 3 fields, item "4" leaves its cell alone, while item "3" counts as written even
            // when its value is empty.
            entry.untouched = source.field > static_cast<std::int64_t>(fields.FieldCount());
            entry.text = Text(fields.ValueOf(source.field));
        }
        plan.push_back(std::move(entry));
    }
    return plan;
}
