#include <gtest/gtest.h>

#include <filesystem>

#include "automation/automation.h"
#include "platform/spreadsheet/spreadsheet_server.h"
#include "tests/automation/test_sources.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/variant_values.h"

namespace {

const Text PARTLY = u"The operation completed, but was only partially successful.";

// Each item's Name, in order, until the enumeration ends; items are released as they come.
std::vector<Text> NamesOf(ObjectEnumeration* enumeration)
{
    std::vector<Text> names;
    while (AutomationObject* item = enumeration->operationsTable->NextObject(enumeration)) {
        names.push_back(item->operationsTable->ReadString(item, u"Name", nullptr));
        item->operationsTable->Release(item);
    }
    return names;
}

class SpreadsheetEnumeration : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RegisterSpreadsheetServer(), S_OK); }
    void SetUp() override
    {
        application = CreateAutomationObject(u"Excel.Application", 0, true);
        ASSERT_NE(application, nullptr);
    }
    void TearDown() override
    {
        Ops().CallMethod(application, u"Quit()", nullptr);
        Ops().Release(application);
        EXPECT_EQ(liveObjectCount, 0);
    }
    const AutomationObjectOps& Ops() const { return *application->operationsTable; }

    // A workbook with two sheets, written by an independent program.
    std::filesystem::path TwoSheetWorkbook()
    {
        const std::filesystem::path path = dir.path / "two sheets.xlsx";
        const ProgramRun run =
            RunProgram({"/usr/bin/python3", "-c",
                        "import sys, openpyxl\nwb = openpyxl.Workbook()\nwb.active.title = 'Ledger'\n"
                        "wb.create_sheet('Calibrations')\nwb.save(sys.argv[1])\n",
                        path.string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return path;
    }

    TempDir dir;
    AutomationObject* application = nullptr;
};

TEST_F(SpreadsheetEnumeration, AnEmptyCollectionEndsAtOnce)
{
    ObjectEnumeration* workbooks = Ops().OpenEnumeration(application, u"Workbooks", nullptr);
    ASSERT_NE(workbooks, nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);
    EXPECT_EQ(workbooks->operationsTable->NextObject(workbooks), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), S_FALSE);
    EXPECT_EQ(GetAutomationErrorMessage(), PARTLY);
    workbooks->operationsTable->Release(workbooks);
}

TEST_F(SpreadsheetEnumeration, TheSheetsOfAWorkbookComeInOrderAndAgainAfterReset)
{
    const Text path = Utf8ToText(TwoSheetWorkbook().string());
    ASSERT_EQ(Ops().CallMethod(application, u"Workbooks\\Open('" + path + u"')", nullptr), S_OK);

    ObjectEnumeration* sheets = Ops().OpenEnumeration(application, u"ActiveWorkbook\\Worksheets", nullptr);
    ASSERT_NE(sheets, nullptr);
    EXPECT_EQ(NamesOf(sheets), (std::vector<Text>{u"Ledger", u"Calibrations"}));
    EXPECT_EQ(GetAutomationErrorCode(), S_FALSE);
    EXPECT_EQ(sheets->operationsTable->NextVariant(sheets), nullptr);

    EXPECT_EQ(sheets->operationsTable->Reset(sheets), S_OK);
    AutomationObject* first = sheets->operationsTable->NextObject(sheets);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->operationsTable->ReadString(first, u"Name", nullptr), u"Ledger");
    first->operationsTable->Release(first);
    sheets->operationsTable->Release(sheets);
    Ops().CallMethod(application, u"ActiveWorkbook\\Close(0)", nullptr);
}

TEST_F(SpreadsheetEnumeration, ACollectionThatCannotBeReadGivesNoEnumeration)
{
    // No workbook is open, so ActiveWorkbook is Nothing.
    EXPECT_EQ(Ops().OpenEnumeration(application, u"ActiveWorkbook\\Worksheets", nullptr), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), S_FALSE);
    // An object that is no collection.
    EXPECT_EQ(Ops().OpenEnumeration(application, u"", nullptr), nullptr);
    EXPECT_NE(GetAutomationErrorCode(), S_OK);
}

class ValueEnumeration : public testing::Test {
protected:
    // An AutomationObject for a ValueCollection of `items` (taken over).
    void Open(std::vector<VARIANT> items, bool failing = false)
    {
        collection = NewAutomationObject(new ValueCollection(std::move(items), failing));
        ASSERT_NE(collection, nullptr);
    }
    void TearDown() override
    {
        if (collection != nullptr) collection->operationsTable->Release(collection);
        EXPECT_EQ(liveObjectCount, 0);
    }
    ObjectEnumeration* OpenItself() { return collection->operationsTable->OpenEnumeration(collection, u"", nullptr); }

    AutomationObject* collection = nullptr;
};

TEST_F(ValueEnumeration, PlainValuesComeAsVariantsButNotAsObjects)
{
    Open({I4Value(7), TextValue(u"two"), R8Value(2.5)});
    ObjectEnumeration* values = OpenItself();
    ASSERT_NE(values, nullptr);
    const EnumerationOps& ops = *values->operationsTable;

    // The item is consumed by the failed conversion.
    EXPECT_EQ(ops.NextObject(values), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), DISP_E_TYPEMISMATCH);
    VARIANT* second = ops.NextVariant(values);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->vt, VT_BSTR);
    EXPECT_EQ(Text(second->bstrVal), u"two");
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);
    VariantClear(second);
    CoTaskMemFree(second);
    VARIANT* third = ops.NextVariant(values);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->dblVal, 2.5);
    CoTaskMemFree(third);
    EXPECT_EQ(ops.NextVariant(values), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), S_FALSE);
    ops.Release(values);
}

TEST_F(ValueEnumeration, AnEmptyCommandWithAStatementEnumeratesTheObjectItself)
{
    Open({I4Value(1)});
    CommandStatement* statement = nullptr;
    ASSERT_EQ(ParseCommand(u"Nothing\\Here", &statement), S_OK);
    ObjectEnumeration* values = collection->operationsTable->OpenEnumeration(collection, u"", statement);
    FreeCommandStatement(statement);
    ASSERT_NE(values, nullptr);
    VARIANT* item = values->operationsTable->NextVariant(values);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->lVal, 1);
    CoTaskMemFree(item);
    values->operationsTable->Release(values);
}

TEST_F(ValueEnumeration, ObjectItemsBecomeRecordsAndANullObjectIsRefused)
{
    auto* source = new EventSource();
    VARIANT object{};
    object.vt = VT_DISPATCH;
    object.pdispVal = source;  // the collection holds the creation's reference
    VARIANT nothing{};
    nothing.vt = VT_DISPATCH;
    Open({nothing, object});
    ObjectEnumeration* items = OpenItself();
    ASSERT_NE(items, nullptr);

    EXPECT_EQ(items->operationsTable->NextObject(items), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), E_POINTER);
    AutomationObject* record = items->operationsTable->NextObject(items);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->operationsTable->ReadString(record, u"Name", nullptr), u"EventSource");
    record->operationsTable->Release(record);
    items->operationsTable->Release(items);
}

TEST_F(ValueEnumeration, AnEnumerationOutlivesTheObjectThatOpenedIt)
{
    Open({I4Value(1), I4Value(2)});
    ObjectEnumeration* values = OpenItself();
    ASSERT_NE(values, nullptr);
    collection->operationsTable->Release(collection);
    collection = nullptr;
    VARIANT* item = values->operationsTable->NextVariant(values);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->lVal, 1);
    CoTaskMemFree(item);
    values->operationsTable->Release(values);
}

TEST_F(ValueEnumeration, TheCollectionsExceptionIsRecordedWithItsDescription)
{
    Open({}, true);
    EXPECT_EQ(OpenItself(), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), DISP_E_EXCEPTION);
    EXPECT_EQ(GetAutomationErrorMessage(), u"The collection is not available.");
}

}  // namespace
