/*
 * Checks the events the spreadsheet application raises, as heard by a client that connects through
 * a connection point. The fixture finds the events interface in the type library and advises an
 * EventSink; tests then act on the application through CallMember and compare the sink's list of
 * events, the files on disk and the return codes. A test sets onEvent to act from inside an event,
 * by cancelling it or calling back into the server. Events arrive during the call that causes
 * them, so the list can be read as soon as that call returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/spreadsheet/spreadsheet.h"
#include "tests/platform/spreadsheet/server_client.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/variant_values.h"

namespace {
// The template in the source tree is never opened itself; tests work on copies of it.
const std::filesystem::path TEMPLATE = std::filesystem::path(CERTLEDGER_SOURCE_DIR) / "resources" / "s1.xlsx";
constexpr WORD PUT = DISPATCH_PROPERTYPUT;

// How a sink sees one argument: a workbook or worksheet by its name, a range by its cell and
// text, a Boolean as Basic shows it, a by-reference one with "&".
std::string Shown(const VARIANT& argument)
{
    // Yields "True" or "False" whichever nonzero value stands for true.
    auto shownBool = [](VARIANT_BOOL value) { return std::string(value != VARIANT_FALSE ? "True" : "False"); };
    if (argument.vt == VT_BOOL) return shownBool(argument.boolVal);
    if (argument.vt == (VT_BYREF | VT_BOOL)) return "&" + shownBool(*argument.pboolVal);
    if (argument.vt != VT_DISPATCH || argument.pdispVal == nullptr) return "?";
    IDispatch* object = argument.pdispVal;
    // A Row member tells a range from a workbook or worksheet, which are shown by name. The cell's
    // text is read during the event, so it shows what the cell holds at that moment.
    if (HasMember(object, u"Row"))
        return "R" + TextToUtf8(MemberText(object, u"Row")) + "C" + TextToUtf8(MemberText(object, u"Column")) + "='" +
               TextToUtf8(MemberText(object, u"Text")) + "'";
    return "'" + TextToUtf8(MemberText(object, u"Name")) + "'";
}

// A sink of the application's events. It knows them only through the type information the
// application gives, as a client does; it writes down each event it hears, such as
// "WorkbookOpen('ledger.xlsx')", and then runs `onEvent`.
class EventSink final : public IDispatch {
public:
    // The smart pointer takes over the raw pointer without counting, so the AddRef gives the sink
    // a reference of its own and the caller keeps his.
    explicit EventSink(ITypeInfo* events) : events_(events) { events_->AddRef(); }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        *object = nullptr;
        // The events interface is answered with the same IDispatch pointer, because its events are
        // delivered through Invoke.
        if (!(iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_SpreadsheetAppEvents)) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        // The count is copied first: after the delete the member can no longer be read.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    // Lets a test see whether the server still holds the sink.
    ULONG References() const { return references_; }
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) override
    {
        // The caller receives a counted reference and has to release it.
        events_->AddRef();
        *typeInfo = events_.Get();
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* dispids) override
    {
        return DispGetIDsOfNames(events_.Get(), names, count, dispids);
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        EXPECT_EQ(flags, DISPATCH_METHOD);
        BSTR name = nullptr;
        UINT found = 0;
        // The name is looked up by DISPID in the type information, so an event the library does
        // not describe fails here.
        EXPECT_EQ(events_->GetNames(member, &name, 1, &found), S_OK) << member;
        std::string event = TextToUtf8(Text(name, SysStringLen(name))) + "(";
        SysFreeString(name);
        // Arguments are held last first, so counting down restores the declared order. For
        // WorkbookBeforeSave, index 2 is the workbook, 1 the plain Boolean and 0 the by-reference
        // one.
        for (UINT i = params->cArgs; i-- > 0;) event += Shown(params->rgvarg[i]) + (i > 0 ? ", " : "");
        event += ")";
        // Written down before the handler runs, so events the handler itself causes come after
        // this one in the list.
        heard.push_back(event);
        // The handler gets the local string, not the list's entry: a nested event adds to the list
        // and may move its entries.
        if (onEvent) onEvent(event, *params);
        return S_OK;
    }

    std::vector<std::string> heard;
    std::function<void(const std::string& event, DISPPARAMS& params)> onEvent;

private:
    // Private, so a sink can live only on the heap and ends through Release.
    ~EventSink() = default;
    InterfaceRef<ITypeInfo> events_;
    // The first reference belongs to whoever creates the sink; the fixture gives it up in
    // TearDown.
    ULONG references_ = 1;
};

bool StartsWith(const std::string& text, std::string_view start)
{
    return text.compare(0, start.size(), start) == 0;
}

// Valid only for an event whose last parameter is a by-reference Boolean; with another event the
// wrong member of the VARIANT would be read. Callers therefore check the event's name first.
void Cancel(DISPPARAMS& params)
{
    *params.rgvarg[0].pboolVal = VARIANT_TRUE;  // Cancel is the last parameter of the Before events
}

class SpreadsheetEvents : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RegisterSpreadsheetServer(), S_OK); }

    // Connects the sink the way a client that knows no IID does: the first connection point
    // whose interface the application's type library describes.
    void SetUp() override
    {
        application = NewSpreadsheetApplication();
        ASSERT_TRUE(application);
        UINT count = 0;
        ASSERT_EQ(application->GetTypeInfoCount(&count), S_OK);
        ASSERT_EQ(count, 1u);
        InterfaceRef<ITypeInfo> typeInfo;
        ASSERT_EQ(application->GetTypeInfo(0, 0, typeInfo.Receive()), S_OK);
        InterfaceRef<ITypeLib> library;
        ASSERT_EQ(typeInfo->GetContainingTypeLib(library.Receive(), nullptr), S_OK);

        InterfaceRef<IConnectionPointContainer> container;
        ASSERT_EQ(application->QueryInterface(IID_IConnectionPointContainer, container.ReceiveVoid()), S_OK);
        InterfaceRef<IEnumConnectionPoints> points;
        ASSERT_EQ(container->EnumConnectionPoints(points.Receive()), S_OK);
        InterfaceRef<ITypeInfo> events;
        // The result of the lookup is not needed: an interface the library does not describe
        // leaves the pointer null and the loop moves on. When the points run out, Next no longer
        // gives S_OK and the set-up fails.
        while (!events) {
            ASSERT_EQ(points->Next(1, point.Receive(), nullptr), S_OK) << "no point the library describes";
            IID outgoing;
            ASSERT_EQ(point->GetConnectionInterface(&outgoing), S_OK);
            library->GetTypeInfoOfGuid(outgoing, events.Receive());
        }
        sink = new EventSink(events.Get());
        // The cookie identifies this connection and is needed to end it.
        ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    }

    void TearDown() override
    {
        // After Quit the connection is already gone and this call fails, which is harmless, so its
        // result is not checked.
        if (point) point->Unadvise(cookie);
        application.Reset();
        // Comes after the disconnect and the release of the application: the fixture's reference
        // must then be the last one. The sink is null if SetUp failed early, as TearDown runs even
        // then.
        if (sink != nullptr) {
            EXPECT_EQ(sink->Release(), 0u);  // the server kept no reference
        }
        CoUninitialize();
    }

    std::filesystem::path CopyOfTemplate(const char* name = "ledger.xlsx")
    {
        const auto path = dir.path / name;
        std::filesystem::copy_file(TEMPLATE, path);
        return path;
    }
    // Gives null if the open fails, so callers that need the workbook assert it.
    InterfaceRef<IDispatch> Open(const std::filesystem::path& path)
    {
        auto workbooks = MemberObject(application.Get(), u"Workbooks");
        return MemberObject(workbooks.Get(), u"Open", {TextValue(path.u16string())});
    }
    std::int64_t WorkbookCount()
    {
        auto workbooks = MemberObject(application.Get(), u"Workbooks");
        // A failed read gives empty text, which makes stoll throw and the test fail.
        return std::stoll(TextToUtf8(MemberText(workbooks.Get(), u"Count")));
    }

    TempDir dir;
    InterfaceRef<IDispatch> application;
    InterfaceRef<IConnectionPoint> point;
    EventSink* sink = nullptr;
    DWORD cookie = 0;
};

TEST_F(SpreadsheetEvents, EventsArriveWithTheirNamesAndParameters)
{
    IDispatch* excel = application.Get();
    auto workbook = Open(CopyOfTemplate());
    ASSERT_TRUE(workbook);
    // Reached through the application, the cell is on the active sheet. The put passes row, column
    // and, last, the value.
    ASSERT_EQ(CallMember(excel, u"Cells", PUT, {I4Value(5), I4Value(1), TextValue(u"x")}), S_OK);
    auto sheet = MemberObject(excel, u"ActiveSheet");
    ASSERT_EQ(CallMember(sheet.Get(), u"Range", PUT, {TextValue(u"B7"), R8Value(2.5)}), S_OK);
    auto cell = MemberObject(sheet.Get(), u"Cells", {I4Value(6), I4Value(3)});
    ASSERT_EQ(CallMember(cell.Get(), u"Value", PUT, {BoolValue(true)}), S_OK);
    // Reading changes nothing, and neither does a write that is refused.
    EXPECT_EQ(MemberText(excel, u"Cells", {I4Value(5), I4Value(1)}), u"x");
    // Row 0 does not exist, as rows count from 1; the refused write must not show up in the list
    // below.
    EXPECT_NE(CallMember(excel, u"Cells", PUT, {I4Value(0), I4Value(1), I4Value(1)}), S_OK);
    ASSERT_EQ(CallMember(workbook.Get(), u"Save", DISPATCH_METHOD), S_OK);
    ASSERT_EQ(CallMember(workbook.Get(), u"Close", DISPATCH_METHOD), S_OK);
    auto workbooks = MemberObject(excel, u"Workbooks");
    ASSERT_EQ(CallMember(workbooks.Get(), u"Add", DISPATCH_METHOD), S_OK);

    // The whole list is compared, so an extra event fails the test as surely as a missing one.
    // Closing after a save raises no second save event.
    EXPECT_EQ(sink->heard,
              (std::vector<std::string>{
                  "WorkbookOpen('ledger.xlsx')",
                  "SheetChange('台账', R5C1='x')",  // raised once the cell holds its new value
                  "SheetChange('台账', R7C2='2.5')", "SheetChange('台账', R6C3='TRUE')",
                  "WorkbookBeforeSave('ledger.xlsx', False, &False)", "WorkbookBeforeClose('ledger.xlsx', &False)",
                  "NewWorkbook('')",  // a new workbook has no name before it is saved
              }));
}

TEST_F(SpreadsheetEvents, CancelInBeforeSaveKeepsTheFileAsItWas)
{
    const auto path = CopyOfTemplate();
    // Both the bytes and the time are kept, as a rewrite with equal content would show only in the
    // time.
    const std::string pristine = BytesOf(path);
    const auto modified = std::filesystem::last_write_time(path);
    auto workbook = Open(path);
    ASSERT_EQ(CallMember(application.Get(), u"Cells", PUT, {I4Value(5), I4Value(1), TextValue(u"unsaved")}), S_OK);
    sink->onEvent = [](const std::string& event, DISPPARAMS& params) {
        if (StartsWith(event, "WorkbookBeforeSave")) Cancel(params);
    };

    const auto elsewhere = dir.path / "elsewhere.xlsx";
    // A cancelled save is not an error for the caller: it returns S_OK, and the Saved property
    // tells that nothing was written.
    EXPECT_EQ(CallMember(workbook.Get(), u"Save", DISPATCH_METHOD), S_OK);
    EXPECT_EQ(CallMember(workbook.Get(), u"SaveAs", DISPATCH_METHOD, {TextValue(elsewhere.u16string())}), S_OK);
    EXPECT_TRUE(BytesOf(path) == pristine) << "the file changed";
    EXPECT_EQ(std::filesystem::last_write_time(path), modified);
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    EXPECT_EQ(MemberText(workbook.Get(), u"Saved"), u"False");
    // The cancelled SaveAs must not have moved the workbook to the new path either.
    EXPECT_EQ(MemberText(workbook.Get(), u"FullName"), path.u16string());

    // The same call without the handler now saves, which shows that the cancelling was what held
    // it back.
    sink->onEvent = nullptr;
    ASSERT_EQ(CallMember(workbook.Get(), u"Save", DISPATCH_METHOD), S_OK);
    EXPECT_TRUE(BytesOf(path) != pristine) << "the file was not saved";
    EXPECT_EQ(MemberText(workbook.Get(), u"Saved"), u"True");
}

TEST_F(SpreadsheetEvents, CancelInBeforeCloseKeepsThatWorkbookOpen)
{
    const auto kept = CopyOfTemplate("kept.xlsx");
    const std::string pristine = BytesOf(kept);
    auto keptWorkbook = Open(kept);
    // The returned reference is dropped at once, yet the workbook stays open: the count below is
    // 2.
    ASSERT_TRUE(Open(CopyOfTemplate("closed.xlsx")));
    sink->onEvent = [](const std::string& event, DISPPARAMS& params) {
        // The full text is compared, so closed.xlsx is let go while kept.xlsx is held.
        if (event == "WorkbookBeforeClose('kept.xlsx', &False)") Cancel(params);
    };

    // With two workbooks open, the cell is reached through this workbook's own sheet and not
    // through whichever is active.
    auto keptSheet = MemberObject(keptWorkbook.Get(), u"ActiveSheet");
    ASSERT_EQ(CallMember(keptSheet.Get(), u"Cells", PUT, {I4Value(5), I4Value(1), TextValue(u"x")}), S_OK);
    // True asks for the changes to be saved on closing. The cancel comes first, so the file must
    // stay untouched.
    EXPECT_EQ(CallMember(keptWorkbook.Get(), u"Close", DISPATCH_METHOD, {BoolValue(true)}), S_OK);
    EXPECT_EQ(WorkbookCount(), 2);
    auto workbooks = MemberObject(application.Get(), u"Workbooks");
    EXPECT_EQ(CallMember(workbooks.Get(), u"Close", DISPATCH_METHOD), S_OK);
    // One refusal does not stop the collection's Close: the other workbook still goes.
    EXPECT_EQ(WorkbookCount(), 1);
    EXPECT_EQ(MemberText(keptWorkbook.Get(), u"Name"), u"kept.xlsx");  // still open and usable
    EXPECT_TRUE(BytesOf(kept) == pristine) << "the cancelled close saved";
    // Asked twice, once by its own Close and once by the collection's; closed.xlsx was asked once.
    EXPECT_EQ(std::count(sink->heard.begin(), sink->heard.end(), "WorkbookBeforeClose('kept.xlsx', &False)"), 2);
    EXPECT_EQ(std::count(sink->heard.begin(), sink->heard.end(), "WorkbookBeforeClose('closed.xlsx', &False)"), 1);

    sink->onEvent = nullptr;
    EXPECT_EQ(CallMember(keptWorkbook.Get(), u"Close", DISPATCH_METHOD), S_OK);
    EXPECT_EQ(WorkbookCount(), 0);
}

TEST_F(SpreadsheetEvents, ASinkMayCallBackIntoTheServer)
{
    const auto path = CopyOfTemplate();
    auto workbook = Open(path);
    IDispatch* excel = application.Get();
    sink->onEvent = [excel](const std::string& event, DISPPARAMS&) {
        // The write raises SheetChange, which enters this same handler while it is still running,
        // so only the save event may lead to a write.
        if (StartsWith(event, "WorkbookBeforeSave")) {
            EXPECT_EQ(CallMember(excel, u"Cells", PUT, {I4Value(9), I4Value(1), TextValue(u"stamped")}), S_OK);
        }
    };
    ASSERT_EQ(CallMember(workbook.Get(), u"Save", DISPATCH_METHOD), S_OK);
    // The change follows the save event although it happened inside it, as each event is noted
    // before its handler runs.
    EXPECT_EQ(sink->heard, (std::vector<std::string>{
                               "WorkbookOpen('ledger.xlsx')",
                               "WorkbookBeforeSave('ledger.xlsx', False, &False)",
                               "SheetChange('台账', R9C1='stamped')",
                           }));
    ASSERT_EQ(CallMember(workbook.Get(), u"Close", DISPATCH_METHOD), S_OK);

    // What the sink wrote before the save went into the file.
    auto saved = Workbook::Open(path);
    // Read from disk with the workbook library and not through the server, so this proves what was
    // written and not what was in memory.
    ASSERT_TRUE(saved.Ok());
    auto cell = saved.Value().ReadCell(saved.Value().ActiveWorksheet(), 9, 1);
    ASSERT_TRUE(cell.Ok());
    EXPECT_EQ(cell.Value(), TextCell(u"stamped"));
}

TEST_F(SpreadsheetEvents, ASaveWhoseWorkbookASinkClosedFails)
{
    const auto path = CopyOfTemplate();
    const std::string pristine = BytesOf(path);
    auto workbook = Open(path);
    ASSERT_EQ(CallMember(application.Get(), u"Cells", PUT, {I4Value(5), I4Value(1), TextValue(u"x")}), S_OK);
    sink->onEvent = [](const std::string& event, DISPPARAMS& params) {
        if (StartsWith(event, "WorkbookBeforeSave")) {
            // Index 2 is the first of the event's three parameters, the workbook being saved.
            EXPECT_EQ(CallMember(params.rgvarg[2].pdispVal, u"Close", DISPATCH_METHOD), S_OK);
        }
    };
    // The workbook vanishes between the event and the writing. Unlike a cancelled save, this one
    // reports an error, since nobody asked for it to be dropped.
    EXPECT_EQ(CallMember(workbook.Get(), u"Save", DISPATCH_METHOD), DISP_E_EXCEPTION);
    EXPECT_TRUE(BytesOf(path) == pristine) << "the file changed";
    EXPECT_EQ(WorkbookCount(), 0);
}

TEST_F(SpreadsheetEvents, QuitRaisesNothingAndLetsTheSinksGo)
{
    ASSERT_TRUE(Open(CopyOfTemplate()));
    // The other reference is the fixture's own, from creation.
    EXPECT_EQ(sink->References(), 2u);  // the connection holds one
    ASSERT_EQ(CallMember(application.Get(), u"Quit", DISPATCH_METHOD), S_OK);
    // Quit ends the open workbook without a WorkbookBeforeClose, so a sink has no chance to cancel
    // it.
    EXPECT_EQ(sink->heard, std::vector<std::string>{"WorkbookOpen('ledger.xlsx')"});
    EXPECT_EQ(sink->References(), 1u);
    // Quit has already ended the connection, so its cookie is no longer known although the point
    // itself can still be called.
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
}

}  // namespace
