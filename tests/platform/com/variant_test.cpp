#include <gtest/gtest.h>

#include "platform/com/interfaces.h"
#include "platform/com/oleauto.h"
#include "platform/com/variant_value.h"
#include "platform/text/text.h"

namespace {

// An automation object whose default member returns a copy of `value`; it counts references
// and calls so that a test sees every AddRef matched by a Release.
class ValueObject final : public IDispatch {
public:
    VARIANT value{};
    ULONG references = 1;
    int reads = 0;
    HRESULT failure = S_OK;  // what Invoke answers instead of the value, when set

    ~ValueObject() { VariantClear(&value); }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override
    {
        ++reads;
        if (failure != S_OK) return failure;
        if (member != DISPID_VALUE || !(iid == IID_NULL) || (flags & DISPATCH_PROPERTYGET) == 0 || params == nullptr ||
            params->cArgs != 0 || result == nullptr)
            return DISP_E_MEMBERNOTFOUND;
        return VariantCopy(result, &value);
    }
};

// An object that offers no IDispatch.
class PlainObject final : public IUnknown {
public:
    ULONG references = 1;
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
};

void SetText(VARIANT* variant, TextView text)
{
    VariantClear(variant);
    variant->vt = VT_BSTR;
    variant->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

void SetObject(VARIANT* variant, IDispatch* object)
{
    VariantClear(variant);
    variant->vt = VT_DISPATCH;
    variant->pdispVal = object;
    object->AddRef();
}

TextView TextOf(const VARIANT& variant)
{
    return TextView(variant.bstrVal, SysStringLen(variant.bstrVal));
}

TEST(VariantClear, FreesWhatTheVariantOwns)
{
    ValueObject object;
    OwnedVariant holder;
    SetObject(&holder.value, &object);
    EXPECT_EQ(object.references, 2u);
    EXPECT_EQ(VariantClear(&holder.value), S_OK);
    EXPECT_EQ(holder.value.vt, VT_EMPTY);
    EXPECT_EQ(object.references, 1u);

    SetText(&holder.value, u"freed, or the leak checker says so");
    EXPECT_EQ(VariantClear(&holder.value), S_OK);

    VARIANT nothing{};
    nothing.vt = VT_DISPATCH;
    EXPECT_EQ(VariantClear(&nothing), S_OK);
}

TEST(VariantClear, LeavesReferencedVariablesAlone)
{
    ValueObject object;
    IDispatch* variable = &object;
    VARIANT reference{};
    reference.vt = VT_DISPATCH | VT_BYREF;
    reference.ppdispVal = &variable;
    EXPECT_EQ(VariantClear(&reference), S_OK);
    EXPECT_EQ(reference.vt, VT_EMPTY);
    EXPECT_EQ(object.references, 1u);
}

TEST(VariantClear, RefusesUnknownTypesAndArrays)
{
    for (VARTYPE type : {VARTYPE(VT_ARRAY | VT_I4), VARTYPE(0x7F), VARTYPE(VT_VARIANT), VARTYPE(VT_BYREF | VT_EMPTY)}) {
        VARIANT variant{};
        variant.vt = type;
        EXPECT_EQ(VariantClear(&variant), DISP_E_BADVARTYPE) << type;
        EXPECT_EQ(variant.vt, type);
    }
    VARIANT initialized;
    initialized.vt = VT_I4;
    VariantInit(&initialized);
    EXPECT_EQ(initialized.vt, VT_EMPTY);
}

TEST(VariantCopy, CopiesTextsDeeplyAndAddsReferences)
{
    const char16_t units[] = {u'a', 0, u'b'};
    OwnedVariant source;
    SetText(&source.value, TextView(units, 3));
    OwnedVariant copy;
    ASSERT_EQ(VariantCopy(&copy.value, &source.value), S_OK);
    EXPECT_EQ(copy.value.vt, VT_BSTR);
    EXPECT_NE(copy.value.bstrVal, source.value.bstrVal);
    EXPECT_EQ(TextOf(copy.value), TextView(units, 3));

    ValueObject object;
    OwnedVariant objectSource;
    SetObject(&objectSource.value, &object);
    // The destination's text is freed first (the leak checker would see it otherwise).
    ASSERT_EQ(VariantCopy(&copy.value, &objectSource.value), S_OK);
    EXPECT_EQ(copy.value.pdispVal, &object);
    EXPECT_EQ(object.references, 3u);
    EXPECT_EQ(VariantCopy(&copy.value, &copy.value), S_OK);
    EXPECT_EQ(object.references, 3u);
    VariantClear(&copy.value);
    VariantClear(&objectSource.value);
    EXPECT_EQ(object.references, 1u);
}

TEST(VariantCopy, CopiesAReferenceAsThePointer)
{
    LONG variable = 5;
    VARIANT reference{};
    reference.vt = VT_I4 | VT_BYREF;
    reference.plVal = &variable;
    OwnedVariant copy;
    ASSERT_EQ(VariantCopy(&copy.value, &reference), S_OK);
    EXPECT_EQ(copy.value.vt, VT_I4 | VT_BYREF);
    EXPECT_EQ(copy.value.plVal, &variable);
}

TEST(VariantCopy, BadSourceLeavesTheDestination)
{
    OwnedVariant destination;
    SetText(&destination.value, u"keep");
    VARIANT bad{};
    bad.vt = VT_ARRAY | VT_BSTR;
    EXPECT_EQ(VariantCopy(&destination.value, &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(TextOf(destination.value), u"keep");
}

TEST(VariantCopyInd, DereferencesValuesAndVariants)
{
    LONG number = 42;
    VARIANT reference{};
    reference.vt = VT_I4 | VT_BYREF;
    reference.plVal = &number;
    OwnedVariant copy;
    ASSERT_EQ(VariantCopyInd(&copy.value, &reference), S_OK);
    EXPECT_EQ(copy.value.vt, VT_I4);
    EXPECT_EQ(copy.value.lVal, 42);

    OwnedVariant inner;
    SetText(&inner.value, u"inner");
    VARIANT toVariant{};
    toVariant.vt = VT_VARIANT | VT_BYREF;
    toVariant.pvarVal = &inner.value;
    ASSERT_EQ(VariantCopyInd(&copy.value, &toVariant), S_OK);
    EXPECT_EQ(copy.value.vt, VT_BSTR);
    EXPECT_NE(copy.value.bstrVal, inner.value.bstrVal);
    EXPECT_EQ(TextOf(copy.value), u"inner");

    BSTR text = inner.value.bstrVal;
    VARIANT toText{};
    toText.vt = VT_BSTR | VT_BYREF;
    toText.pbstrVal = &text;
    ASSERT_EQ(VariantCopyInd(&toText, &toText), S_OK);  // in place
    EXPECT_EQ(toText.vt, VT_BSTR);
    EXPECT_NE(toText.bstrVal, text);
    EXPECT_EQ(TextOf(toText), u"inner");
    VariantClear(&toText);

    VARIANT twice{};
    twice.vt = VT_VARIANT | VT_BYREF;
    twice.pvarVal = &toVariant;
    EXPECT_EQ(VariantCopyInd(&copy.value, &twice), E_INVALIDARG);
    EXPECT_EQ(TextOf(copy.value), u"inner");
}

TEST(VariantChangeType, DereferencesSources)
{
    LONG number = 42;
    VARIANT toNumber{};
    toNumber.vt = VT_I4 | VT_BYREF;
    toNumber.plVal = &number;
    OwnedVariant result;
    ASSERT_EQ(VariantChangeType(&result.value, &toNumber, 0, VT_BSTR), S_OK);
    EXPECT_EQ(TextOf(result.value), u"42");
    ASSERT_EQ(VariantChangeType(&result.value, &toNumber, 0, VT_I4), S_OK);
    EXPECT_EQ(result.value.vt, VT_I4);
    EXPECT_EQ(result.value.lVal, 42);

    BSTR text = SysAllocString(u"7.5");
    VARIANT toText{};
    toText.vt = VT_BSTR | VT_BYREF;
    toText.pbstrVal = &text;
    ASSERT_EQ(VariantChangeType(&result.value, &toText, 0, VT_I2), S_OK);
    EXPECT_EQ(result.value.iVal, 8);
    SysFreeString(text);

    VARIANT_BOOL flag = VARIANT_TRUE;
    VARIANT toFlag{};
    toFlag.vt = VT_BOOL | VT_BYREF;
    toFlag.pboolVal = &flag;
    ASSERT_EQ(VariantChangeType(&result.value, &toFlag, VARIANT_LOCALBOOL, VT_BSTR), S_OK);
    EXPECT_EQ(TextOf(result.value), u"True");

    VARIANT inner{};
    inner.vt = VT_R8;
    inner.dblVal = 2.5;
    VARIANT toVariant{};
    toVariant.vt = VT_VARIANT | VT_BYREF;
    toVariant.pvarVal = &inner;
    ASSERT_EQ(VariantChangeType(&result.value, &toVariant, 0, VT_I4), S_OK);
    EXPECT_EQ(result.value.lVal, 2);

    VARIANT dangling{};
    dangling.vt = VT_I4 | VT_BYREF;
    EXPECT_EQ(VariantChangeType(&result.value, &dangling, 0, VT_I4), E_INVALIDARG);
}

TEST(VariantChangeType, ConvertsInPlace)
{
    OwnedVariant variant;
    SetText(&variant.value, u" 12 ");
    ASSERT_EQ(VariantChangeType(&variant.value, &variant.value, 0, VT_I4), S_OK);
    EXPECT_EQ(variant.value.vt, VT_I4);
    EXPECT_EQ(variant.value.lVal, 12);
    ASSERT_EQ(VariantChangeType(&variant.value, &variant.value, 0, VT_BSTR), S_OK);
    EXPECT_EQ(TextOf(variant.value), u"12");
    ASSERT_EQ(VariantChangeType(&variant.value, &variant.value, 0, VT_BSTR), S_OK);
    EXPECT_EQ(TextOf(variant.value), u"12");
}

TEST(VariantChangeType, FailureLeavesTheDestination)
{
    OwnedVariant variant;
    SetText(&variant.value, u"abc");
    EXPECT_EQ(VariantChangeType(&variant.value, &variant.value, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(variant.value.vt, VT_BSTR);
    EXPECT_EQ(TextOf(variant.value), u"abc");

    ValueObject object;
    OwnedVariant destination;
    SetObject(&destination.value, &object);
    VARIANT tooBig{};
    tooBig.vt = VT_I4;
    tooBig.lVal = 300;
    EXPECT_EQ(VariantChangeType(&destination.value, &tooBig, 0, VT_I1), DISP_E_OVERFLOW);
    EXPECT_EQ(destination.value.vt, VT_DISPATCH);
    EXPECT_EQ(object.references, 2u);
}

TEST(VariantChangeType, ObjectsGiveTheirDefaultValue)
{
    ValueObject object;
    object.value.vt = VT_I4;
    object.value.lVal = 7;
    {
        OwnedVariant source;
        SetObject(&source.value, &object);
        OwnedVariant result;
        ASSERT_EQ(VariantChangeType(&result.value, &source.value, VARIANT_LOCALBOOL, VT_BSTR), S_OK);
        EXPECT_EQ(TextOf(result.value), u"7");
        ASSERT_EQ(VariantChangeType(&result.value, &source.value, 0, VT_R8), S_OK);
        EXPECT_EQ(result.value.dblVal, 7.0);
        EXPECT_EQ(object.reads, 2);
        EXPECT_EQ(object.references, 2u);

        EXPECT_EQ(VariantChangeType(&result.value, &source.value, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(object.reads, 2);

        // In place: the variant's reference goes away with the object it held.
        ASSERT_EQ(VariantChangeType(&source.value, &source.value, 0, VT_I2), S_OK);
        EXPECT_EQ(source.value.vt, VT_I2);
        EXPECT_EQ(source.value.iVal, 7);
        EXPECT_EQ(object.references, 1u);
    }

    SetText(&object.value, u"1/2/2026");
    IDispatch* variable = &object;
    VARIANT reference{};
    reference.vt = VT_DISPATCH | VT_BYREF;
    reference.ppdispVal = &variable;
    OwnedVariant date;
    ASSERT_EQ(VariantChangeType(&date.value, &reference, 0, VT_DATE), S_OK);
    EXPECT_EQ(date.value.date, 46024.0);
    EXPECT_EQ(object.references, 1u);
}

TEST(VariantChangeType, ObjectFailuresKeepReferencesBalanced)
{
    VARIANT nothing{};
    nothing.vt = VT_DISPATCH;
    OwnedVariant result;
    EXPECT_EQ(VariantChangeType(&result.value, &nothing, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    nothing.vt = VT_UNKNOWN;
    EXPECT_EQ(VariantChangeType(&result.value, &nothing, 0, VT_I4), DISP_E_TYPEMISMATCH);

    ValueObject failing;
    failing.failure = DISP_E_MEMBERNOTFOUND;
    OwnedVariant source;
    SetObject(&source.value, &failing);
    EXPECT_EQ(VariantChangeType(&result.value, &source.value, 0, VT_I4), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(failing.references, 2u);

    ValueObject text;
    SetText(&text.value, u"abc");
    SetObject(&source.value, &text);
    EXPECT_EQ(failing.references, 1u);
    EXPECT_EQ(VariantChangeType(&result.value, &source.value, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(text.references, 2u);

    // An object that names itself as its value: followed a few times, then given up.
    ValueObject loop;
    SetObject(&loop.value, &loop);
    SetObject(&source.value, &loop);
    EXPECT_EQ(VariantChangeType(&result.value, &source.value, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_GT(loop.reads, 1);
    EXPECT_EQ(loop.references, 3u);
    VariantClear(&source.value);
    VariantClear(&loop.value);
    EXPECT_EQ(loop.references, 1u);
}

TEST(VariantChangeType, UnknownAnswersThroughItsDispatch)
{
    ValueObject object;
    object.value.vt = VT_BOOL;
    object.value.boolVal = VARIANT_TRUE;
    VARIANT unknown{};
    unknown.vt = VT_UNKNOWN;
    unknown.punkVal = &object;
    OwnedVariant result;
    ASSERT_EQ(VariantChangeType(&result.value, &unknown, VARIANT_LOCALBOOL, VT_BSTR), S_OK);
    EXPECT_EQ(TextOf(result.value), u"True");
    EXPECT_EQ(object.references, 1u);

    ASSERT_EQ(VariantChangeType(&result.value, &unknown, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(result.value.vt, VT_DISPATCH);
    EXPECT_EQ(result.value.pdispVal, &object);
    EXPECT_EQ(object.references, 2u);
    ASSERT_EQ(VariantChangeType(&result.value, &result.value, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(result.value.vt, VT_UNKNOWN);
    EXPECT_EQ(object.references, 2u);
    ASSERT_EQ(VariantChangeType(&result.value, &unknown, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(object.references, 2u);
    VariantClear(&result.value);
    EXPECT_EQ(object.references, 1u);

    PlainObject plain;
    unknown.punkVal = &plain;
    EXPECT_EQ(VariantChangeType(&result.value, &unknown, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&result.value, &unknown, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(plain.references, 1u);

    VARIANT empty{};
    ASSERT_EQ(VariantChangeType(&result.value, &empty, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(result.value.vt, VT_DISPATCH);
    EXPECT_EQ(result.value.pdispVal, nullptr);
}

}  // namespace
