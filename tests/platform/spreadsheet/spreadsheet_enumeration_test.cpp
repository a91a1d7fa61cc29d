/*
 * Walks the server's collections the way a For Each loop does, through the enumerator behind
 * DISPID_NEWENUM. EnumeratedNames turns a walk into a list of item names that the tests compare
 * with the expected order. The fixture registers the server once and gives each test a new
 * application and its Workbooks collection.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/spreadsheet/spreadsheet.h"
#include "tests/platform/spreadsheet/server_client.h"
#include "tests/support/python_workbooks.h"
#include "tests/support/variant_values.h"

namespace {

// The names of the items the collection's _NewEnum gives, read as For Each reads them: the
// member invoked with `flags`, then one item at a time until the enumerator says S_FALSE.
std::vector<Text> EnumeratedNames(IDispatch* collection, WORD flags)
{
    std::vector<Text> names;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(
        collection->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT, flags, &none, &result, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(result.vt, VT_UNKNOWN);
    if (result.vt != VT_UNKNOWN) return names;
    InterfaceRef<IEnumVARIANT> enumerator;
    // The enumerator gets its own reference here, so the result can be cleared right away.
    EXPECT_EQ(result.punkVal->QueryInterface(IID_IEnumVARIANT, enumerator.ReceiveVoid()), S_OK);
    VariantClear(&result);
    if (!enumerator) return names;
    for (;;) {
        VARIANT item;
        VariantInit(&item);
        // Starts at a value no single fetch gives, so the check for 0 at the end proves that Next
        // wrote it.
        ULONG fetched = 99;
        const HRESULT hr = enumerator->Next(1, &item, &fetched);
        if (hr == S_FALSE) {
            EXPECT_EQ(fetched, 0u);
            break;
        }
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(item.vt, VT_DISPATCH);
        // The EXPECTs do not stop the function; without this break a failing enumerator would loop
        // forever.
        if (hr != S_OK || item.vt != VT_DISPATCH) break;
        names.push_back(MemberText(item.pdispVal, u"Name"));
        VariantClear(&item);
    }
    return names;
}

class SpreadsheetCollections : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RegisterSpreadsheetServer(), S_OK); }
    void SetUp() override
    {
        application = NewSpreadsheetApplication();
        ASSERT_TRUE(application);
        workbooks = MemberObject(application.Get(), u"Workbooks");
        ASSERT_TRUE(workbooks);
    }
    void TearDown() override
    {
        // The interfaces must be released while COM is still initialised on the thread.
        workbooks.Reset();
        application.Reset();
        CoUninitialize();
    }

    TempDir dir;
    InterfaceRef<IDispatch> application;
    InterfaceRef<IDispatch> workbooks;
};

TEST_F(SpreadsheetCollections, NewEnumWalksTheWorksheetsInOrder)
{
    auto workbook = MemberObject(workbooks.Get(), u"Open", {TextValue(MakeHandMadeWorkbook(dir).u16string())});
    ASSERT_TRUE(workbook);
    auto sheets = MemberObject(workbook.Get(), u"Worksheets");
    ASSERT_TRUE(sheets);
    const std::vector<Text> both = {u"Cover", u"Data"};
    EXPECT_EQ(EnumeratedNames(sheets.Get(), DISPATCH_METHOD | DISPATCH_PROPERTYGET), both);
    // Clients differ in the flags they send: a plain property get must work like the combined
    // form.
    EXPECT_EQ(EnumeratedNames(sheets.Get(), DISPATCH_PROPERTYGET), both);

    // Written in lower case on purpose: member names are matched without regard to case.
    LPOLESTR name = const_cast<LPOLESTR>(u"_newenum");
    DISPID dispid = 0;
    EXPECT_EQ(sheets->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &dispid), S_OK);
    EXPECT_EQ(dispid, DISPID_NEWENUM);
}

TEST_F(SpreadsheetCollections, NewEnumOfNoWorkbooksEndsAtOnce)
{
    EXPECT_EQ(EnumeratedNames(workbooks.Get(), DISPATCH_METHOD | DISPATCH_PROPERTYGET), std::vector<Text>{});
    ASSERT_EQ(CallMember(workbooks.Get(), u"Add", DISPATCH_METHOD), S_OK);
    // An unsaved workbook has an empty name, so one empty string here means one item, not none.
    EXPECT_EQ(EnumeratedNames(workbooks.Get(), DISPATCH_METHOD | DISPATCH_PROPERTYGET), std::vector<Text>{u""});
}

}  // namespace
