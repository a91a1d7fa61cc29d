#include "platform/com/dispatch_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/oleauto.h"
#include "tests/support/variant_values.h"

namespace {

constexpr IID IID_ICounter = {0x6A1B0C01, 0x1111, 0x4A4A, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr IID IID_ICounterEvents = {0x6A1B0C02, 0x1111, 0x4A4A, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
constexpr GUID LIBID_COUNTER = {0x6A1B0C03, 0x1111, 0x4A4A, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
constexpr CLSID CLSID_COUNTER = {0x6A1B0C04, 0x1111, 0x4A4A, {0x80, 0, 0, 0, 0, 0, 0, 0x04}};
constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

constexpr DISPID DISPID_ADD = 1;
constexpr DISPID DISPID_COUNT = 2;
constexpr DISPID DISPID_ITEM = 3;
constexpr DISPID DISPID_SWAP = 4;
constexpr DISPID DISPID_FAIL = 5;
constexpr DISPID DISPID_CHILD = 6;
constexpr DISPID DISPID_NOT_DECLARED = 99;

std::atomic<int> liveCounters{0};

TypeLibrary& CounterLibrary();

// A small server object: a counter with a method, a get/put property, an indexed property that
// is assigned like a cell, a by-reference parameter, exceptions and an object-valued property.
// It implements IPersist as a further interface.
class Counter final : public DispatchObject, public IPersist {
public:
    Counter() : DispatchObject(CounterLibrary().TypeInfoOf(IID_ICounter)) { ++liveCounters; }

    HRESULT QueryInterface(REFIID iid, void** object) override { return DispatchObject::QueryInterface(iid, object); }
    ULONG AddRef() override { return DispatchObject::AddRef(); }
    ULONG Release() override { return DispatchObject::Release(); }
    HRESULT GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_COUNTER;
        return S_OK;
    }

    HRESULT Add(MemberCall& call)
    {
        const LONG times = call.IsOmitted(1) ? 1 : call.Argument(1).lVal;
        count_ += call.Argument(0).lVal * times;
        return GetCount(call);
    }
    HRESULT GetCount(MemberCall& call)
    {
        call.Result().vt = VT_I4;
        call.Result().lVal = count_;
        return S_OK;
    }
    HRESULT PutCount(MemberCall& call)
    {
        count_ = call.Argument(0).lVal;
        return S_OK;
    }
    HRESULT GetItem(MemberCall& call)
    {
        const auto found = items_.find(call.Argument(0).lVal);
        if (found == items_.end()) return DISP_E_BADINDEX;
        return VariantCopy(&call.Result(), &found->second);
    }
    HRESULT PutItem(MemberCall& call)
    {
        VARIANT& item = items_[call.Argument(0).lVal];
        return VariantCopy(&item, &call.Argument(1));
    }
    HRESULT Swap(MemberCall& call)
    {
        std::swap(count_, *call.Argument(0).plVal);
        return S_OK;
    }
    HRESULT Fail(MemberCall& call)
    {
        const bool deferred = !call.IsOmitted(0) && call.Argument(0).boolVal != VARIANT_FALSE;
        return call.Raise(u"The counter cannot count that far.", u"CounterServer",
                          deferred ? ExceptionFill::Deferred : ExceptionFill::Immediate);
    }
    HRESULT GetChild(MemberCall& call)
    {
        call.Result().vt = VT_DISPATCH;
        call.Result().pdispVal = new Counter();
        return S_OK;
    }

protected:
    IUnknown* FindInterface(REFIID iid) override
    {
        return iid == IID_IPersist ? static_cast<IPersist*>(this) : nullptr;
    }

private:
    ~Counter() override
    {
        for (auto& item : items_) VariantClear(&item.second);
        --liveCounters;
    }

    LONG count_ = 0;
    std::map<LONG, VARIANT> items_;
};

TypeLibrary& CounterLibrary()
{
    static TypeLibrary library(
        u"CounterLibrary", LIBID_COUNTER,
        {
            DispatchMembers<Counter>()
                .Method(u"Add", DISPID_ADD, {Param(u"amount", VT_I4), OptionalParam(u"times", VT_I4)}, VT_I4,
                        &Counter::Add)
                .Get(u"Count", DISPID_COUNT, {}, VT_I4, &Counter::GetCount)
                .Put(u"Count", DISPID_COUNT, {Param(u"value", VT_I4)}, &Counter::PutCount)
                .Get(u"Item", DISPID_ITEM, {Param(u"index", VT_I4)}, VT_VARIANT, &Counter::GetItem)
                .Put(u"Item", DISPID_ITEM, {Param(u"index", VT_I4), Param(u"value", VT_VARIANT)}, &Counter::PutItem)
                .Method(u"Swap", DISPID_SWAP, {RefParam(u"other", VT_I4)}, VT_VOID, &Counter::Swap)
                .Method(u"Fail", DISPID_FAIL, {OptionalParam(u"deferred", VT_BOOL)}, VT_VOID, &Counter::Fail)
                .Get(u"Child", DISPID_CHILD, {}, VT_DISPATCH, &Counter::GetChild)
                .Interface(u"ICounter", IID_ICounter),
            DispatchInterface{u"ICounterEvents",
                              IID_ICounterEvents,
                              {Event(u"Changed", 1, {Param(u"value", VT_I4), RefParam(u"cancel", VT_BOOL)})}},
        });
    return library;
}

VARIANT Missing()
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

VARIANT RefI4(LONG* target)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_I4;
    v.plVal = target;
    return v;
}

// The arguments of one call as they are written, first to last; rgvarg holds them last first.
// A put names its last argument DISPID_PROPERTYPUT, as callers do.
class Call {
public:
    Call(std::initializer_list<VARIANT> arguments) : rgvarg_(arguments.begin(), arguments.end())
    {
        std::reverse(rgvarg_.begin(), rgvarg_.end());
    }
    ~Call()
    {
        for (auto& argument : rgvarg_) VariantClear(&argument);
    }
    Call& Named(std::vector<DISPID> names)
    {
        names_ = std::move(names);
        return *this;
    }
    DISPPARAMS Params(WORD flags)
    {
        if (names_.empty() && (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && !rgvarg_.empty())
            names_ = {DISPID_PROPERTYPUT};
        return {rgvarg_.data(), names_.data(), static_cast<UINT>(rgvarg_.size()), static_cast<UINT>(names_.size())};
    }
    HRESULT Invoke(IDispatch* object, DISPID member, WORD flags, VARIANT* result = nullptr,
                   EXCEPINFO* exception = nullptr, UINT* argumentError = nullptr)
    {
        DISPPARAMS params = Params(flags);
        return object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, exception, argumentError);
    }

private:
    std::vector<VARIANT> rgvarg_;
    std::vector<DISPID> names_;
};

constexpr WORD GET = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

class DispatchTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        liveBefore_ = liveCounters.load();
        counter_ = new Counter();
    }
    void TearDown() override
    {
        counter_->Release();
        EXPECT_EQ(liveCounters.load(), liveBefore_);  // nothing kept alive or leaked
    }
    LONG Count()
    {
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(Call{}.Invoke(counter_, DISPID_COUNT, GET, &result), S_OK);
        return result.lVal;
    }

    IDispatch* counter_ = nullptr;
    int liveBefore_ = 0;
};

TEST_F(DispatchTable, FindsNamesWithoutRegardToCase)
{
    struct NameCase {
        std::vector<const char16_t*> names;
        HRESULT hr;
        std::vector<DISPID> dispids;
    };
    const NameCase cases[] = {
        {{u"Add"}, S_OK, {DISPID_ADD}},
        {{u"aDD"}, S_OK, {DISPID_ADD}},
        {{u"COUNT"}, S_OK, {DISPID_COUNT}},
        {{u"add", u"TIMES", u"amount"}, S_OK, {DISPID_ADD, 1, 0}},
        {{u"Add", u"amount", u"speed"}, DISP_E_UNKNOWNNAME, {DISPID_ADD, 0, DISPID_UNKNOWN}},
        {{u"Subtract", u"amount"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
        {{u"Ad"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{u"Changed"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},  // an event of another interface
    };
    for (const auto& c : cases) {
        std::vector<LPOLESTR> names;
        for (const char16_t* name : c.names) names.push_back(const_cast<LPOLESTR>(name));
        std::vector<DISPID> dispids(names.size(), 12345);
        EXPECT_EQ(counter_->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()), LOCALE_USER_DEFAULT,
                                          dispids.data()),
                  c.hr)
            << TextToUtf8(c.names[0]);
        EXPECT_EQ(dispids, c.dispids) << TextToUtf8(c.names[0]);
    }
    LPOLESTR name = const_cast<LPOLESTR>(u"Add");
    DISPID dispid;
    EXPECT_EQ(counter_->GetIDsOfNames(IID_ICounter, &name, 1, 0, &dispid), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchTable, InvokesWithCoercedAndOmittedArguments)
{
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call{I4Value(5)}.Invoke(counter_, DISPID_ADD, DISPATCH_METHOD, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 5);
    EXPECT_EQ(Call({TextValue(u"7"), I4Value(2)}).Invoke(counter_, DISPID_ADD, DISPATCH_METHOD, &result),
              S_OK);  // 5 + 7 * 2
    EXPECT_EQ(result.lVal, 19);
    EXPECT_EQ(Call({I4Value(1), Missing()}).Invoke(counter_, DISPID_ADD, DISPATCH_METHOD), S_OK);  // no result wanted
    EXPECT_EQ(Count(), 20);
    // "times" by name (its DISPID is its position), "amount" by position.
    EXPECT_EQ(Call({I4Value(3), I4Value(10)}).Named({1}).Invoke(counter_, DISPID_ADD, DISPATCH_METHOD, &result), S_OK);
    EXPECT_EQ(result.lVal, 50);
    // A property read the way callers read it, and as a plain property get.
    EXPECT_EQ(Call{}.Invoke(counter_, DISPID_COUNT, DISPATCH_PROPERTYGET, &result), S_OK);
    EXPECT_EQ(result.lVal, 50);
}

TEST_F(DispatchTable, AssignsPropertiesThroughTheNamedValue)
{
    EXPECT_EQ(Call{TextValue(u"42")}.Invoke(counter_, DISPID_COUNT, DISPATCH_PROPERTYPUT), S_OK);
    EXPECT_EQ(Count(), 42);

    // Like Cells(3, 2) = 'abc': the indexes by position, the value named.
    EXPECT_EQ(Call({I4Value(3), TextValue(u"abc")}).Invoke(counter_, DISPID_ITEM, DISPATCH_PROPERTYPUT), S_OK);
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call{I4Value(3)}.Invoke(counter_, DISPID_ITEM, GET, &result), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(Text(result.bstrVal), u"abc");
    VariantClear(&result);
    EXPECT_EQ(Call{I4Value(4)}.Invoke(counter_, DISPID_ITEM, GET, &result), DISP_E_BADINDEX);
    EXPECT_EQ(result.vt, VT_EMPTY);
}

TEST_F(DispatchTable, WritesThroughByReferenceArguments)
{
    EXPECT_EQ(Call{I4Value(8)}.Invoke(counter_, DISPID_COUNT, DISPATCH_PROPERTYPUT), S_OK);
    LONG other = 3;
    EXPECT_EQ(Call{RefI4(&other)}.Invoke(counter_, DISPID_SWAP, DISPATCH_METHOD), S_OK);
    EXPECT_EQ(other, 8);
    EXPECT_EQ(Count(), 3);
    // A value passed by value reaches the member as a reference to a temporary.
    EXPECT_EQ(Call{TextValue(u"11")}.Invoke(counter_, DISPID_SWAP, DISPATCH_METHOD), S_OK);
    EXPECT_EQ(Count(), 11);
}

// The arguments of a call written as words: a number is a VT_I4, "?" a missing argument,
// anything else a text.
std::vector<VARIANT> ArgumentsOf(std::string_view words)
{
    std::vector<VARIANT> arguments;
    while (!words.empty()) {
        const std::string_view word = words.substr(0, words.find(' '));
        words.remove_prefix(std::min(words.size(), word.size() + 1));
        if (word == "?")
            arguments.push_back(Missing());
        else if (std::isdigit(static_cast<unsigned char>(word[0])))
            arguments.push_back(I4Value(std::stoi(std::string(word))));
        else
            arguments.push_back(TextValue(Text(word.begin(), word.end())));
    }
    return arguments;
}

TEST_F(DispatchTable, RefusesBadCallsWithTheDocumentedCodes)
{
    struct FailureCase {
        const char* what;
        DISPID member;
        WORD flags;
        const char* arguments;  // see ArgumentsOf
        std::vector<DISPID> names;
        HRESULT hr;
        UINT argumentError;  // kept at 777 when not set
    };
    // clang-format off
    const FailureCase cases[] = {
        // what, member, flags, arguments, named arguments, result, argument error (rgvarg holds
        // the first argument last)
        {"unknown DISPID", DISPID_NOT_DECLARED, GET, "", {}, DISP_E_MEMBERNOTFOUND, 777},
        {"put on a get-only property", DISPID_CHILD, DISPATCH_PROPERTYPUT, "1", {DISPID_PROPERTYPUT}, DISP_E_MEMBERNOTFOUND, 777},
        {"putref on a put property", DISPID_COUNT, DISPATCH_PROPERTYPUTREF, "1", {DISPID_PROPERTYPUT}, DISP_E_MEMBERNOTFOUND, 777},
        {"property get of a method", DISPID_ADD, DISPATCH_PROPERTYGET, "1", {}, DISP_E_MEMBERNOTFOUND, 777},
        {"method call of a property", DISPID_COUNT, DISPATCH_METHOD, "", {}, DISP_E_MEMBERNOTFOUND, 777},
        {"too few arguments", DISPID_ADD, DISPATCH_METHOD, "", {}, DISP_E_BADPARAMCOUNT, 777},
        {"too many arguments", DISPID_ADD, DISPATCH_METHOD, "1 2 3", {}, DISP_E_BADPARAMCOUNT, 777},
        {"required argument marked missing", DISPID_ADD, DISPATCH_METHOD, "?", {}, DISP_E_PARAMNOTFOUND, 0},
        {"first argument not a number", DISPID_ADD, DISPATCH_METHOD, "x 1", {}, DISP_E_TYPEMISMATCH, 1},
        {"second argument not a number", DISPID_ADD, DISPATCH_METHOD, "1 x", {}, DISP_E_TYPEMISMATCH, 0},
        {"named argument the member lacks", DISPID_ADD, DISPATCH_METHOD, "1 2", {7}, DISP_E_PARAMNOTFOUND, 0},
        {"put without its value", DISPID_COUNT, DISPATCH_PROPERTYPUT, "", {}, DISP_E_BADPARAMCOUNT, 777},
        {"put whose value is not named", DISPID_ITEM, DISPATCH_PROPERTYPUT, "1 2", {}, DISP_E_PARAMNOTOPTIONAL, 777},
        {"put naming a parameter the member lacks", DISPID_ITEM, DISPATCH_PROPERTYPUT, "1 2", {12}, DISP_E_PARAMNOTFOUND, 0},
        {"put of an index without a value", DISPID_ITEM, DISPATCH_PROPERTYPUT, "1", {0}, DISP_E_PARAMNOTOPTIONAL, 777},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::vector<VARIANT> rgvarg = ArgumentsOf(c.arguments);
        std::reverse(rgvarg.begin(), rgvarg.end());
        std::vector<DISPID> names = c.names;
        DISPPARAMS params{rgvarg.data(), names.data(), static_cast<UINT>(rgvarg.size()),
                          static_cast<UINT>(names.size())};
        VARIANT result;
        VariantInit(&result);
        UINT argumentError = 777;
        EXPECT_EQ(counter_->Invoke(c.member, IID_NULL, 0, c.flags, &params, &result, nullptr, &argumentError), c.hr)
            << c.what;
        EXPECT_EQ(argumentError, c.argumentError) << c.what;
        EXPECT_EQ(result.vt, VT_EMPTY) << c.what;
        for (auto& argument : rgvarg) VariantClear(&argument);
    }
    EXPECT_EQ(Count(), 0);  // no failed call reached the counter
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(counter_->Invoke(DISPID_COUNT, IID_ICounter, 0, GET, &none, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchTable, ReportsExceptionsAtOnceOrDeferred)
{
    EXCEPINFO immediate{};
    EXPECT_EQ(Call{}.Invoke(counter_, DISPID_FAIL, DISPATCH_METHOD, nullptr, &immediate), DISP_E_EXCEPTION);
    EXPECT_EQ(immediate.pfnDeferredFillIn, nullptr);
    EXPECT_EQ(immediate.scode, E_FAIL);
    ASSERT_NE(immediate.bstrDescription, nullptr);
    EXPECT_EQ(Text(immediate.bstrDescription), u"The counter cannot count that far.");
    EXPECT_EQ(Text(immediate.bstrSource), u"CounterServer");
    SysFreeString(immediate.bstrDescription);
    SysFreeString(immediate.bstrSource);

    VARIANT yes;
    VariantInit(&yes);
    yes.vt = VT_BOOL;
    yes.boolVal = VARIANT_TRUE;
    EXCEPINFO deferred{};
    EXPECT_EQ(Call{yes}.Invoke(counter_, DISPID_FAIL, DISPATCH_METHOD, nullptr, &deferred), DISP_E_EXCEPTION);
    ASSERT_NE(deferred.pfnDeferredFillIn, nullptr);
    EXPECT_EQ(deferred.bstrDescription, nullptr);
    EXPECT_EQ(deferred.pfnDeferredFillIn(&deferred), S_OK);
    ASSERT_NE(deferred.bstrDescription, nullptr);
    EXPECT_EQ(Text(deferred.bstrDescription), u"The counter cannot count that far.");
    EXPECT_EQ(deferred.scode, E_FAIL);
    SysFreeString(deferred.bstrDescription);
    SysFreeString(deferred.bstrSource);

    // Without an EXCEPINFO the description is dropped; the code stays.
    EXPECT_EQ(Call{}.Invoke(counter_, DISPID_FAIL, DISPATCH_METHOD), DISP_E_EXCEPTION);
}

TEST_F(DispatchTable, CountsReferencesOfObjectsItHandsOut)
{
    VARIANT child;
    VariantInit(&child);
    EXPECT_EQ(Call{}.Invoke(counter_, DISPID_CHILD, GET, &child), S_OK);
    ASSERT_EQ(child.vt, VT_DISPATCH);
    EXPECT_EQ(liveCounters.load(), liveBefore_ + 2);
    EXPECT_EQ(child.pdispVal->AddRef(), 2u);
    EXPECT_EQ(child.pdispVal->Release(), 1u);
    VariantClear(&child);
    EXPECT_EQ(liveCounters.load(), liveBefore_ + 1);

    // A child nobody asked to keep is released by Invoke itself.
    EXPECT_EQ(Call{}.Invoke(counter_, DISPID_CHILD, GET), S_OK);
    EXPECT_EQ(liveCounters.load(), liveBefore_ + 1);
}

TEST_F(DispatchTable, AnswersQueryInterfaceForItsInterfaces)
{
    for (const IID& iid : {IID_IUnknown, IID_IDispatch, IID_ICounter}) {
        void* object = nullptr;
        EXPECT_EQ(counter_->QueryInterface(iid, &object), S_OK);
        EXPECT_EQ(object, static_cast<void*>(counter_));
        static_cast<IUnknown*>(object)->Release();
    }
    void* persist = nullptr;
    ASSERT_EQ(counter_->QueryInterface(IID_IPersist, &persist), S_OK);
    CLSID clsid{};
    EXPECT_EQ(static_cast<IPersist*>(persist)->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_COUNTER);
    static_cast<IPersist*>(persist)->Release();
    void* none = &clsid;
    EXPECT_EQ(counter_->QueryInterface(IID_ITypeInfo, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

std::vector<Text> NamesOf(ITypeInfo* typeInfo, MEMBERID member)
{
    BSTR names[8] = {};
    UINT count = 0;
    EXPECT_EQ(typeInfo->GetNames(member, names, 8, &count), S_OK);
    std::vector<Text> texts;
    for (UINT i = 0; i < count; ++i) {
        texts.emplace_back(names[i]);
        SysFreeString(names[i]);
    }
    return texts;
}

TEST_F(DispatchTable, DescribesItselfThroughTypeInformation)
{
    UINT count = 0;
    EXPECT_EQ(counter_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* typeInfo = nullptr;
    EXPECT_EQ(counter_->GetTypeInfo(1, 0, &typeInfo), DISP_E_BADINDEX);
    ASSERT_EQ(counter_->GetTypeInfo(0, 0, &typeInfo), S_OK);

    BSTR name = nullptr;
    EXPECT_EQ(typeInfo->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), u"ICounter");
    SysFreeString(name);
    EXPECT_EQ(NamesOf(typeInfo, DISPID_ADD), (std::vector<Text>{u"Add", u"amount", u"times"}));
    EXPECT_EQ(NamesOf(typeInfo, DISPID_ITEM), (std::vector<Text>{u"Item", u"index"}));
    BSTR names[1];
    EXPECT_EQ(typeInfo->GetNames(DISPID_NOT_DECLARED, names, 1, &count), TYPE_E_ELEMENTNOTFOUND);

    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(typeInfo->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->guid, IID_ICounter);
    EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attributes->cFuncs, 8);
    typeInfo->ReleaseTypeAttr(attributes);

    // Invoke through the type information goes to the object.
    VARIANT seven = I4Value(7);
    DISPPARAMS params{&seven, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(typeInfo->Invoke(counter_, DISPID_ADD, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.lVal, 7);

    // The library holds the class's interface and its outgoing interface.
    ITypeLib* library = nullptr;
    UINT index = 99;
    ASSERT_EQ(typeInfo->GetContainingTypeLib(&library, &index), S_OK);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(library->GetTypeInfoCount(), 2u);
    ITypeInfo* events = nullptr;
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID_ICounterEvents, &events), S_OK);
    EXPECT_EQ(NamesOf(events, 1), (std::vector<Text>{u"Changed", u"value", u"cancel"}));
    LPOLESTR eventName = const_cast<LPOLESTR>(u"CHANGED");
    DISPID dispid = 0;
    EXPECT_EQ(DispGetIDsOfNames(events, &eventName, 1, &dispid), S_OK);
    EXPECT_EQ(dispid, 1);
    ITypeInfo* unknown = typeInfo;
    EXPECT_EQ(library->GetTypeInfoOfGuid(IID_IDispatch, &unknown), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(library->GetTypeInfo(2, &unknown), TYPE_E_ELEMENTNOTFOUND);
    events->Release();
    library->Release();
    typeInfo->Release();
}

TEST(DispGetParam, ReadsPositionalAndNamedParameters)
{
    // Written as (3, "4.5"), assigned true: rgvarg holds the named value first, then the rest last first.
    VARIANT rgvarg[3];
    rgvarg[0].vt = VT_BOOL;
    rgvarg[0].boolVal = VARIANT_TRUE;
    rgvarg[1] = TextValue(u"4.5");
    rgvarg[2] = I4Value(3);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{rgvarg, &named, 3, 1};

    struct ParamCase {
        UINT position;
        VARTYPE type;
        HRESULT hr;
        UINT argumentError;
    };
    const ParamCase cases[] = {
        {0, VT_R8, S_OK, 777},
        {1, VT_R8, S_OK, 777},
        {static_cast<UINT>(DISPID_PROPERTYPUT), VT_I4, S_OK, 777},
        {2, VT_I4, DISP_E_PARAMNOTFOUND, 777},
        {1, VT_DISPATCH, DISP_E_TYPEMISMATCH, 1},
    };
    const double values[] = {3, 4.5, -1};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        VARIANT result;
        VariantInit(&result);
        UINT argumentError = 777;
        EXPECT_EQ(DispGetParam(&params, cases[i].position, cases[i].type, &result, &argumentError), cases[i].hr) << i;
        EXPECT_EQ(argumentError, cases[i].argumentError) << i;
        if (cases[i].hr == S_OK && cases[i].type == VT_R8) {
            EXPECT_EQ(result.dblVal, values[i]) << i;
        }
        if (cases[i].hr == S_OK && cases[i].type == VT_I4) {
            EXPECT_EQ(result.lVal, -1) << i;
        }
        VariantClear(&result);
    }
    VariantClear(&rgvarg[1]);
}

}  // namespace
