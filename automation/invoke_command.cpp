/*
 * Carries out a parsed command by walking its members from the object's dispatch interface: each
 * member before the last yields the object the next is looked up on, and the last is invoked with
 * the caller's flags and result. The walk holds one reference, on the current object. Failures
 * return as codes, but a server exception or a missing intermediate object is recorded at once,
 * while its details are at hand.
 */
#include "automation/automation_object.h"
#include "automation/error_state.h"
#include "platform/com/oleauto.h"

namespace {

// The interface an intermediate member returned, taking over its reference. A value that is not
// an object is never used as one: it is cleared and counts as no object.
IDispatch* TakeObject(VARIANT& intermediate)
{
    if (intermediate.vt == VT_DISPATCH) return intermediate.pdispVal;
    VariantClear(&intermediate);
    return nullptr;
}

}  // namespace

HRESULT InvokeMember(AutomationObject*, WORD flags, VARIANT* result, IDispatch* current, std::int32_t component,
                     CommandStatement* statement)
{
    DISPID member = DISPID_UNKNOWN;
    LPOLESTR name = statement->memberName[component];
    HRESULT hr = current->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &member);
    if (FAILED(hr)) return hr;

    DISPID propertyPut = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    params.cArgs = static_cast<UINT>(statement->argumentCount[component]);
    params.rgvarg = ArgumentsOf(statement, component);
    // IDispatch takes the new value of a property put as an argument named DISPID_PROPERTYPUT.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.cNamedArgs = 1;
        params.rgdispidNamedArgs = &propertyPut;
    }
    EXCEPINFO exception{};
    UINT argumentError = 0;
    hr = current->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception, &argumentError);
    if (hr == DISP_E_EXCEPTION) RecordDispatchException(exception);
    return hr;
}

HRESULT InvokeCommand(AutomationObject* object, WORD flags, VARTYPE resultType, VARIANT* result, TextView command,
                      CommandStatement* statement)
{
    CommandStatement* parsed = nullptr;
    if (statement == nullptr) {
        const HRESULT hr = ParseCommand(command, &parsed);
        if (FAILED(hr)) return hr;
        statement = parsed;
    }

    VARIANT intermediate;
    VariantInit(&intermediate);
    IDispatch* current = object->dispatch;
    // Each step releases current, so the walk needs its own reference to the object's pointer.
    current->AddRef();
    HRESULT hr = S_OK;
    std::int32_t component = 1;
    // Components count from 1: with componentCount 3 this invokes 1 and 2, leaving 3 for the call
    // below. After a break, component still names the member that stopped the walk.
    for (; component < statement->componentCount; ++component) {
        hr = InvokeMember(object, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &intermediate, current, component, statement);
        current->Release();
        current = TakeObject(intermediate);  // the server's reference now belongs to the walk
        if (FAILED(hr) || current == nullptr) break;
        VariantInit(&intermediate);
    }

    if (SUCCEEDED(hr)) {
        if (current != nullptr) {
            hr = InvokeMember(object, flags, result, current, statement->componentCount, statement);
        } else {
            SetAutomationError(
                S_FALSE, false,
                u"The '" + Text(statement->memberName[component]) + u"' property returned a NULL object!");
            // Being negative, this skips the conversion below; RecordInvocationResult then keeps
            // the message just recorded.
            hr = ERROR_ALREADY_SET;
        }
    }
    if (current != nullptr) current->Release();

    // A resultType of 0 keeps the server's type; a failed conversion becomes the command's result.
    if (SUCCEEDED(hr) && result != nullptr && resultType != 0 && result->vt != resultType)
        hr = VariantChangeType(result, result, VARIANT_LOCALBOOL, resultType);
    // Stays null when the caller supplied the statement, so that one is not freed here.
    FreeCommandStatement(parsed);
    return hr;
}
