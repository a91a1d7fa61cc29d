#include "pipeline/column_sources.h"

#include <gtest/gtest.h>

namespace {

TEST(ColumnSources, ClassifiesEveryItem)
{
    const auto sources = ColumnSourcesOf(u"0,1,3,'计量室',x, 0,'',7a,-2,$A, 5");
    struct Expected {
        ColumnSourceKind kind;
        TextView constant;
        std::int64_t field;
    } expected[] = {
        {ColumnSourceKind::Sequence, u"", 0}, {ColumnSourceKind::Field, u"", 1},
        {ColumnSourceKind::Field, u"", 3},    {ColumnSourceKind::Constant, u"计量室", 0},
        {ColumnSourceKind::Field, u"", 0},  // not a number: field 0, always empty
        {ColumnSourceKind::Field, u"", 0},  // " 0" is not the sequence number
        {ColumnSourceKind::Constant, u"", 0}, {ColumnSourceKind::Field, u"", 7},
        {ColumnSourceKind::Field, u"", -2},   {ColumnSourceKind::Field, u"", 10},
        {ColumnSourceKind::Field, u"", 5},
    };
    ASSERT_EQ(sources.size(), std::size(expected));
    for (std::size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(sources[i].kind, expected[i].kind) << i;
        EXPECT_EQ(sources[i].constant, expected[i].constant) << i;
        EXPECT_EQ(sources[i].field, expected[i].field) << i;
    }
}

TEST(ColumnSources, EmptyWriteorderHasOneEmptyItem)
{
    const auto sources = ColumnSourcesOf(u"");
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].kind, ColumnSourceKind::Field);
    EXPECT_EQ(sources[0].field, 0);
}

TEST(ColumnSources, QuotesAnywhereMakeAConstant)
{
    EXPECT_EQ(ColumnSourceOf(u"it's").constant, u"its");
    EXPECT_EQ(ColumnSourceOf(u"'a'b'").constant, u"ab");
}

}  // namespace
