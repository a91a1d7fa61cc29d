// Automation servers declare the members of each class once, in a table, and get from it
// GetIDsOfNames (names compared without regard to case), Invoke with the documented argument checks
// and exceptions, and the type information of the class and of its outgoing (event) interfaces.
//
// A member's implementation receives its arguments already checked and coerced to the declared
// types, and a result VARIANT to fill:
//
//   DispatchMembers<Counter>()
//       .Method(u"Add", 1, {Param(u"amount", VT_I4)}, VT_I4, &Counter::Add)
//       .Get(u"Value", 2, {}, VT_I4, &Counter::GetValue)
//       .Put(u"Value", 2, {Param(u"value", VT_I4)}, &Counter::PutValue)
//       .Interface(u"ICounter", IID_ICounter)
//
// where `HRESULT Counter::Add(MemberCall& call)` reads call.Argument(0).lVal and fills
// call.Result(). The interfaces of a server live in its TypeLibrary; a server object derives from
// DispatchObject and names its interface's type information.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/com/interfaces.h"
#include "platform/text/text.h"

constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

struct DispatchParameter {
    Text name;
    VARTYPE type;  // VT_VARIANT takes a value of any type
    bool optional = false;
    bool byReference = false;
};

inline DispatchParameter Param(Text name, VARTYPE type)
{
    return {std::move(name), type};
}
inline DispatchParameter OptionalParam(Text name, VARTYPE type)
{
    return {std::move(name), type, true};
}
inline DispatchParameter RefParam(Text name, VARTYPE type)
{
    return {std::move(name), type, false, true};
}

enum class ExceptionFill { Immediate, Deferred };

class MemberBinder;

// One call of a member as its implementation sees it.
class MemberCall {
public:
    MemberCall(const MemberCall&) = delete;
    MemberCall& operator=(const MemberCall&) = delete;
    ~MemberCall();

    // The argument of declared parameter `index` (0 = the first): of the declared type (any type
    // for VT_VARIANT); an omitted optional one is VT_ERROR holding DISP_E_PARAMNOTFOUND. For a
    // by-reference parameter it is VT_BYREF | type pointing at the caller's variable (a value the
    // caller passed by value lands in a temporary), so the member can write through it.
    const VARIANT& Argument(std::size_t index) const { return slots_[index].argument; }
    bool IsOmitted(std::size_t index) const;
    // VT_EMPTY on entry; dropped when the caller wants no result.
    VARIANT& Result() { return *result_; }
    // Makes the call fail with an exception that carries a description (and a source); return
    // what it returns. The caller's EXCEPINFO is filled at once or through its deferred fill-in.
    HRESULT Raise(TextView description, TextView source = {}, ExceptionFill fill = ExceptionFill::Immediate,
                  SCODE code = E_FAIL);

private:
    friend class MemberBinder;
    struct Exception {
        Text description;
        Text source;
        ExceptionFill fill = ExceptionFill::Immediate;
        SCODE code = E_FAIL;
    };
    MemberCall(std::size_t parameterCount, VARIANT* result);

    // A declared parameter: the rgvarg entry that feeds it and that entry's position, its argument,
    // and the temporary behind the argument when it is by reference.
    struct Slot {
        const VARIANT* source;
        UINT position;
        VARIANT argument;
        VARIANT referenced;
    };
    // Most members take a few parameters: their slots are part of the call, not allocated.
    static constexpr std::size_t INLINE_SLOTS = 4;
    std::array<Slot, INLINE_SLOTS> inlineSlots_{};
    std::vector<Slot> moreSlots_;
    std::span<Slot> slots_;
    VARIANT* result_;
    std::optional<Exception> exception_;
};

class DispatchObject;
using MemberFunction = std::function<HRESULT(DispatchObject& object, MemberCall& call)>;

// For a property put or putref the assigned value is the last parameter; a get and a put of one
// property share the DISPID. Events have no function.
struct DispatchMember {
    Text name;
    DISPID dispid;
    INVOKEKIND kind;
    std::vector<DispatchParameter> parameters;
    VARTYPE resultType;  // VT_VOID for none
    MemberFunction function;
};

struct DispatchInterface {
    Text name;
    IID iid;
    std::vector<DispatchMember> members;
};

inline DispatchMember Event(Text name, DISPID dispid, std::vector<DispatchParameter> parameters)
{
    return {std::move(name), dispid, INVOKE_FUNC, std::move(parameters), VT_VOID, {}};
}

// Builds the member table of server class `Object`; a function is a member function of Object or
// any callable taking (Object&, MemberCall&) and returning HRESULT.
template <class Object>
class DispatchMembers {
public:
    template <class Function>
    DispatchMembers& Method(Text name, DISPID dispid, std::vector<DispatchParameter> parameters, VARTYPE resultType,
                            Function function)
    {
        return Add(std::move(name), dispid, INVOKE_FUNC, std::move(parameters), resultType, std::move(function));
    }
    template <class Function>
    DispatchMembers& Get(Text name, DISPID dispid, std::vector<DispatchParameter> parameters, VARTYPE resultType,
                         Function function)
    {
        return Add(std::move(name), dispid, INVOKE_PROPERTYGET, std::move(parameters), resultType, std::move(function));
    }
    template <class Function>
    DispatchMembers& Put(Text name, DISPID dispid, std::vector<DispatchParameter> parameters, Function function)
    {
        return Add(std::move(name), dispid, INVOKE_PROPERTYPUT, std::move(parameters), VT_VOID, std::move(function));
    }
    template <class Function>
    DispatchMembers& PutRef(Text name, DISPID dispid, std::vector<DispatchParameter> parameters, Function function)
    {
        return Add(std::move(name), dispid, INVOKE_PROPERTYPUTREF, std::move(parameters), VT_VOID, std::move(function));
    }
    DispatchInterface Interface(Text name, const IID& iid) { return {std::move(name), iid, std::move(members_)}; }

private:
    template <class Function>
    DispatchMembers& Add(Text name, DISPID dispid, INVOKEKIND kind, std::vector<DispatchParameter> parameters,
                         VARTYPE resultType, Function function)
    {
        members_.push_back({std::move(name), dispid, kind, std::move(parameters), resultType,
                            [function = std::move(function)](DispatchObject& object, MemberCall& call) -> HRESULT {
                                return std::invoke(function, static_cast<Object&>(object), call);
                            }});
        return *this;
    }
    std::vector<DispatchMember> members_;
};

// IDispatch::GetIDsOfNames over a member table: the first name is a member, the others are names
// of its parameters (whose DISPIDs are their positions). DISP_E_UNKNOWNNAME when any name is
// unknown, with DISPID_UNKNOWN for each unknown one.
HRESULT DispatchIdsOfNames(const DispatchInterface& description, LPOLESTR* names, UINT nameCount, DISPID* dispids);

// IDispatch::Invoke over a member table: the member is chosen by DISPID and flags; the arguments
// are bound (last first in rgvarg, named ones by DISPID, the assigned value of a put as
// DISPID_PROPERTYPUT), checked and coerced with VariantChangeType before the function is called.
HRESULT InvokeDispatchMember(const DispatchInterface& description, DispatchObject& object, DISPID member, WORD flags,
                             DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argumentError);

// Type attributes as the platform lays them out; GetTypeAttr fills guid, typekind
// (TKIND_DISPATCH), cFuncs and the IDispatch table size, the rest is zero.
using HREFTYPE = DWORD;
struct ARRAYDESC;
struct TYPEDESC {
    union {
        TYPEDESC* lptdesc;
        ARRAYDESC* lpadesc;
        HREFTYPE hreftype;
    };
    VARTYPE vt;
};
struct IDLDESC {
    std::uintptr_t dwReserved;
    USHORT wIDLFlags;
};
struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
    IDLDESC idldescType;
};

class TypeLibrary;

// The type information of one dispatch interface. Its references are those of its library.
class DispatchTypeInfo final : public ITypeInfo {
public:
    DispatchTypeInfo(TypeLibrary& library, UINT index, DispatchInterface description);
    const DispatchInterface& Description() const { return description_; }

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeAttr(TYPEATTR** attributes) override;
    HRESULT GetTypeComp(ITypeComp** typeComp) override;
    HRESULT GetFuncDesc(UINT index, FUNCDESC** description) override;
    HRESULT GetVarDesc(UINT index, VARDESC** description) override;
    // The member's name, then its parameters' names (without the assigned value of a put).
    HRESULT GetNames(MEMBERID member, BSTR* names, UINT maxNames, UINT* nameCount) override;
    HRESULT GetRefTypeOfImplType(UINT index, DWORD* reference) override;
    HRESULT GetImplTypeFlags(UINT index, INT* flags) override;
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT nameCount, MEMBERID* members) override;
    // `instance` is the IDispatch of an object of this interface; the call goes to its Invoke.
    HRESULT Invoke(void* instance, MEMBERID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override;
    // MEMBERID_NIL names the interface itself.
    HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile) override;
    HRESULT GetDllEntry(MEMBERID member, INVOKEKIND kind, BSTR* dllName, BSTR* name, WORD* ordinal) override;
    HRESULT GetRefTypeInfo(DWORD reference, ITypeInfo** typeInfo) override;
    HRESULT AddressOfMember(MEMBERID member, INVOKEKIND kind, void** address) override;
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT GetMops(MEMBERID member, BSTR* mops) override;
    HRESULT GetContainingTypeLib(ITypeLib** typeLib, UINT* index) override;
    void ReleaseTypeAttr(TYPEATTR* attributes) override;
    void ReleaseFuncDesc(FUNCDESC* description) override;
    void ReleaseVarDesc(VARDESC* description) override;

private:
    TypeLibrary& library_;
    UINT index_;
    DispatchInterface description_;
};

// A server's type library: the interfaces of its classes and its outgoing interfaces. A library
// is declared once (a function-local static) and lives as long as the process, as a registered
// one does; its reference count never ends it.
class TypeLibrary final : public ITypeLib {
public:
    TypeLibrary(Text name, const GUID& libraryId, std::vector<DispatchInterface> interfaces);
    TypeLibrary(const TypeLibrary&) = delete;
    TypeLibrary& operator=(const TypeLibrary&) = delete;

    // `iid` must be one of the library's interfaces.
    DispatchTypeInfo& TypeInfoOf(REFIID iid);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    UINT GetTypeInfoCount() override;
    HRESULT GetTypeInfo(UINT index, ITypeInfo** typeInfo) override;
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override;
    // TYPE_E_ELEMENTNOTFOUND for a GUID the library does not describe.
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** typeInfo) override;
    HRESULT GetLibAttr(TLIBATTR** attributes) override;
    HRESULT GetTypeComp(ITypeComp** typeComp) override;
    // Index -1 names the library itself.
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile) override;
    HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) override;
    HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** typeInfos, MEMBERID* members, USHORT* found) override;
    void ReleaseTLibAttr(TLIBATTR* attributes) override;

private:
    Text name_;
    GUID libraryId_;
    std::vector<std::unique_ptr<DispatchTypeInfo>> typeInfos_;
    std::atomic<ULONG> references_{1};
};

// Base of server objects: an atomic reference count (the object starts with one reference, its
// creator's, and is deleted by its last Release), QueryInterface for IUnknown, IDispatch and its
// dispatch interface, one type information, and GetIDsOfNames / Invoke from its member table.
class DispatchObject : public IDispatch {
public:
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) override;
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID locale, DISPID* dispids) override;
    HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override;

protected:
    explicit DispatchObject(DispatchTypeInfo& typeInfo) : typeInfo_(typeInfo) {}
    virtual ~DispatchObject() = default;
    // A further interface the object implements, or null. A class that implements one derives
    // from it as well, forwards its IUnknown methods to this base, and returns it here.
    virtual IUnknown* FindInterface(REFIID iid);

private:
    DispatchTypeInfo& typeInfo_;
    std::atomic<ULONG> references_{1};
};

// The documented helpers over type information and DISPPARAMS.
HRESULT DispGetIDsOfNames(ITypeInfo* typeInfo, LPOLESTR* names, UINT nameCount, DISPID* dispids);
// Parameter `position` (0 = the first, that is the last in rgvarg; or a named argument whose
// DISPID equals `position`) coerced to `type` into `result`, whose old content is released.
// DISP_E_PARAMNOTFOUND when there is none; on a failed coercion its code, with the argument's
// index in rgvarg in `argumentError`.
HRESULT DispGetParam(DISPPARAMS* params, UINT position, VARTYPE type, VARIANT* result, UINT* argumentError);
