#include "pipeline/column_sources.h"

ColumnSource ColumnSourceOf(TextView item)
{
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
