#include "platform/com/dispatch_table.h"

HRESULT DispatchObject::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == typeInfo_.Description().iid) {
        *object = static_cast<IDispatch*>(this);
    } else if (IUnknown* further = FindInterface(iid)) {
        *object = further;
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG DispatchObject::AddRef()
{
    return ++references_;
}

ULONG DispatchObject::Release()
{
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT DispatchObject::GetTypeInfoCount(UINT* count)
{
    if (count == nullptr) return E_INVALIDARG;
    *count = 1;
    return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(UINT index, LCID, ITypeInfo** typeInfo)
{
    if (typeInfo == nullptr) return E_POINTER;
    *typeInfo = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    typeInfo_.AddRef();
    *typeInfo = &typeInfo_;
    return S_OK;
}

HRESULT DispatchObject::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID, DISPID* dispids)
{
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    return DispatchIdsOfNames(typeInfo_.Description(), names, nameCount, dispids);
}

HRESULT DispatchObject::Invoke(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* exception, UINT* argumentError)
{
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    // The object stays alive while its member runs, even if the member lets go of the last
    // outside reference.
    AddRef();
    const HRESULT hr =
        InvokeDispatchMember(typeInfo_.Description(), *this, member, flags, params, result, exception, argumentError);
    Release();
    return hr;
}

IUnknown* DispatchObject::FindInterface(REFIID)
{
    return nullptr;
}
