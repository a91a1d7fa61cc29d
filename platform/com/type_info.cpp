#include <algorithm>

#include "platform/com/dispatch_table.h"
#include "platform/com/oleauto.h"

namespace {

const DispatchMember* FindByDispid(const DispatchInterface& description, MEMBERID member)
{
    const auto found = std::find_if(description.members.begin(), description.members.end(),
                                    [&](const DispatchMember& m) { return m.dispid == member; });
    return found == description.members.end() ? nullptr : &*found;
}

BSTR NewBstr(const Text& text)
{
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace

DispatchTypeInfo::DispatchTypeInfo(TypeLibrary& library, UINT index, DispatchInterface description)
    : library_(library), index_(index), description_(std::move(description))
{
}

HRESULT DispatchTypeInfo::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (!(iid == IID_IUnknown || iid == IID_ITypeInfo)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<ITypeInfo*>(this);
    return S_OK;
}

ULONG DispatchTypeInfo::AddRef()
{
    return library_.AddRef();
}

ULONG DispatchTypeInfo::Release()
{
    return library_.Release();
}

HRESULT DispatchTypeInfo::GetTypeAttr(TYPEATTR** attributes)
{
    if (attributes == nullptr) return E_INVALIDARG;
    auto* made = new TYPEATTR{};
    made->guid = description_.iid;
    made->memidConstructor = MEMBERID_NIL;
    made->memidDestructor = MEMBERID_NIL;
    made->typekind = TKIND_DISPATCH;
    made->cFuncs = static_cast<WORD>(description_.members.size());
    made->cbSizeVft = static_cast<WORD>(7 * sizeof(void*));  // the IDispatch table
    made->cbAlignment = alignof(void*);
    *attributes = made;
    return S_OK;
}

void DispatchTypeInfo::ReleaseTypeAttr(TYPEATTR* attributes)
{
    delete attributes;
}

HRESULT DispatchTypeInfo::GetNames(MEMBERID member, BSTR* names, UINT maxNames, UINT* nameCount)
{
    if (names == nullptr || nameCount == nullptr) return E_INVALIDARG;
    *nameCount = 0;
    const DispatchMember* found = FindByDispid(description_, member);
    if (found == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    std::vector<const Text*> all{&found->name};
    const bool isPut = found->kind == INVOKE_PROPERTYPUT || found->kind == INVOKE_PROPERTYPUTREF;
    const std::size_t named =
        isPut && !found->parameters.empty() ? found->parameters.size() - 1 : found->parameters.size();
    for (std::size_t i = 0; i < named; ++i) all.push_back(&found->parameters[i].name);
    const UINT count = std::min<UINT>(maxNames, static_cast<UINT>(all.size()));
    for (UINT i = 0; i < count; ++i) names[i] = NewBstr(*all[i]);
    *nameCount = count;
    return S_OK;
}

HRESULT DispatchTypeInfo::GetIDsOfNames(LPOLESTR* names, UINT nameCount, MEMBERID* members)
{
    return DispatchIdsOfNames(description_, names, nameCount, members);
}

HRESULT DispatchTypeInfo::Invoke(void* instance, MEMBERID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO* exception, UINT* argumentError)
{
    if (instance == nullptr) return E_INVALIDARG;
    return static_cast<IDispatch*>(instance)->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, params, result,
                                                     exception, argumentError);
}

HRESULT DispatchTypeInfo::GetDocumentation(MEMBERID member, BSTR* name, BSTR* docString, DWORD* helpContext,
                                           BSTR* helpFile)
{
    const Text* found = &description_.name;
    if (member != MEMBERID_NIL) {
        const DispatchMember* described = FindByDispid(description_, member);
        if (described == nullptr) return TYPE_E_ELEMENTNOTFOUND;
        found = &described->name;
    }
    if (name != nullptr) *name = NewBstr(*found);
    if (docString != nullptr) *docString = nullptr;
    if (helpContext != nullptr) *helpContext = 0;
    if (helpFile != nullptr) *helpFile = nullptr;
    return S_OK;
}

HRESULT DispatchTypeInfo::GetContainingTypeLib(ITypeLib** typeLib, UINT* index)
{
    if (typeLib == nullptr) return E_INVALIDARG;
    library_.AddRef();
    *typeLib = &library_;
    if (index != nullptr) *index = index_;
    return S_OK;
}

// What type information of a dispatch interface made from a member table cannot describe.
HRESULT DispatchTypeInfo::GetTypeComp(ITypeComp**)
{
    return E_NOTIMPL;
}
HRESULT DispatchTypeInfo::GetFuncDesc(UINT, FUNCDESC**)
{
    return E_NOTIMPL;
}
HRESULT DispatchTypeInfo::GetVarDesc(UINT, VARDESC**)
{
    return E_NOTIMPL;
}
HRESULT DispatchTypeInfo::GetRefTypeOfImplType(UINT, DWORD*)
{
    return E_NOTIMPL;
}
HRESULT DispatchTypeInfo::GetImplTypeFlags(UINT, INT*)
{
    return E_NOTIMPL;
}
HRESULT DispatchTypeInfo::GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*)
{
    return E_NOTIMPL;
}
HRESULT DispatchTypeInfo::GetRefTypeInfo(DWORD, ITypeInfo**)
{
    return E_NOTIMPL;
}
HRESULT DispatchTypeInfo::AddressOfMember(MEMBERID, INVOKEKIND, void**)
{
    return E_NOTIMPL;
}
HRESULT DispatchTypeInfo::CreateInstance(IUnknown*, REFIID, void**)
{
    return E_NOTIMPL;
}
HRESULT DispatchTypeInfo::GetMops(MEMBERID, BSTR*)
{
    return E_NOTIMPL;
}
void DispatchTypeInfo::ReleaseFuncDesc(FUNCDESC*) {}
void DispatchTypeInfo::ReleaseVarDesc(VARDESC*) {}
