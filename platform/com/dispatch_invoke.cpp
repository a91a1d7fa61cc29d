#include <algorithm>
#include <deque>
#include <initializer_list>

#include "platform/com/dispatch_table.h"
#include "platform/com/oleauto.h"

namespace {

BSTR NewBstrOrNull(const Text& text)
{
    return text.empty() ? nullptr : SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Exceptions waiting for their deferred fill-in, by the EXCEPINFO they were reported in. Callers
// that never call the fill-in must not make this grow: only the latest few are kept.
struct PendingException {
    EXCEPINFO* target;
    Text description;
    Text source;
    SCODE code;
};
constexpr std::size_t MAX_PENDING_EXCEPTIONS = 8;
thread_local std::deque<PendingException> pendingExceptions;

void FillTexts(EXCEPINFO& target, const Text& description, const Text& source, SCODE code)
{
    target.scode = code;
    target.bstrSource = NewBstrOrNull(source);
    target.bstrDescription = NewBstrOrNull(description);
}

HRESULT FillDeferredException(EXCEPINFO* target)
{
    const auto pending = std::find_if(pendingExceptions.begin(), pendingExceptions.end(),
                                      [&](const PendingException& p) { return p.target == target; });
    if (pending == pendingExceptions.end()) return E_UNEXPECTED;
    FillTexts(*target, pending->description, pending->source, pending->code);
    pendingExceptions.erase(pending);
    return S_OK;
}

bool IsOmissionMarker(const VARIANT& value)
{
    return value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND;
}

// The value (a reference read through) in `type`; `target` is VT_EMPTY on entry.
HRESULT CoerceValue(const VARIANT& source, VARTYPE type, VARIANT& target)
{
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = VariantCopyInd(&value, &source);
    if (FAILED(hr)) return hr;
    if (type == VT_VARIANT || value.vt == type) {
        target = value;
        return S_OK;
    }
    hr = VariantChangeType(&target, &value, 0, type);
    VariantClear(&value);
    return hr;
}

// A reference of the declared type is passed on as it is; anything else is coerced into
// `temporary` and passed as a reference to it.
HRESULT BindReference(const VARIANT& source, VARTYPE type, VARIANT& temporary, VARIANT& target)
{
    if (source.vt == (VT_BYREF | type) || (type == VT_VARIANT && (source.vt & VT_BYREF))) {
        target = source;
        return S_OK;
    }
    const HRESULT hr = CoerceValue(source, type, temporary);
    if (FAILED(hr)) return hr;
    target.vt = VT_BYREF | type;
    if (type == VT_VARIANT) {
        target.pvarVal = &temporary;
    } else {
        target.byref = &temporary.llVal;  // every member of the union starts there
    }
    return S_OK;
}

const DispatchMember* FindMember(const DispatchInterface& description, DISPID dispid, WORD flags)
{
    for (INVOKEKIND kind : {INVOKE_FUNC, INVOKE_PROPERTYGET, INVOKE_PROPERTYPUT, INVOKE_PROPERTYPUTREF}) {
        if (!(flags & kind)) continue;
        for (const auto& member : description.members) {
            if (member.dispid == dispid && member.kind == kind) return &member;
        }
    }
    return nullptr;
}

}  // namespace

class MemberBinder {
public:
    static HRESULT Invoke(const DispatchMember& member, DispatchObject& object, const DISPPARAMS& params,
                          VARIANT* result, EXCEPINFO* exception, UINT* argumentError);

private:
    static void ReportException(const MemberCall::Exception& raised, EXCEPINFO* exception);
};

HRESULT MemberBinder::Invoke(const DispatchMember& member, DispatchObject& object, const DISPPARAMS& params,
                             VARIANT* result, EXCEPINFO* exception, UINT* argumentError)
{
    const auto& declared = member.parameters;
    const bool isPut = member.kind == INVOKE_PROPERTYPUT || member.kind == INVOKE_PROPERTYPUTREF;
    if (isPut && declared.empty()) return DISP_E_BADPARAMCOUNT;
    const std::size_t indexCount = isPut ? declared.size() - 1 : declared.size();
    auto failAt = [&](HRESULT hr, UINT position) {
        if (argumentError != nullptr) *argumentError = position;
        return hr;
    };

    // A caller's result is not touched by a put, which has none, nor by a call that fails here.
    VARIANT scratch;
    VariantInit(&scratch);
    VARIANT* target = result != nullptr && !isPut ? result : &scratch;
    MemberCall call(declared.size(), target);
    const std::span<MemberCall::Slot> slots = call.slots_;

    // Which rgvarg entry feeds each declared parameter: named ones first, then the positional
    // ones, which stand last-first behind them.
    UINT namedIndexArguments = 0;
    for (UINT i = 0; i < params.cNamedArgs; ++i) {
        const DISPID name = params.rgdispidNamedArgs[i];
        std::size_t slot;
        if (isPut && name == DISPID_PROPERTYPUT) {
            slot = declared.size() - 1;
        } else if (name >= 0 && static_cast<std::size_t>(name) < indexCount) {
            slot = static_cast<std::size_t>(name);
            ++namedIndexArguments;
        } else {
            return failAt(DISP_E_PARAMNOTFOUND, i);
        }
        if (slots[slot].source != nullptr) return failAt(DISP_E_PARAMNOTFOUND, i);
        slots[slot].source = &params.rgvarg[i];
        slots[slot].position = i;
    }
    if (isPut && slots.back().source == nullptr)
        return params.cArgs == 0 ? DISP_E_BADPARAMCOUNT : DISP_E_PARAMNOTOPTIONAL;
    const UINT positionalCount = params.cArgs - params.cNamedArgs;
    if (positionalCount > indexCount) return DISP_E_BADPARAMCOUNT;
    for (UINT k = 0; k < positionalCount; ++k) {
        const UINT position = params.cArgs - 1 - k;
        if (slots[k].source != nullptr) return failAt(DISP_E_PARAMNOTFOUND, position);
        slots[k].source = &params.rgvarg[position];
        slots[k].position = position;
    }

    VariantInit(target);
    for (std::size_t slot = 0; slot < declared.size(); ++slot) {
        const DispatchParameter& parameter = declared[slot];
        const VARIANT* source = slots[slot].source;
        VARIANT& argument = slots[slot].argument;
        if (source == nullptr || IsOmissionMarker(*source)) {
            if (!parameter.optional) {
                if (source != nullptr) return failAt(DISP_E_PARAMNOTFOUND, slots[slot].position);
                return namedIndexArguments == 0 ? DISP_E_BADPARAMCOUNT : DISP_E_PARAMNOTOPTIONAL;
            }
            argument.vt = VT_ERROR;
            argument.scode = DISP_E_PARAMNOTFOUND;
            continue;
        }
        const HRESULT hr = parameter.byReference ? BindReference(*source, parameter.type, slots[slot].referenced, argument)
                                                 : CoerceValue(*source, parameter.type, argument);
        if (FAILED(hr)) {
            return failAt(hr == DISP_E_OVERFLOW || hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH, slots[slot].position);
        }
    }

    const HRESULT hr = member.function(object, call);
    if (FAILED(hr) || target == &scratch) VariantClear(target);
    if (hr == DISP_E_EXCEPTION) ReportException(call.exception_.value_or(MemberCall::Exception{}), exception);
    return hr;
}

void MemberBinder::ReportException(const MemberCall::Exception& raised, EXCEPINFO* exception)
{
    if (exception == nullptr) return;
    *exception = EXCEPINFO{};
    if (raised.fill == ExceptionFill::Immediate) {
        FillTexts(*exception, raised.description, raised.source, raised.code);
        return;
    }
    std::erase_if(pendingExceptions, [&](const PendingException& p) { return p.target == exception; });
    if (pendingExceptions.size() == MAX_PENDING_EXCEPTIONS) pendingExceptions.pop_front();
    pendingExceptions.push_back({exception, raised.description, raised.source, raised.code});
    exception->pfnDeferredFillIn = &FillDeferredException;
}

HRESULT InvokeDispatchMember(const DispatchInterface& description, DispatchObject& object, DISPID member, WORD flags,
                             DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argumentError)
{
    const DispatchMember* found = FindMember(description, member, flags);
    if (found == nullptr || !found->function) return DISP_E_MEMBERNOTFOUND;
    const DISPPARAMS none{nullptr, nullptr, 0, 0};
    const DISPPARAMS& arguments = params != nullptr ? *params : none;
    if (arguments.cNamedArgs > arguments.cArgs || (arguments.cArgs > 0 && arguments.rgvarg == nullptr) ||
        (arguments.cNamedArgs > 0 && arguments.rgdispidNamedArgs == nullptr))
        return E_INVALIDARG;
    return MemberBinder::Invoke(*found, object, arguments, result, exception, argumentError);
}
