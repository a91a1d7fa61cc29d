#include <algorithm>

#include "platform/com/dispatch_table.h"

namespace {

// The member or parameter of `declared` that `name` names, ignoring case; null names none. The
// name's length is taken once, not once per declared name.
template <typename Declared>
auto FindNamed(const std::vector<Declared>& declared, LPCOLESTR name)
{
    if (name == nullptr) return declared.end();
    const TextView wanted(name);
    return std::find_if(declared.begin(), declared.end(),
                        [&](const Declared& entry) { return SameTextIgnoringCase(entry.name, wanted); });
}

}  // namespace

HRESULT DispatchIdsOfNames(const DispatchInterface& description, LPOLESTR* names, UINT nameCount, DISPID* dispids)
{
    if (nameCount == 0) return S_OK;
    if (names == nullptr || dispids == nullptr) return E_INVALIDARG;
    std::fill(dispids, dispids + nameCount, DISPID_UNKNOWN);
    const auto member = FindNamed(description.members, names[0]);
    if (member == description.members.end()) return DISP_E_UNKNOWNNAME;
    dispids[0] = member->dispid;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < nameCount; ++i) {
        const auto& parameters = member->parameters;
        const auto parameter = FindNamed(parameters, names[i]);
        if (parameter == parameters.end()) {
            hr = DISP_E_UNKNOWNNAME;
        } else {
            dispids[i] = static_cast<DISPID>(parameter - parameters.begin());
        }
    }
    return hr;
}
