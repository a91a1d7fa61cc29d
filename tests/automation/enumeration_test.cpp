/*
 * Checks how a collection is walked through an ObjectEnumeration, with items taken either as
 * automation records or as raw variants. One fixture drives the spreadsheet server, the other
 * wraps a ValueCollection whose items each test chooses. An enumeration is opened from an object
 * and a command path, read item by item, and released separately from that object. A null item can
 * mean the end or a failure, and only the recorded error code tells them apart: S_FALSE marks the
 * end.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "automation/automation.h"
#include "platform/spreadsheet/spreadsheet_server.h"
#include "tests/automation/test_sources.h"
#include "tests/support/python_workbooks.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/variant_values.h"

namespace {

const Text PARTLY = u"The operation completed, but was only partially successful.";

// Each item's Name, in order, until the enumeration ends; items are released as they come.
std::vector<Text> NamesOf(ObjectEnumeration* enumeration)
{
    std::vector<Text> names;
    // Any null stops the loop, including one for an item that could not be converted. A caller
    // that needs to know the list is complete must check for S_FALSE afterwards.
    while (AutomationObject* item = EnumerationNextObject(enumeration)) {
        names.push_back(AutomationReadString(item, u"Name"));
        AutomationRelease(item);
    }
    return names;
}

class SpreadsheetEnumeration : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RegisterSpreadsheetServer(), S_OK); }
    void SetUp() override
    {
        application = CreateAutomationObject(SPREADSHEET_SERVER_PROGID, 0, true);
        ASSERT_NE(application, nullptr);
    }
    void TearDown() override
    {
        // Quit is sent through the record, so it has to come before the release.
        AutomationCallMethod(application, u"Quit()");
        AutomationRelease(application);
        EXPECT_EQ(LiveObjectCount(), 0);
    }

    // A workbook with two sheets, written by an independent program.
    std::filesystem::path TwoSheetWorkbook() { return MakeTwoSheetWorkbook(dir); }

    // Members are destroyed after TearDown, so the directory object still exists when the server
    // is told to quit.
    TempDir dir;
    AutomationObject* application = nullptr;
};

TEST_F(SpreadsheetEnumeration, AnEmptyCollectionEndsAtOnce)
{
    // With no workbook open the collection still exists, so opening succeeds and only the first
    // read reports the end.
    ObjectEnumeration* workbooks = AutomationOpenEnumeration(application, u"Workbooks");
    ASSERT_NE(workbooks, nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);
    EXPECT_EQ(EnumerationNextObject(workbooks), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), S_FALSE);
    EXPECT_EQ(GetAutomationErrorMessage(), PARTLY);
    EnumerationRelease(workbooks);
}

TEST_F(SpreadsheetEnumeration, TheSheetsOfAWorkbookComeInOrderAndAgainAfterReset)
{
    const Text path = Utf8ToText(TwoSheetWorkbook().string());
    // The backslash separates the steps of the command, while the file path is passed as a quoted
    // argument.
    ASSERT_EQ(AutomationCallMethod(application, u"Workbooks\\Open('" + path + u"')"), S_OK);

    ObjectEnumeration* sheets = AutomationOpenEnumeration(application, u"ActiveWorkbook\\Worksheets");
    ASSERT_NE(sheets, nullptr);
    EXPECT_EQ(NamesOf(sheets), (std::vector<Text>{u"Ledger", u"Calibrations"}));
    EXPECT_EQ(GetAutomationErrorCode(), S_FALSE);
    // Both read functions share one position, so the variant form finds the end as well.
    EXPECT_EQ(EnumerationNextVariant(sheets), nullptr);

    // Goes back to the first item on the same enumeration, without opening it again.
    EXPECT_EQ(EnumerationReset(sheets), S_OK);
    AutomationObject* first = EnumerationNextObject(sheets);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AutomationReadString(first, u"Name"), u"Ledger");
    AutomationRelease(first);
    EnumerationRelease(sheets);
    AutomationCallMethod(application, u"ActiveWorkbook\\Close(0)");
}

TEST_F(SpreadsheetEnumeration, ACollectionThatCannotBeReadGivesNoEnumeration)
{
    // No workbook is open, so ActiveWorkbook is Nothing.
    EXPECT_EQ(AutomationOpenEnumeration(application, u"ActiveWorkbook\\Worksheets"), nullptr);
    // Here S_FALSE comes from opening: a step of the path gave no object, so there is no
    // enumeration to read or release.
    EXPECT_EQ(GetAutomationErrorCode(), S_FALSE);
    // An object that is no collection.
    EXPECT_EQ(AutomationOpenEnumeration(application, u""), nullptr);
    EXPECT_NE(GetAutomationErrorCode(), S_OK);
}

class ValueEnumeration : public testing::Test {
protected:
    // An AutomationObject for a ValueCollection of `items` (taken over).
    void Open(std::vector<VARIANT> items, bool failing = false)
    {
        // The creation reference is not released here; it passes to the new record.
        collection = NewAutomationObject(new ValueCollection(std::move(items), failing));
        ASSERT_NE(collection, nullptr);
    }
    void TearDown() override
    {
        // A test that releases the collection itself must set the pointer to null, or it would be
        // released twice.
        if (collection != nullptr) AutomationRelease(collection);
        EXPECT_EQ(LiveObjectCount(), 0);
    }
    ObjectEnumeration* OpenItself() { return AutomationOpenEnumeration(collection, u""); }

    AutomationObject* collection = nullptr;
};

TEST_F(ValueEnumeration, PlainValuesComeAsVariantsButNotAsObjects)
{
    Open({I4Value(7), TextValue(u"two"), R8Value(2.5)});
    ObjectEnumeration* values = OpenItself();
    ASSERT_NE(values, nullptr);

    // The item is consumed by the failed conversion.
    EXPECT_EQ(EnumerationNextObject(values), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), DISP_E_TYPEMISMATCH);
    VARIANT* second = EnumerationNextVariant(values);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->vt, VT_BSTR);
    EXPECT_EQ(Text(second->bstrVal), u"two");
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);
    // The caller owns both the contents and the memory block. VariantClear frees the string and
    // CoTaskMemFree the VARIANT; the number read next owns nothing, so it needs only the second
    // step.
    VariantClear(second);
    CoTaskMemFree(second);
    VARIANT* third = EnumerationNextVariant(values);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->dblVal, 2.5);
    CoTaskMemFree(third);
    EXPECT_EQ(EnumerationNextVariant(values), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), S_FALSE);
    EnumerationRelease(values);
}

TEST_F(ValueEnumeration, AnEmptyCommandWithAStatementEnumeratesTheObjectItself)
{
    Open({I4Value(1)});
    CommandStatement* statement = nullptr;
    // A path this collection could not follow. Getting the item 1 below proves that the empty
    // command decides and the statement is not used.
    ASSERT_EQ(ParseCommand(u"Nothing\\Here", &statement), S_OK);
    ObjectEnumeration* values = AutomationOpenEnumeration(collection, u"", statement);
    // Freed before the first item is read, so the enumeration must not depend on the statement.
    FreeCommandStatement(statement);
    ASSERT_NE(values, nullptr);
    VARIANT* item = EnumerationNextVariant(values);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->lVal, 1);
    CoTaskMemFree(item);
    EnumerationRelease(values);
}

TEST_F(ValueEnumeration, ObjectItemsBecomeRecordsAndANullObjectIsRefused)
{
    auto* source = new EventSource();
    VARIANT object{};
    object.vt = VT_DISPATCH;
    object.pdispVal = source;  // the collection holds the creation's reference
    // The type says object while the zeroed pointer is null, which is the case to be refused.
    VARIANT nothing{};
    nothing.vt = VT_DISPATCH;
    Open({nothing, object});
    ObjectEnumeration* items = OpenItself();
    ASSERT_NE(items, nullptr);

    // The null object is used up by the refusal, so the following call moves on to the real one
    // instead of failing again.
    EXPECT_EQ(EnumerationNextObject(items), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), E_POINTER);
    AutomationObject* record = EnumerationNextObject(items);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(AutomationReadString(record, u"Name"), u"EventSource");
    AutomationRelease(record);
    EnumerationRelease(items);
}

TEST_F(ValueEnumeration, AnEnumerationOutlivesTheObjectThatOpenedIt)
{
    Open({I4Value(1), I4Value(2)});
    ObjectEnumeration* values = OpenItself();
    ASSERT_NE(values, nullptr);
    // Drops the test's only record of the collection, so the enumeration must keep alive whatever
    // it reads from. The pointer is then cleared for TearDown.
    AutomationRelease(collection);
    collection = nullptr;
    VARIANT* item = EnumerationNextVariant(values);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->lVal, 1);
    CoTaskMemFree(item);
    EnumerationRelease(values);
}

TEST_F(ValueEnumeration, TheCollectionsExceptionIsRecordedWithItsDescription)
{
    // The flag makes the collection raise an exception when it is enumerated. Its own description
    // must be recorded in place of the general text for DISP_E_EXCEPTION.
    Open({}, true);
    EXPECT_EQ(OpenItself(), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), DISP_E_EXCEPTION);
    EXPECT_EQ(GetAutomationErrorMessage(), u"The collection is not available.");
}

}  // namespace
