#include "platform/com/dispatch_table.h"
#include "platform/com/oleauto.h"

MemberCall::MemberCall(std::size_t parameterCount, VARIANT* result)
    : arguments_(parameterCount), referenced_(parameterCount), result_(result)
{
}

MemberCall::~MemberCall()
{
    // A reference belongs to the caller; only the values this call made are released.
    for (auto& argument : arguments_) {
        if (!(argument.vt & VT_BYREF)) VariantClear(&argument);
    }
    for (auto& value : referenced_) VariantClear(&value);
}

bool MemberCall::IsOmitted(std::size_t index) const
{
    const VARIANT& argument = arguments_[index];
    return argument.vt == VT_ERROR && argument.scode == DISP_E_PARAMNOTFOUND;
}

HRESULT MemberCall::Raise(TextView description, TextView source, ExceptionFill fill, SCODE code)
{
    exception_ = Exception{Text(description), Text(source), fill, code};
    return DISP_E_EXCEPTION;
}
