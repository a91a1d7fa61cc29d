/*
 * Checks the public operations on an automation object: calling a method, writing a property by
 * value or by reference, and reading a value as date, integer, real, text, object or VARIANT. Each
 * is run against a probe whose value the test sets and whose log shows what was invoked. Because a
 * failed read returns the zero value of its type, the tests look at the recorded error code and
 * message beside the result. Other tests follow the ownership of what a read hands out, and the
 * error state when the last object goes.
 */
#include <gtest/gtest.h>

#include <climits>

#include "tests/automation/test_classes.h"

namespace {

using ObjectOperations = ProbeTest;

const Text OKAY = u"Okay.";
// The start of the S_FALSE messages; the tests add the part in brackets that names the cause.
const Text PARTLY = u"The operation completed, but was only partially successful.";

// Runs one operation with `command`; true when it gave a success code or a value other than its
// zero value. What it made is released.
using Operation = bool (*)(AutomationObject* object, TextView command);

bool CallMethod(AutomationObject* o, TextView command)
{
    return AutomationCallMethod(o, command) == S_OK;
}
bool WriteProperty(AutomationObject* o, TextView command)
{
    return AutomationWriteProperty(o, command) == S_OK;
}
bool WritePropertyRef(AutomationObject* o, TextView command)
{
    return AutomationWritePropertyRef(o, command) == S_OK;
}
bool ReadDate(AutomationObject* o, TextView command)
{
    // Zero is also what a failed read returns, so this and the other numeric wrappers only prove
    // success for a value that is not read as zero.
    return AutomationReadDate(o, command) != 0;
}
bool ReadInteger(AutomationObject* o, TextView command)
{
    return AutomationReadInteger(o, command) != 0;
}
bool ReadReal(AutomationObject* o, TextView command)
{
    return AutomationReadReal(o, command) != 0.0;
}
bool ReadString(AutomationObject* o, TextView command)
{
    return !AutomationReadString(o, command).empty();
}
bool ReadObject(AutomationObject* o, TextView command)
{
    // Without an object type the returned pointer is a new record, which has to be released as a
    // record and not as an interface.
    auto* read = static_cast<AutomationObject*>(AutomationReadObject(o, command));
    if (read != nullptr) AutomationRelease(read);
    return read != nullptr;
}
bool ReadVariant(AutomationObject* o, TextView command)
{
    VARIANT* read = AutomationReadVariant(o, command);
    if (read != nullptr) {
        // Two things are owned here: what the VARIANT holds and the block it lies in. The contents
        // are cleared first, because they cannot be reached once the block is freed.
        VariantClear(read);
        CoTaskMemFree(read);
    }
    return read != nullptr;
}

// Clears its bitwise copy after handing the value over, so the probe must have made its own by
// then. A string in the caller's VARIANT is freed with it, and the caller must not use that
// VARIANT again.
void SetValue(Probe* probe, VARIANT value)
{
    probe->SetValue(value);
    VariantClear(&value);
}

TEST_F(ObjectOperations, EachOperationInvokesWithItsFlags)
{
    // 1 suits all the readers, even the date: day 1 is 1899-12-31, before the 32-bit range, and
    // reads as INT32_MIN, which is not zero.
    SetValue(root, I4Value(1));
    struct Case {
        const char* name;
        Operation run;
        TextView command;
        WORD flags;
    };
    const Case cases[] = {
        {"CallMethod", CallMethod, u"Echo(1)", DISPATCH_METHOD},
        {"ReadDate", ReadDate, u"Value", DISPATCH_METHOD | DISPATCH_PROPERTYGET},
        {"ReadInteger", ReadInteger, u"Value", DISPATCH_METHOD | DISPATCH_PROPERTYGET},
        {"ReadObject", ReadObject, u"Child", DISPATCH_METHOD | DISPATCH_PROPERTYGET},
        {"ReadReal", ReadReal, u"Value", DISPATCH_METHOD | DISPATCH_PROPERTYGET},
        {"ReadString", ReadString, u"Value", DISPATCH_METHOD | DISPATCH_PROPERTYGET},
        {"ReadVariant", ReadVariant, u"Value", DISPATCH_METHOD | DISPATCH_PROPERTYGET},
        {"WriteProperty", WriteProperty, u"Value = 1", DISPATCH_PROPERTYPUT},
        {"WritePropertyRef", WritePropertyRef, u"Value = 1", DISPATCH_PROPERTYPUTREF},
    };
    for (const Case& c : cases) {
        InvokeLog().clear();
        // Starts from a failure, so that S_OK and "Okay." can only come from the operation itself.
        // A success has to overwrite an older error.
        SetAutomationError(E_FAIL, false, u"");
        EXPECT_TRUE(c.run(object, c.command)) << c.name;
        ASSERT_EQ(InvokeLog().size(), 1u) << c.name;
        EXPECT_EQ(InvokeLog()[0].flags, c.flags) << c.name;
        EXPECT_EQ(GetAutomationErrorCode(), S_OK) << c.name;
        EXPECT_EQ(GetAutomationErrorMessage(), OKAY) << c.name;
    }
}

TEST_F(ObjectOperations, AnEmptyCommandWithoutAStatementInvokesNothing)
{
    for (Operation run : {CallMethod, WriteProperty, WritePropertyRef, ReadDate, ReadInteger, ReadReal, ReadString,
                          ReadObject, ReadVariant}) {
        // A view with a null pointer and one on an empty literal are both empty and must be
        // refused alike.
        for (TextView empty : {TextView(), TextView(u"")}) {
            SetAutomationError(S_OK, false, u"");
            EXPECT_FALSE(run(object, empty));
            EXPECT_EQ(GetAutomationErrorCode(), E_INVALIDARG);
        }
    }
    // The wrappers reduce the result to true or false, so the returned code is checked separately
    // for the three operations that have one.
    EXPECT_EQ(AutomationCallMethod(object, u""), E_INVALIDARG);
    EXPECT_EQ(AutomationWriteProperty(object, u""), E_INVALIDARG);
    EXPECT_EQ(AutomationWritePropertyRef(object, u""), E_INVALIDARG);
    EXPECT_TRUE(InvokeLog().empty());
}

TEST_F(ObjectOperations, ANullObjectInThePathEndsTheWalkWithSFalse)
{
    const Text message = PARTLY + u" (The 'Object' property returned a NULL object!)";
    // S_FALSE is a success code to the FAILED macro, so a caller has to compare with S_OK to
    // notice that the path ended early.
    EXPECT_EQ(AutomationCallMethod(object, u"Object\\Open('x')"), S_FALSE);
    EXPECT_EQ(GetAutomationErrorCode(), S_FALSE);
    EXPECT_EQ(GetAutomationErrorMessage(), message);
    ASSERT_EQ(InvokeLog().size(), 1u);  // Open is never invoked
    EXPECT_EQ(InvokeLog()[0].member, DISPID_OBJECT);

    EXPECT_EQ(AutomationWriteProperty(object, u"Child\\Object\\Value = 1"), S_FALSE);
    // The message names the member that gave the null object, not the whole path:
    // Child\Object\Value = 1 also reports 'Object'.
    EXPECT_EQ(GetAutomationErrorMessage(), message);
    EXPECT_EQ(AutomationReadString(object, u"Object\\Value"), u"");
    EXPECT_EQ(GetAutomationErrorCode(), S_FALSE);
    EXPECT_EQ(GetAutomationErrorMessage(), message);
}

TEST_F(ObjectOperations, AnUnknownMemberIsNeverInvoked)
{
    EXPECT_EQ(AutomationCallMethod(object, u"Missing()"), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(GetAutomationErrorCode(), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(GetAutomationErrorMessage(), u"Method/property not supported by this object.");
    // The name is looked up before the call, so a failed lookup leaves the log empty.
    EXPECT_TRUE(InvokeLog().empty());
}

TEST_F(ObjectOperations, AnExceptionLeavesTheServersDescription)
{
    const Text standard = u"An exception occurred during the execution of this method/property.";
    struct Case {
        TextView command;
        Text message;
    };
    // With #true the server fills in its description only when asked, so it has to be asked before
    // the text is read. $0027 in a command stands for an apostrophe, which would otherwise end the
    // quoted text, and the trailing space is kept. A missing or null description falls back to the
    // standard sentence.
    const Case cases[] = {
        {u"Fail('Sheet is protected.')", u"Sheet is protected."},
        {u"Fail('Sheet is protected.', #true)", u"Sheet is protected."},  // deferred fill-in
        {u"Fail('工作簿已被锁定：$0027台账$0027 ', #true)", u"工作簿已被锁定：'台账' "},
        {u"Fail()", standard},
        {u"Fail(#nullstring, #true)", standard},
    };
    for (const Case& c : cases) {
        SetAutomationError(S_OK, false, u"");
        EXPECT_EQ(AutomationCallMethod(object, c.command), DISP_E_EXCEPTION) << TextToUtf8(c.command);
        EXPECT_EQ(GetAutomationErrorCode(), DISP_E_EXCEPTION) << TextToUtf8(c.command);
        EXPECT_EQ(GetAutomationErrorMessage(), c.message) << TextToUtf8(c.command);

        // Cleared again before the read, so that the message of the method call cannot pass for
        // that of the read.
        SetAutomationError(S_OK, false, u"");
        EXPECT_EQ(AutomationReadString(object, c.command), u"") << TextToUtf8(c.command);
        EXPECT_EQ(GetAutomationErrorMessage(), c.message) << TextToUtf8(c.command);
    }
}

TEST_F(ObjectOperations, ReadStringGivesTheValueAsText)
{
    struct Case {
        const char* what;
        VARIANT value;
        TextView command;
        Text text;
    };
    // The text with a NUL is built with an explicit length of 5, but reading stops at the NUL and
    // gives "ab". Child is an object and is converted through its default member. The cases with
    // an empty VARIANT reset the root's value left by the case before.
    const Case cases[] = {
        {"number", I4Value(42), u"Value", u"42"},
        {"real", R8Value(2.5), u"Value", u"2.5"},
        {"boolean", BoolValue(true), u"Value", u"True"},
        {"text", TextValue(u"器具名称"), u"Value", u"器具名称"},
        {"text with a NUL", TextValue(TextView(u"ab\0cd", 5)), u"Value", u"ab"},
        {"empty", VARIANT{}, u"Value", u""},
        {"object, through its default member", VARIANT{}, u"Child", u"child"},
        {"path", VARIANT{}, u"Child\\Value", u"child"},
    };
    for (const Case& c : cases) {
        SetValue(root, c.value);
        SetAutomationError(E_FAIL, false, u"");
        EXPECT_EQ(AutomationReadString(object, c.command), c.text) << c.what;
        EXPECT_EQ(GetAutomationErrorCode(), S_OK) << c.what;
    }
}

TEST_F(ObjectOperations, ReadDateGivesSecondsSince1970)
{
    struct Case {
        double date;  // days since 1899-12-30
        std::int32_t seconds;
    };
    // The result is (date - 25569) * 86400, rounded to whole seconds: 25570.5 gives 1.5 * 86400 =
    // 129600. Day 24855 gives 2147472000, still below 2147483647, while the next day is past it
    // and becomes INT32_MIN.
    const Case cases[] = {
        {25569.0, 0},                     // 1970-01-01 00:00
        {25570.5, 129600},                // 1970-01-02 12:00
        {25568.0, -86400},                // 1969-12-31
        {25569.0 + 24855.0, 2147472000},  // 2038-01-19, the last day in the 32-bit range
        {25569.0 + 24856.0, INT32_MIN},   // 2038-01-20, past it
        {0.0, INT32_MIN},                 // 1899-12-30, before it
        {25569.0 + 1.0 / 86400 / 4, 0},   // a quarter of a second rounds away
        {25569.0 + 3.0 / 86400 / 4, 1},
    };
    for (const Case& c : cases) {
        SetValue(root, DateValue(c.date));
        EXPECT_EQ(AutomationReadDate(object, u"Value"), c.seconds) << c.date;
        // A date outside the range is not a failure: the code stays S_OK and INT32_MIN is the only
        // sign of it.
        EXPECT_EQ(GetAutomationErrorCode(), S_OK) << c.date;
    }
}

TEST_F(ObjectOperations, ReadsNumbersInFullAndFailsWithZero)
{
    // The value is 2^32 + 5, so a read cut down to 32 bits would return 5.
    SetValue(root, I8Value(4294967301LL));  // above 2^31, and above 2^32
    EXPECT_EQ(AutomationReadInteger(object, u"Value"), 4294967301LL);
    SetValue(root, I4Value(-7));
    EXPECT_EQ(AutomationReadInteger(object, u"Value"), -7);
    EXPECT_EQ(AutomationReadReal(object, u"Value"), -7.0);
    SetValue(root, TextValue(u"2.25"));
    EXPECT_EQ(AutomationReadReal(object, u"Value"), 2.25);
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);

    SetValue(root, TextValue(u"twelve"));
    // The 0 alone could be a real value; only the error code tells a failed conversion from it.
    EXPECT_EQ(AutomationReadInteger(object, u"Value"), 0);
    EXPECT_EQ(GetAutomationErrorCode(), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(GetAutomationErrorMessage(), u"Type mismatch in the method parameters.");
    EXPECT_EQ(AutomationReadReal(object, u"Missing"), 0.0);
    EXPECT_EQ(GetAutomationErrorCode(), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(AutomationReadDate(object, u"Value"), 0);
    EXPECT_EQ(GetAutomationErrorCode(), DISP_E_TYPEMISMATCH);
}

TEST_F(ObjectOperations, ReadObjectWrapsAnObjectInANewRecord)
{
    // The tests below compare with this count, so a record made or left behind shows up as a
    // difference of one.
    const std::int64_t live = LiveObjectCount();
    auto* read = static_cast<AutomationObject*>(AutomationReadObject(object, u"Child"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);
    EXPECT_EQ(LiveObjectCount(), live + 1);
    ASSERT_EQ(root->Children().size(), 1u);
    Probe* child = root->Children()[0];
    EXPECT_EQ(read->dispatch, child);
    EXPECT_EQ(read->operationsTable, &AUTOMATION_OBJECT_OPS);
    // The record holds a reference of its own, which releasing it gives back, leaving the
    // parent's.
    EXPECT_EQ(child->References(), 2u);  // its parent's and the record's
    EXPECT_EQ(AutomationReadString(read, u"Value"), u"child");
    AutomationRelease(read);
    EXPECT_EQ(LiveObjectCount(), live);
    EXPECT_EQ(child->References(), 1u);

    // Nothing gives no record.
    EXPECT_EQ(AutomationReadObject(object, u"Object"), nullptr);
    // A null object at the end of the path gives S_FALSE too, but with a message that names no
    // property, unlike a null object in the middle.
    EXPECT_EQ(GetAutomationErrorCode(), S_FALSE);
    EXPECT_EQ(GetAutomationErrorMessage(), PARTLY + u" (The property returned a NULL object!)");
    EXPECT_EQ(LiveObjectCount(), live);

    // Any other object type hands over the raw IUnknown.
    for (VARTYPE objectType : {VARTYPE(VT_UNKNOWN), VARTYPE(VT_I4)}) {
        // For these types a null object is an ordinary answer: null with S_OK, where the default
        // type reports S_FALSE.
        void* raw = AutomationReadObject(object, u"Child\\Object", objectType);
        EXPECT_EQ(raw, nullptr);
        EXPECT_EQ(GetAutomationErrorCode(), S_OK);
        raw = AutomationReadObject(object, u"Child", objectType);
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(GetAutomationErrorCode(), S_OK);
        // Each walk through Child makes a new probe, so the last one in the list belongs to the
        // read just done.
        Probe* made = root->Children().back();
        EXPECT_EQ(raw, static_cast<IUnknown*>(made));
        EXPECT_EQ(made->References(), 2u);
        // The raw pointer carries one reference that the caller has to release through the
        // interface. No record was made, so the live count has not moved.
        static_cast<IUnknown*>(raw)->Release();
        EXPECT_EQ(LiveObjectCount(), live);
    }

    SetValue(root, I4Value(5));
    EXPECT_EQ(AutomationReadObject(object, u"Value"), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(LiveObjectCount(), live);
}

TEST_F(ObjectOperations, ReadVariantHandsOverTheValueAsItCame)
{
    SetValue(root, I4Value(42));
    VARIANT* read = AutomationReadVariant(object, u"Value");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);
    EXPECT_EQ(read->vt, VT_I4);
    EXPECT_EQ(read->lVal, 42);
    // An integer owns nothing, so freeing the block is enough here. The object read below has to
    // be cleared first, or its reference would be lost.
    CoTaskMemFree(read);

    read = AutomationReadVariant(object, u"Child");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->vt, VT_DISPATCH);
    EXPECT_EQ(read->pdispVal, root->Children()[0]);
    VariantClear(read);
    CoTaskMemFree(read);

    EXPECT_EQ(AutomationReadVariant(object, u"Missing"), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), DISP_E_UNKNOWNNAME);
}

TEST_F(ObjectOperations, GetDispatchAddsAReference)
{
    SetAutomationError(E_FAIL, false, u"");
    IDispatch* dispatch = AutomationGetDispatch(object);
    EXPECT_EQ(dispatch, root);
    // There were two references before the call, and the third belongs to the caller, who releases
    // it below.
    EXPECT_EQ(root->References(), 3u);
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);
    dispatch->Release();
}

TEST_F(ObjectOperations, ReleasingTheLastObjectTearsTheErrorStateDown)
{
    // The error state goes only with the last object, so another one still alive would make the
    // checks below fail for a reason of its own.
    ASSERT_EQ(LiveObjectCount(), 1) << "another object is alive";
    EXPECT_EQ(AutomationCallMethod(object, u"Missing()"), DISP_E_UNKNOWNNAME);
    ReleaseObject();
    EXPECT_EQ(LiveObjectCount(), 0);
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);
    // An empty message, not "Okay.", is what tells a state that was torn down from one left by a
    // successful call.
    EXPECT_EQ(GetAutomationErrorMessage(), u"");  // no record at all

    // The new record takes over a reference, so one is added for it first; otherwise releasing the
    // record would use up the one the root still needs.
    root->AddRef();
    AutomationObject* again = NewAutomationObject(root);
    EXPECT_EQ(AutomationCallMethod(again, u"Missing()"), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(GetAutomationErrorCode(), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(GetAutomationErrorMessage(), u"Method/property not supported by this object.");
    AutomationRelease(again);
    // Releasing the last object tears the state down a second time, so it can be built up and
    // removed repeatedly.
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);
}

}  // namespace
