#include "tools/probe/probe.h"

std::optional<Text> FetchPageForProbe(int&, char**, const SiteRuleTable&, TextView)
{
    return std::nullopt;  // built without the desktop toolkit
}
