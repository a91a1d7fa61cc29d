/*
 * Drives the event side of automation objects: handlers are attached to a source object, a method
 * call on that source makes it raise an event, and the sink passes the event to the handlers. The
 * handlers append what they received to one shared log, so a test can compare which handlers ran,
 * in what order and with which parameters. The fixture builds a window and a hosted source for
 * each test and checks afterwards that no object survived. Later tests cover nested events,
 * detaching, sinks that outlive their owner and a spreadsheet server whose save is cancelled.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/automation.h"
#include "platform/spreadsheet/spreadsheet_server.h"
#include "tests/automation/test_sources.h"
#include "tests/support/temp_dir.h"
#include "tests/support/variant_values.h"

namespace {

// What the handlers heard, oldest first: "<handler>:<event>:<parameter count>:<first parameter>".
std::vector<Text>& Heard()
{
    // Built on first use and shared by the handlers and the tests of the process, because a plain
    // function pointer has no fixture to write to. SetUp empties it so that one test does not see
    // another's entries.
    static std::vector<Text> heard;
    return heard;
}

// Parameter 1 is read only when there is one, because reading an index the event does not have
// records an error. Ping('hello') heard by CatchAll becomes "all:Pinged:1:hello".
void Hear(TextView handler, AutomationObject* owner, TextView eventName, std::int32_t count)
{
    const Text first = count > 0 ? AutomationEventArgString(owner, 1) : Text();
    Heard().push_back(Text(handler) + u":" + Text(eventName) + u":" + Utf8ToText(std::to_string(count)) + u":" + first);
}

void CatchAll(AutomationObject* owner, TextView eventName, std::int32_t count)
{
    Hear(u"all", owner, eventName, count);
}

void Named(AutomationObject* owner, TextView eventName, std::int32_t count)
{
    Hear(u"named", owner, eventName, count);
}

std::int64_t AnswerInteger(AutomationObject*, TextView, std::int32_t)
{
    // 2^40 does not fit in 32 bits, so an answer narrowed on its way to the source would fail the
    // comparison.
    return 1LL << 40;
}
double AnswerReal(AutomationObject*, TextView, std::int32_t)
{
    return 2.5;
}
Text AnswerText(AutomationObject* owner, TextView eventName, std::int32_t count)
{
    Hear(u"text", owner, eventName, count);
    return u"forty-two";
}
void AnswerVariant(AutomationObject* owner, TextView eventName, std::int32_t count, VARIANT* result)
{
    Hear(u"variant", owner, eventName, count);
    // The result pointer is null when there is nowhere to put an answer, so it is checked before
    // the write.
    if (result != nullptr) *result = BoolValue(true);
}

// Cancels whatever event has a Cancel parameter by reference.
void Cancel(AutomationObject* owner, TextView eventName, std::int32_t count)
{
    Hear(u"cancel", owner, eventName, count);
    void* referenced = nullptr;
    // The count doubles as the index of the last parameter: 2 for BeforeChange, 3 for
    // WorkbookBeforeSave. The pointer is written only when that parameter is a boolean by
    // reference, since for another type it would point at something of a different size.
    if (AutomationEventArgByRef(owner, count, &referenced) == VT_BOOL)
        *static_cast<VARIANT_BOOL*>(referenced) = VARIANT_TRUE;
}

// While the ping is dispatched, a change raises an event of its own.
void ChangeWhilePinged(AutomationObject* owner, TextView eventName, std::int32_t count)
{
    // The change comes before Hear on purpose: the outer parameters are then read after a complete
    // inner event has come and gone.
    AutomationCallMethod(owner, u"Change(5)");
    Hear(u"outer", owner, eventName, count);
}

// Detaches the very sink that is calling it.
void DetachItself(AutomationObject* owner, TextView eventName, std::int32_t count)
{
    Hear(u"detach", owner, eventName, count);
    // An empty event name with a null handler detaches the catch-all and with it the sink, while
    // that sink is still on the call stack.
    AutomationAttachEventHandler(owner, u"", nullptr, RETURN_NONE);
}

// Converts into a fresh VARIANT, so the value passed in stays untouched and is still the caller's
// to clear. An empty value becomes an empty text, and a failed conversion becomes "?".
Text TextOf(const VARIANT& value)
{
    VARIANT text;
    VariantInit(&text);
    if (FAILED(VariantChangeType(&text, &value, VARIANT_LOCALBOOL, VT_BSTR))) return u"?";
    Text result(text.bstrVal);
    VariantClear(&text);
    return result;
}

// The handlers have different signatures but are stored as one pointer type. The return type given
// to Attach tells the sink which signature to call, so the two must agree: RETURN_INTEGER with a
// function that returns std::int64_t, RETURN_VARIANT with one that takes a VARIANT pointer.
EventHandler Handler(auto function)
{
    return reinterpret_cast<EventHandler>(function);
}

// Owns a window and a source hosted in it for each test. A test that releases the source itself
// must set the pointer to null, or TearDown would release it again.
class EventSinks : public testing::Test {
protected:
    // Runs once before the first test of the suite, because SetUp creates objects by ProgID and
    // the classes must be registered by then.
    static void SetUpTestSuite()
    {
        RegisterTestSources();
        ASSERT_EQ(RegisterSpreadsheetServer(), S_OK);
    }
    void SetUp() override
    {
        Heard().clear();
        window = CreateSystemWindow(0);
        // The window has to exist first, since the source is hosted in it. When the assertion
        // fails, the test body is skipped but TearDown still runs.
        source = CreateHostedAutomationObject(EVENT_SOURCE_PROGID, window, true);
        ASSERT_NE(source, nullptr);
    }
    void TearDown() override
    {
        // Null when creation failed or the test has already released the source. The release comes
        // before the window is destroyed and before the counts, which would otherwise still
        // include this object.
        if (source != nullptr) AutomationRelease(source);
        DestroyWindow(window);
        EXPECT_EQ(EventSource::Live(), 0);
        EXPECT_EQ(LiveObjectCount(), 0);
    }
    // A null object stands for the fixture's source, so most tests name only the event and the
    // handler.
    HRESULT Attach(TextView eventName, EventHandler handler, std::int32_t returnType = RETURN_NONE,
                   AutomationObject* object = nullptr)
    {
        object = object != nullptr ? object : source;
        return AutomationAttachEventHandler(object, eventName, handler, returnType);
    }
    // What Ask() returned, as the handlers answered.
    VARIANT Ask()
    {
        // The answer is copied out bitwise and only its memory block is freed, without
        // VariantClear. A string inside it therefore passes to the caller, who has to clear the
        // returned value.
        VARIANT* answer = AutomationReadVariant(source, u"Ask()");
        EXPECT_NE(answer, nullptr);
        VARIANT value = answer != nullptr ? *answer : VARIANT{};
        CoTaskMemFree(answer);
        return value;
    }

    HWND window = 0;
    AutomationObject* source = nullptr;
};

TEST_F(EventSinks, TheCatchAllHandlerRunsBeforeTheNamedOne)
{
    ASSERT_EQ(Attach(u"", Handler(CatchAll)), S_OK);
    ASSERT_EQ(Attach(u"PINGED", Handler(Named)), S_OK);  // event names match without regard to case
    EXPECT_EQ(AutomationCallMethod(source, u"Ping('hello')"), S_OK);
    // The handlers see the source's own spelling "Pinged", not the "PINGED" used to attach. The
    // catch-all comes first although both handle the same event.
    EXPECT_EQ(Heard(), (std::vector<Text>{u"all:Pinged:1:hello", u"named:Pinged:1:hello"}));
}

TEST_F(EventSinks, ANamedHandlerAloneConnectsWithoutACatchAll)
{
    ASSERT_EQ(Attach(u"Pinged", Handler(Named)), S_OK);
    ASSERT_NE(source->eventSink, nullptr);
    EXPECT_EQ(source->eventSink->catchAllHandler, nullptr);
    AutomationCallMethod(source, u"Ping(3)");
    // Change raises BeforeChange, which has no handler here, so the log keeps only the ping.
    AutomationCallMethod(source, u"Change(4)");
    EXPECT_EQ(Heard(), (std::vector<Text>{u"named:Pinged:1:3"}));
}

TEST_F(EventSinks, NamedHandlersNeedAContainerWindow)
{
    AutomationObject* loose = CreateAutomationObject(EVENT_SOURCE_PROGID, 0, true);
    ASSERT_NE(loose, nullptr);
    // Named handlers are kept as properties of the container window, as the detaching test below
    // shows. Without a window there is nowhere to keep them, so the call fails and leaves no sink
    // behind.
    EXPECT_EQ(Attach(u"Pinged", Handler(Named), RETURN_NONE, loose), E_FAIL);
    EXPECT_EQ(GetAutomationErrorCode(), E_FAIL);
    EXPECT_EQ(loose->eventSink, nullptr);
    // The catch-all handler needs none.
    EXPECT_EQ(Attach(u"", Handler(CatchAll), RETURN_NONE, loose), S_OK);
    AutomationCallMethod(loose, u"Ping(1)");
    EXPECT_EQ(Heard(), (std::vector<Text>{u"all:Pinged:1:1"}));
    AutomationRelease(loose);
}

TEST_F(EventSinks, HandlersAnswerTheSourceAsTheirReturnTypeSays)
{
    struct Case {
        EventHandler handler;
        std::int32_t returnType;
        VARIANT expected;
    };
    const Case cases[] = {
        {Handler(AnswerInteger), RETURN_INTEGER, I8Value(1LL << 40)},
        {Handler(AnswerReal), RETURN_REAL, R8Value(2.5)},
        {Handler(AnswerText), RETURN_STRING, TextValue(u"forty-two")},
        {Handler(AnswerVariant), RETURN_VARIANT, BoolValue(true)},
        {Handler(Named), 9, VARIANT{}},  // an unknown return type counts as none
    };
    for (const Case& c : cases) {
        // Attaching to the same event again replaces the handler of the previous round, so each
        // round is answered by its own handler alone.
        ASSERT_EQ(Attach(u"Question", c.handler, c.returnType), S_OK);
        VARIANT answer = Ask();
        // The type is compared as well as the text, because a real 2.5 and a string "2.5" would
        // read the same as text.
        EXPECT_EQ(answer.vt, c.expected.vt) << c.returnType;
        EXPECT_EQ(TextOf(answer), TextOf(c.expected)) << c.returnType;
        VariantClear(&answer);
        VariantClear(const_cast<VARIANT*>(&c.expected));
    }
}

// RETURN_REAL is stored as RETURN_VARIANT: a catch-all with any return type is called with a
// result VARIANT. That is why AnswerVariant, and not a function returning double, fits here.
TEST_F(EventSinks, ACatchAllHandlerThatReturnsAnythingGetsTheResultVariant)
{
    ASSERT_EQ(Attach(u"", Handler(AnswerVariant), RETURN_REAL), S_OK);
    EXPECT_EQ(source->eventSink->catchAllReturnType, RETURN_VARIANT);
    VARIANT answer = Ask();
    EXPECT_EQ(answer.vt, VT_BOOL);
    EXPECT_EQ(answer.boolVal, VARIANT_TRUE);
}

TEST_F(EventSinks, AStringHandlerRunsWhenTheSourceWantsNoResult)
{
    // Pinged expects no answer, so the returned text goes nowhere. The log entry proves that the
    // handler was called all the same.
    ASSERT_EQ(Attach(u"Pinged", Handler(AnswerText), RETURN_STRING), S_OK);
    EXPECT_EQ(AutomationCallMethod(source, u"Ping('x')"), S_OK);
    EXPECT_EQ(Heard(), (std::vector<Text>{u"text:Pinged:1:x"}));
}

TEST_F(EventSinks, ANestedEventLeavesTheOuterParametersReadable)
{
    ASSERT_EQ(Attach(u"Pinged", Handler(ChangeWhilePinged)), S_OK);
    ASSERT_EQ(Attach(u"BeforeChange", Handler(Named)), S_OK);
    AutomationCallMethod(source, u"Ping('outer value')");
    // The inner event is logged first because the change runs before the outer handler calls Hear.
    // "outer value" shows that the parameters of the ping were in force again once BeforeChange
    // had ended.
    EXPECT_EQ(Heard(), (std::vector<Text>{u"named:BeforeChange:2:5", u"outer:Pinged:1:outer value"}));
    EXPECT_EQ(AutomationReadInteger(source, u"Value"), 5);
}

TEST_F(EventSinks, ACancelSetByReferenceStopsTheChange)
{
    ASSERT_EQ(Attach(u"BeforeChange", Handler(Cancel)), S_OK);
    AutomationCallMethod(source, u"Change(7)");
    EXPECT_EQ(Heard(), (std::vector<Text>{u"cancel:BeforeChange:2:7"}));
    // An empty text means that the value was never set: the 7 reached the handler as first
    // parameter, but the source gave up the change.
    EXPECT_EQ(AutomationReadString(source, u"Value"), u"");
}

void ReadWhileChanging(AutomationObject* owner, TextView, std::int32_t)
{
    // One parameter is read as two types. The text '12' from Change is converted each time, and
    // std::to_string prints six decimals for a double, hence "12" and then "12.000000".
    Heard().push_back(Utf8ToText(std::to_string(AutomationEventArgInteger(owner, 1))));
    Heard().push_back(Utf8ToText(std::to_string(AutomationEventArgReal(owner, 1))));
    // A by-value parameter: no type, and the out addresses stay as they were.
    void* referenced = &referenced;
    VARIANT* variant = nullptr;
    Heard().push_back(Utf8ToText(std::to_string(AutomationEventArgByRef(owner, 1, &referenced, &variant))));
    // The pointer starts out holding its own address, a value that no callee would store by
    // chance, so even writing a null would be noticed.
    Heard().push_back(referenced == &referenced && variant == nullptr ? u"untouched" : u"written");
    // Parameter 2 is the Cancel flag by reference. The returned type is VT_BOOL, which prints as
    // 11, without the by-reference bit.
    Heard().push_back(Utf8ToText(std::to_string(AutomationEventArgByRef(owner, 2, &referenced, &variant))));
    Heard().push_back(variant != nullptr && variant->pboolVal == referenced ? u"addresses" : u"no addresses");
    IUnknown* object = AutomationEventArgObject(owner, 1);
    Heard().push_back(object == nullptr ? Text(u"no object") : Text(u"object"));
    // BeforeChange has two parameters, so index 3 is out of range and gives an empty text with
    // E_INVALIDARG. The error code is read straight after, before another call can replace it.
    Heard().push_back(AutomationEventArgString(owner, 3));
    Heard().push_back(GetAutomationErrorCode() == E_INVALIDARG ? u"index refused" : u"index taken");
}

TEST_F(EventSinks, ParametersAreReadByIndexAndType)
{
    ASSERT_EQ(Attach(u"BeforeChange", Handler(ReadWhileChanging)), S_OK);
    AutomationCallMethod(source, u"Change('12')");
    EXPECT_EQ(Heard(), (std::vector<Text>{u"12", u"12.000000", u"0", u"untouched", u"11", u"addresses", u"no object",
                                          u"", u"index refused"}));
}

// E_FAIL marks the absence of a running event, unlike the E_INVALIDARG for a bad index within one.
// It is the same without a sink and with a sink that is idle.
TEST_F(EventSinks, ParametersCannotBeReadOutsideAnEvent)
{
    EXPECT_EQ(AutomationEventArgString(source, 1), u"");
    EXPECT_EQ(GetAutomationErrorCode(), E_FAIL);
    ASSERT_EQ(Attach(u"", Handler(CatchAll)), S_OK);
    EXPECT_EQ(AutomationEventArgInteger(source, 1), 0);
    EXPECT_EQ(GetAutomationErrorCode(), E_FAIL);
}

TEST_F(EventSinks, DetachingTheCatchAllRemovesTheHandlersOfTheWholeWindow)
{
    // The neighbour is a second source in the same container window, so its named handlers share
    // that window's property list.
    AutomationObject* neighbour = CreateAutomationObject(EVENT_SOURCE_PROGID, source->containerWindow, true);
    ASSERT_NE(neighbour, nullptr);
    ASSERT_EQ(Attach(u"", Handler(CatchAll)), S_OK);
    ASSERT_EQ(Attach(u"Pinged", Handler(Named)), S_OK);
    ASSERT_EQ(Attach(u"BeforeChange", Handler(Named), RETURN_NONE, neighbour), S_OK);
    const HWND container = source->containerWindow;
    ASSERT_TRUE(SetPropW(container, u"Keep", reinterpret_cast<HANDLE>(1)));
    // This property is named by an integer atom, not by a string. Code that goes through the
    // window's properties must not read such a name as text, and must leave the property in place.
    ASSERT_TRUE(SetPropW(container, MAKEINTATOM(0x1234), reinterpret_cast<HANDLE>(2)));

    EXPECT_EQ(Attach(u"", nullptr), S_OK);
    EXPECT_EQ(source->eventSink, nullptr);
    // Handlers live under the event name plus a suffix, and their return types under a second
    // name. Both must go, including those attached through the neighbour.
    EXPECT_EQ(GetPropW(container, u"Pinged_Autox"), nullptr);
    EXPECT_EQ(GetPropW(container, u"BeforeChange_RETURN_Autox"), nullptr);
    EXPECT_EQ(GetPropW(container, u"Keep"), reinterpret_cast<HANDLE>(1));
    EXPECT_EQ(GetPropW(container, MAKEINTATOM(0x1234)), reinterpret_cast<HANDLE>(2));

    AutomationCallMethod(source, u"Ping(1)");
    AutomationCallMethod(neighbour, u"Change(1)");
    EXPECT_EQ(Heard(), std::vector<Text>{});
    AutomationRelease(neighbour);
}

TEST_F(EventSinks, AHandlerMayDetachTheSinkThatCallsIt)
{
    ASSERT_EQ(Attach(u"", Handler(DetachItself)), S_OK);
    ASSERT_EQ(Attach(u"Pinged", Handler(Named)), S_OK);
    AutomationCallMethod(source, u"Ping(1)");
    // The second ping finds no sink, so neither handler hears it.
    AutomationCallMethod(source, u"Ping(2)");
    // The named handler of the first event still ran: the sink lived until the event was over.
    EXPECT_EQ(Heard(), (std::vector<Text>{u"detach:Pinged:1:1", u"named:Pinged:1:1"}));
    EXPECT_EQ(source->eventSink, nullptr);
}

TEST_F(EventSinks, ASinkOutlivingItsOwnerNeverReachesIt)
{
    ASSERT_EQ(Attach(u"", Handler(CatchAll)), S_OK);
    IDispatch* kept = source->eventSink;
    // This extra reference keeps the sink alive after its owner is gone, as an event source that
    // is slow to disconnect would.
    kept->AddRef();
    AutomationRelease(source);
    source = nullptr;

    VARIANT argument = I4Value(1);
    // One positional argument and no named ones, which is what the source itself would pass for
    // Pinged.
    DISPPARAMS params{&argument, nullptr, 1, 0};
    // The sink still answers S_OK, so a late caller sees no error, but it no longer calls the
    // handler of the released owner.
    EXPECT_EQ(kept->Invoke(DISPID_PINGED, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    // Zero shows that the test held the last reference and nothing else kept the sink alive.
    EXPECT_EQ(kept->Release(), 0u);
    EXPECT_EQ(Heard(), std::vector<Text>{});
}

TEST_F(EventSinks, TheConnectionPointIsFoundOrRefused)
{
    // Without an interface ID the first point whose interface the library describes is taken.
    EXPECT_EQ(AutomationAttachEventHandler(source, u"", Handler(CatchAll), RETURN_NONE, &IID_IUndescribedEvents),
              TYPE_E_ELEMENTNOTFOUND);
    // A refused connection must leave no half-made sink, so that the next attempt starts from
    // nothing.
    EXPECT_EQ(source->eventSink, nullptr);
    EXPECT_EQ(AutomationAttachEventHandler(source, u"", Handler(CatchAll), RETURN_NONE, &IID_ISourceEvents), S_OK);
    ASSERT_NE(source->eventSink, nullptr);
    EXPECT_EQ(source->eventSink->connectionIid, IID_ISourceEvents);

    // An object without connection points.
    AutomationObject* values = NewAutomationObject(new ValueCollection({}));
    EXPECT_EQ(AutomationAttachEventHandler(values, u"", Handler(CatchAll), RETURN_NONE), E_NOINTERFACE);
    AutomationRelease(values);
}

// The spreadsheet server hosted as a control: a handler that cancels WorkbookBeforeSave keeps
// the file on disk as it was.
TEST_F(EventSinks, CancellingBeforeSaveKeepsTheWorkbookUnsaved)
{
    TempDir dir;
    const std::filesystem::path template_ = std::filesystem::path(CERTLEDGER_BIN_DIR) / "s1.xlsx";
    const std::filesystem::path path = dir.path / "ledger.xlsx";
    // The test works on a copy, because the final save changes the file and the template has to
    // stay as it is.
    std::filesystem::copy_file(template_, path);
    // Reads the file from disk anew at each call, in binary, so that two results can be compared
    // byte for byte.
    const auto bytes = [&] {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    };
    const std::string before = bytes();

    AutomationObject* excel = CreateHostedAutomationObject(SPREADSHEET_SERVER_PROGID, window, true);
    ASSERT_NE(excel, nullptr);
    ASSERT_EQ(AutomationAttachEventHandler(excel, u"WorkbookBeforeSave", Handler(Cancel), RETURN_NONE), S_OK);
    ASSERT_EQ(AutomationCallMethod(excel, u"Workbooks\\Open('" + Utf8ToText(path.string()) + u"')"), S_OK);
    // The edit gives the save something to write. Without it, unchanged bytes would not prove that
    // the cancellation worked.
    ASSERT_EQ(AutomationWriteProperty(excel, u"Cells(5,1) = 'cancelled'"), S_OK);
    // A cancelled save is not an error to the caller: the method still returns S_OK, and only the
    // file shows the difference.
    EXPECT_EQ(AutomationCallMethod(excel, u"ActiveWorkbook\\save()"), S_OK);
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_TRUE(Heard()[0].starts_with(u"cancel:WorkbookBeforeSave:3:"));
    EXPECT_EQ(bytes(), before);

    // A null handler with an event name removes just that handler. The same save now goes through
    // and the bytes change, which shows that the handler alone held it back.
    ASSERT_EQ(AutomationAttachEventHandler(excel, u"WorkbookBeforeSave", nullptr, RETURN_NONE), S_OK);
    EXPECT_EQ(AutomationCallMethod(excel, u"ActiveWorkbook\\save()"), S_OK);
    EXPECT_NE(bytes(), before);
    AutomationCallMethod(excel, u"ActiveWorkbook\\Close(0)");
    AutomationCallMethod(excel, u"Quit()");
    AutomationRelease(excel);
}

}  // namespace
