#include <algorithm>

#include "platform/com/dispatch_table.h"

namespace {

bool SameNameIgnoringCase(TextView declared, LPCOLESTR name)
{
    if (name == nullptr) return false;
    std::size_t i = 0;
    for (; i < declared.size(); ++i) {
        if (name[i] == 0 || LowerUnit(name[i]) != LowerUnit(declared[i])) return false;
    }
    return name[i] == 0;
}

}  // namespace

HRESULT DispatchIdsOfNames(const DispatchInterface& description, LPOLESTR* names, UINT nameCount, DISPID* dispids)
{
    if (nameCount == 0) return S_OK;
    if (names == nullptr || dispids == nullptr) return E_INVALIDARG;
    std::fill(dispids, dispids + nameCount, DISPID_UNKNOWN);
    const auto member = std::find_if(description.members.begin(), description.members.end(),
                                     [&](const DispatchMember& m) { return SameNameIgnoringCase(m.name, names[0]); });
    if (member == description.members.end()) return DISP_E_UNKNOWNNAME;
    dispids[0] = member->dispid;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < nameCount; ++i) {
        const auto& parameters = member->parameters;
        const auto parameter = std::find_if(parameters.begin(), parameters.end(), [&](const DispatchParameter& p) {
            return SameNameIgnoringCase(p.name, names[i]);
        });
        if (parameter == parameters.end()) {
            hr = DISP_E_UNKNOWNNAME;
        } else {
            dispids[i] = static_cast<DISPID>(parameter - parameters.begin());
        }
    }
    return hr;
}
