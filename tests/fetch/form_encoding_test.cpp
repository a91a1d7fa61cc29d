#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fetch/http.h"

namespace {

TEST(EncodeFormData, FollowsTheModeForAsciiAndEscapesEverythingElseAsUtf8)
{
    struct Case {
        TextView text;
        TextView mode;
        TextView expected;
    };
    for (const Case& c : std::vector<Case>{
             {u"a b=x&y", FORM_ENCODING_MODE, u"a+b=x&y"},
             {u"\u4E2D", FORM_ENCODING_MODE, u"%E4%B8%AD"},
             {u"\u00E9", FORM_ENCODING_MODE, u"%C3%A9"},
             {u"100%", FORM_ENCODING_MODE, u"100%"},
             {u"*_-.@AZaz09", FORM_ENCODING_MODE, u"*_-.@AZaz09"},
             {u"*_-.@AZaz09", u"133", u"%2A%5F%2D%2E%40%41%5A%61%7A%30%39"},
             {u"a=&", u"121", u"a++"},
             {u"a b%", u"333", u"%61%20%62%25"},
             {u"a b=\u00E9", u"000", u"%C3%A9"},
             {u"a b&c", u"12", u"a+bc"},  // a missing digit drops its characters
             {u"\U0001F600", FORM_ENCODING_MODE, u"%ED%A0%BD%ED%B8%80"},
             {u"", FORM_ENCODING_MODE, u""},
         }) {
        EXPECT_EQ(EncodeFormData(c.text, c.mode), c.expected) << std::string(c.expected.begin(), c.expected.end());
    }
}

}  // namespace
