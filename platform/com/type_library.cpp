#include <cstdlib>

#include "platform/com/dispatch_table.h"
#include "platform/com/oleauto.h"

TypeLibrary::TypeLibrary(Text name, const GUID& libraryId, std::vector<DispatchInterface> interfaces)
    : name_(std::move(name)), libraryId_(libraryId)
{
    for (auto& description : interfaces) {
        const auto index = static_cast<UINT>(typeInfos_.size());
        typeInfos_.push_back(std::make_unique<DispatchTypeInfo>(*this, index, std::move(description)));
    }
}

DispatchTypeInfo& TypeLibrary::TypeInfoOf(REFIID iid)
{
    for (auto& typeInfo : typeInfos_) {
        if (typeInfo->Description().iid == iid) return *typeInfo;
    }
    std::abort();  // a server naming an interface it never declared is a fault of its own code
}

HRESULT TypeLibrary::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (!(iid == IID_IUnknown || iid == IID_ITypeLib)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<ITypeLib*>(this);
    return S_OK;
}

ULONG TypeLibrary::AddRef()
{
    return ++references_;
}

ULONG TypeLibrary::Release()
{
    return --references_;
}

UINT TypeLibrary::GetTypeInfoCount()
{
    return static_cast<UINT>(typeInfos_.size());
}

HRESULT TypeLibrary::GetTypeInfo(UINT index, ITypeInfo** typeInfo)
{
    if (typeInfo == nullptr) return E_INVALIDARG;
    *typeInfo = nullptr;
    if (index >= typeInfos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    AddRef();
    *typeInfo = typeInfos_[index].get();
    return S_OK;
}

HRESULT TypeLibrary::GetTypeInfoType(UINT index, TYPEKIND* kind)
{
    if (kind == nullptr) return E_INVALIDARG;
    if (index >= typeInfos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *kind = TKIND_DISPATCH;
    return S_OK;
}

HRESULT TypeLibrary::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** typeInfo)
{
    if (typeInfo == nullptr) return E_INVALIDARG;
    *typeInfo = nullptr;
    for (auto& candidate : typeInfos_) {
        if (candidate->Description().iid == guid) {
            AddRef();
            *typeInfo = candidate.get();
            return S_OK;
        }
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeLibrary::GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile)
{
    if (index < -1 || index >= static_cast<INT>(typeInfos_.size())) return TYPE_E_ELEMENTNOTFOUND;
    const Text& found = index == -1 ? name_ : typeInfos_[static_cast<std::size_t>(index)]->Description().name;
    if (name != nullptr) *name = SysAllocStringLen(found.data(), static_cast<UINT>(found.size()));
    if (docString != nullptr) *docString = nullptr;
    if (helpContext != nullptr) *helpContext = 0;
    if (helpFile != nullptr) *helpFile = nullptr;
    return S_OK;
}

// A library made from member tables has no attributes, binding tables or name index to give.
HRESULT TypeLibrary::GetLibAttr(TLIBATTR**)
{
    return E_NOTIMPL;
}
HRESULT TypeLibrary::GetTypeComp(ITypeComp**)
{
    return E_NOTIMPL;
}
HRESULT TypeLibrary::IsName(LPOLESTR, ULONG, BOOL*)
{
    return E_NOTIMPL;
}
HRESULT TypeLibrary::FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*)
{
    return E_NOTIMPL;
}
void TypeLibrary::ReleaseTLibAttr(TLIBATTR*) {}
