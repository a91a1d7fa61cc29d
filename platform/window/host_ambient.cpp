// The host object: the site a hosted control asks for the ambient properties of its container.
#include "platform/window/host_ambient.h"

#include "platform/com/dispatch_table.h"
#include "platform/window/window.h"

namespace {

constexpr GUID LIBID_CONTROL_HOST = {0x3F1C7A52, 0x8E0B, 0x4D2A, {0x9B, 0x61, 0x27, 0xC4, 0x0E, 0x5D, 0x81, 0xA3}};

// Declared ahead because the constructor below needs the library, while the library's definition
// needs the complete class for its member pointers.
TypeLibrary& HostLibrary();

class AmbientHost final : public DispatchObject {
public:
    AmbientHost() : DispatchObject(HostLibrary().TypeInfoOf(IID_IAxWinAmbientDispatch)) {}

    HRESULT GetUserMode(MemberCall& call)
    {
        call.Result().vt = VT_BOOL;
        call.Result().boolVal = userMode_;
        return S_OK;
    }
    HRESULT PutUserMode(MemberCall& call)
    {
        // Any non-zero value is stored as VARIANT_TRUE: putting 1 makes a later get answer -1, so
        // a caller comparing with VARIANT_TRUE still matches.
        userMode_ = call.Argument(0).boolVal != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    ~AmbientHost() override = default;

    VARIANT_BOOL userMode_ = VARIANT_TRUE;
};

TypeLibrary& HostLibrary()
{
    // Built once, on the first call, and then shared by every host object, so each constructor
    // after the first only looks up its type information.
    static TypeLibrary library(
        u"ControlHost", LIBID_CONTROL_HOST,
        {
            DispatchMembers<AmbientHost>()
                .Get(u"UserMode", DISPID_AMBIENT_USERMODE, {}, VT_BOOL, &AmbientHost::GetUserMode)
                .Put(u"UserMode", DISPID_AMBIENT_USERMODE, {Param(u"value", VT_BOOL)}, &AmbientHost::PutUserMode)
                .Interface(u"IAxWinAmbientDispatch", IID_IAxWinAmbientDispatch),
        });
    return library;
}

}  // namespace

InterfaceRef<IUnknown> NewAmbientHost()
{
    // InterfaceRef takes over the reference it is given without adding one, so the new object's
    // first reference becomes the caller's.
    return InterfaceRef<IUnknown>(new AmbientHost());
}
