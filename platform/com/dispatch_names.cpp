#include <algorithm>

#include "platform/com/dispatch_table.h"

namespace {

// `name` is the one a caller asked for; null matches nothing.
bool NameMatches(TextView declared, LPCOLESTR name)
{
    return name != nullptr && SameTextIgnoringCase(declared, name);
}

}  // namespace

HRESULT DispatchIdsOfNames(const DispatchInterface& description, LPOLESTR* names, UINT nameCount, DISPID* dispids)
{
    if (nameCount == 0) return S_OK;
    if (names == nullptr || dispids == nullptr) return E_INVALIDARG;
    std::fill(dispids, dispids + nameCount, DISPID_UNKNOWN);
    const auto member = std::find_if(description.members.begin(), description.members.end(),
                                     [&](const DispatchMember& m) { return NameMatches(m.name, names[0]); });
    if (member == description.members.end()) return DISP_E_UNKNOWNNAME;
    dispids[0] = member->dispid;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < nameCount; ++i) {
        const auto& parameters = member->parameters;
        const auto parameter = std::find_if(parameters.begin(), parameters.end(),
                                            [&](const DispatchParameter& p) { return NameMatches(p.name, names[i]); });
        if (parameter == parameters.end()) {
            hr = DISP_E_UNKNOWNNAME;
        } else {
            dispids[i] = static_cast<DISPID>(parameter - parameters.begin());
        }
    }
    return hr;
}
