#include "platform/com/dispatch_table.h"
#include "platform/com/oleauto.h"

MemberCall::MemberCall(std::size_t parameterCount, VARIANT* result)
    : moreSlots_(parameterCount > INLINE_SLOTS ? parameterCount : 0),
      slots_(parameterCount > INLINE_SLOTS ? std::span<Slot>(moreSlots_) : std::span(inlineSlots_).first(parameterCount)),
      result_(result)
{
}

MemberCall::~MemberCall()
{
    // A reference belongs to the caller; only the values this call made are released.
    for (Slot& slot : slots_) {
        if (!(slot.argument.vt & VT_BYREF)) VariantClear(&slot.argument);
        VariantClear(&slot.referenced);
    }
}

bool MemberCall::IsOmitted(std::size_t index) const
{
    const VARIANT& argument = slots_[index].argument;
    return argument.vt == VT_ERROR && argument.scode == DISP_E_PARAMNOTFOUND;
}

HRESULT MemberCall::Raise(TextView description, TextView source, ExceptionFill fill, SCODE code)
{
    exception_ = Exception{Text(description), Text(source), fill, code};
    return DISP_E_EXCEPTION;
}
