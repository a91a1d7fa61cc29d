#include "tests/automation/test_classes.h"

#include <atomic>

namespace {

constexpr IID IID_IProbe = {0x3C2D1E01, 0x5A5A, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr GUID LIBID_PROBE = {0x3C2D1E02, 0x5A5A, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x02}};

std::atomic<int> liveProbes{0};

TypeLibrary& ProbeLibrary()
{
    static TypeLibrary library(
        u"ProbeLibrary", LIBID_PROBE,
        {
            DispatchMembers<Probe>()
                .Get(u"Value", DISPID_VALUE, {}, VT_VARIANT, &Probe::GetValue)
                .Put(u"Value", DISPID_VALUE, {Param(u"RHS", VT_VARIANT)}, &Probe::PutValue)
                .PutRef(u"Value", DISPID_VALUE, {Param(u"RHS", VT_VARIANT)}, &Probe::PutValue)
                .Get(u"Child", DISPID_CHILD, {}, VT_DISPATCH, &Probe::GetChild)
                .Get(u"Object", DISPID_OBJECT, {}, VT_DISPATCH, &Probe::GetObject)
                .Get(u"Cells", DISPID_CELLS, {Param(u"RowIndex", VT_I4), Param(u"ColumnIndex", VT_I4)}, VT_VARIANT,
                     &Probe::GetCells)
                .Put(u"Cells", DISPID_CELLS,
                     {Param(u"RowIndex", VT_I4), Param(u"ColumnIndex", VT_I4), Param(u"RHS", VT_VARIANT)},
                     &Probe::PutCells)
                .Method(u"Open", DISPID_OPEN, {Param(u"Filename", VT_BSTR)}, VT_DISPATCH, &Probe::Open)
                .Method(u"Echo", DISPID_ECHO, {Param(u"value", VT_VARIANT)}, VT_VARIANT, &Probe::Echo)
                .Method(u"Fail", DISPID_FAIL,
                        {OptionalParam(u"description", VT_BSTR), OptionalParam(u"deferred", VT_BOOL)}, VT_VOID,
                        &Probe::Fail)
                .Interface(u"IProbe", IID_IProbe),
        });
    return library;
}

LoggedArgument Logged(const VARIANT& argument)
{
    if (argument.vt & VT_BYREF) return {argument.vt, {}, argument.byref};
    if (argument.vt == VT_DISPATCH || argument.vt == VT_UNKNOWN) return {argument.vt, {}, argument.punkVal};
    VARIANT text;
    VariantInit(&text);
    LoggedArgument logged{argument.vt, {}};
    if (SUCCEEDED(VariantChangeType(&text, &argument, VARIANT_LOCALBOOL, VT_BSTR)))
        logged.value = Text(text.bstrVal, SysStringLen(text.bstrVal));
    VariantClear(&text);
    return logged;
}

void ExpectOnlyParentsHold(Probe& parent)
{
    for (Probe* child : parent.Children()) {
        EXPECT_EQ(child->References(), 1u) << "an object handed out by the walk is referenced wrongly";
        ExpectOnlyParentsHold(*child);
    }
}

}  // namespace

std::vector<LoggedInvoke>& InvokeLog()
{
    static std::vector<LoggedInvoke> log;
    return log;
}

Probe::Probe() : DispatchObject(ProbeLibrary().TypeInfoOf(IID_IProbe))
{
    VariantInit(&value_);
    ++liveProbes;
}

Probe::~Probe()
{
    VariantClear(&value_);
    for (auto& cell : cells_) VariantClear(&cell.second);
    for (Probe* child : children_) child->Release();
    if (object_ != nullptr) object_->Release();
    --liveProbes;
}

int Probe::Live()
{
    return liveProbes.load();
}

void Probe::SetValue(const VARIANT& value)
{
    VariantCopy(&value_, &value);
}

void Probe::SetObject(IDispatch* object)
{
    if (object != nullptr) object->AddRef();
    if (object_ != nullptr) object_->Release();
    object_ = object;
}

ULONG Probe::References()
{
    AddRef();
    return Release();
}

HRESULT Probe::Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argumentError)
{
    LoggedInvoke logged{this, member, flags, {}, {}, params->rgvarg};
    for (UINT i = 0; i < params->cArgs; ++i) logged.arguments.push_back(Logged(params->rgvarg[i]));
    logged.named.assign(params->rgdispidNamedArgs, params->rgdispidNamedArgs + params->cNamedArgs);
    InvokeLog().push_back(std::move(logged));
    return DispatchObject::Invoke(member, iid, locale, flags, params, result, exception, argumentError);
}

HRESULT Probe::GetValue(MemberCall& call)
{
    return VariantCopy(&call.Result(), &value_);
}

HRESULT Probe::PutValue(MemberCall& call)
{
    return VariantCopy(&value_, &call.Argument(0));
}

HRESULT Probe::HandOut(Probe* made, const VARIANT& value, MemberCall& call)
{
    made->SetValue(value);
    made->AddRef();
    children_.push_back(made);
    call.Result().vt = VT_DISPATCH;
    call.Result().pdispVal = made;  // the creation's reference goes to the caller
    return S_OK;
}

HRESULT Probe::GetChild(MemberCall& call)
{
    VARIANT value = TextValue(u"child");
    const HRESULT hr = HandOut(new Probe(), value, call);
    VariantClear(&value);
    return hr;
}

HRESULT Probe::GetObject(MemberCall& call)
{
    if (object_ != nullptr) object_->AddRef();
    call.Result().vt = VT_DISPATCH;
    call.Result().pdispVal = object_;
    return S_OK;
}

HRESULT Probe::GetCells(MemberCall& call)
{
    const auto found = cells_.find({call.Argument(0).lVal, call.Argument(1).lVal});
    return found != cells_.end() ? VariantCopy(&call.Result(), &found->second) : S_OK;
}

HRESULT Probe::PutCells(MemberCall& call)
{
    auto& cell = cells_[{call.Argument(0).lVal, call.Argument(1).lVal}];
    return VariantCopy(&cell, &call.Argument(2));
}

HRESULT Probe::Open(MemberCall& call)
{
    return HandOut(new Probe(), call.Argument(0), call);
}

HRESULT Probe::Echo(MemberCall& call)
{
    return VariantCopy(&call.Result(), &call.Argument(0));
}

HRESULT Probe::Fail(MemberCall& call)
{
    const Text description = call.IsOmitted(0) ? Text() : Text(call.Argument(0).bstrVal);
    const bool deferred = !call.IsOmitted(1) && call.Argument(1).boolVal != VARIANT_FALSE;
    return call.Raise(description, u"ProbeServer", deferred ? ExceptionFill::Deferred : ExceptionFill::Immediate);
}

void ProbeTest::SetUp()
{
    liveObjectsBefore = LiveObjectCount();
    root = new Probe();
    root->AddRef();
    object = NewAutomationObject(root);
    ASSERT_NE(object, nullptr);
    InvokeLog().clear();
}

void ProbeTest::TearDown()
{
    EXPECT_EQ(root->References(), object != nullptr ? 2u : 1u) << "the root object is referenced wrongly";
    ExpectOnlyParentsHold(*root);
    if (object != nullptr) ReleaseObject();
    root->Release();
    EXPECT_EQ(Probe::Live(), 0);
    EXPECT_EQ(LiveObjectCount(), liveObjectsBefore);
    InvokeLog().clear();
}

void ProbeTest::ReleaseObject()
{
    AutomationRelease(object);
    object = nullptr;
}
