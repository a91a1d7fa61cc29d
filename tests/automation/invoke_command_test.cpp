/*
 * Checks how InvokeCommand turns a command text or a parsed statement into calls on an object. A
 * probe object logs each call it receives, and the tests compare target, member, flags and
 * argument layout with that log. Paths such as Child\Open('x') are followed from object to object,
 * with failures at each stage. The last tests reuse parsed statements and pass objects by address,
 * using reference counts to show who holds what.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/automation/test_classes.h"

namespace {

using InvokeCommandTest = ProbeTest;

// Reads carry both flags, so a member answers whether the server exposes it as a method or as a
// property. Members in the middle of a path are invoked with the same pair.
constexpr WORD READ = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// Ends just after the opening quote, so a case only has to add the member name and the rest of the
// sentence.
const Text NULL_OBJECT_MESSAGE = u"The operation completed, but was only partially successful. (The '";

// Gives the address as decimal digits, the form in which a command text names an object.
Text AddressText(const void* address)
{
    const std::string digits = std::to_string(reinterpret_cast<std::uintptr_t>(address));
    return Text(digits.begin(), digits.end());
}

// Invokes `command` on the fixture's object, with a result VARIANT unless the flags assign.
HRESULT Invoke(AutomationObject* object, WORD flags, TextView command, VARTYPE resultType = 0)
{
    VARIANT result;
    VariantInit(&result);
    // An assignment has no result, so a null pointer is passed for it. For the other flags the
    // result is cleared here, which releases a returned object and keeps the reference counts
    // even.
    const bool assigns = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    const HRESULT hr = InvokeCommand(object, flags, resultType, assigns ? nullptr : &result, command, nullptr);
    VariantClear(&result);
    return hr;
}

TEST_F(InvokeCommandTest, HandsInvokeTheStatementAsItIsLaidOut)
{
    struct Case {
        TextView command;
        WORD flags;
        DISPID member;
        std::vector<LoggedArgument> arguments;  // rgvarg order
        std::vector<DISPID> named;
    };
    // Arguments are logged last first, with an assigned value ahead of them: Cells(3,2) = 'abc'
    // arrives as abc, 2, 3, and the one named DISPID marks abc as the value. Small integers arrive
    // as VT_I1. Under the put flag, Value(#false) is laid out exactly like Value = #false.
    const Case cases[] = {
        {u"Value = #false", DISPATCH_PROPERTYPUT, DISPID_VALUE, {{VT_BOOL, u"False"}}, {DISPID_PROPERTYPUT}},
        {u"Value(#false)", DISPATCH_PROPERTYPUT, DISPID_VALUE, {{VT_BOOL, u"False"}}, {DISPID_PROPERTYPUT}},
        {u"Value = 7", DISPATCH_PROPERTYPUTREF, DISPID_VALUE, {{VT_I1, u"7"}}, {DISPID_PROPERTYPUT}},
        {u"Cells(3,2) = 'abc'",
         DISPATCH_PROPERTYPUT,
         DISPID_CELLS,
         {{VT_BSTR, u"abc"}, {VT_I1, u"2"}, {VT_I1, u"3"}},
         {DISPID_PROPERTYPUT}},
        {u"Cells(3,2)", READ, DISPID_CELLS, {{VT_I1, u"2"}, {VT_I1, u"3"}}, {}},
        {u"Echo('a')", DISPATCH_METHOD, DISPID_ECHO, {{VT_BSTR, u"a"}}, {}},
        {u"Value", READ, DISPID_VALUE, {}, {}},
    };
    for (const Case& c : cases) {
        // The log gathers calls across cases, so it is emptied to let index 0 be this case's call.
        InvokeLog().clear();
        EXPECT_EQ(Invoke(object, c.flags, c.command), S_OK) << TextToUtf8(c.command);
        ASSERT_EQ(InvokeLog().size(), 1u) << TextToUtf8(c.command);
        const LoggedInvoke& invoked = InvokeLog()[0];
        EXPECT_EQ(invoked.target, root);
        EXPECT_EQ(invoked.member, c.member) << TextToUtf8(c.command);
        EXPECT_EQ(invoked.flags, c.flags) << TextToUtf8(c.command);
        EXPECT_EQ(invoked.arguments, c.arguments) << TextToUtf8(c.command);
        EXPECT_EQ(invoked.named, c.named) << TextToUtf8(c.command);
        // Without arguments the array pointer itself must be null, not merely point to an array of
        // length zero.
        if (c.arguments.empty()) {
            EXPECT_EQ(invoked.rgvarg, nullptr);
        }
    }

    // The assigned value really arrived as the named value.
    VARIANT cell;
    VariantInit(&cell);
    ASSERT_EQ(InvokeCommand(object, READ, VT_BSTR, &cell, u"Cells(3,2)", nullptr), S_OK);
    EXPECT_EQ(Text(cell.bstrVal), u"abc");
    VariantClear(&cell);
}

TEST_F(InvokeCommandTest, WalksEachMemberOnTheObjectThePreviousOneReturned)
{
    EXPECT_EQ(Invoke(object, DISPATCH_METHOD, u"Child\\Open('x')"), S_OK);
    ASSERT_EQ(InvokeLog().size(), 2u);
    ASSERT_EQ(root->Children().size(), 1u);
    const Probe* child = root->Children()[0];
    EXPECT_EQ(InvokeLog()[0].target, root);
    EXPECT_EQ(InvokeLog()[0].member, DISPID_CHILD);
    // Only the last member gets the caller's DISPATCH_METHOD. The one before it is read, because
    // its object is needed to go on.
    EXPECT_EQ(InvokeLog()[0].flags, READ);
    EXPECT_TRUE(InvokeLog()[0].arguments.empty());
    EXPECT_EQ(InvokeLog()[1].target, child);
    EXPECT_EQ(InvokeLog()[1].member, DISPID_OPEN);
    EXPECT_EQ(InvokeLog()[1].flags, DISPATCH_METHOD);
    EXPECT_EQ(InvokeLog()[1].arguments, (std::vector<LoggedArgument>{{VT_BSTR, u"x"}}));
    EXPECT_EQ(child->Children().size(), 1u);  // the opened object, its result dropped

    // Intermediate members get their own arguments.
    VARIANT result;
    VariantInit(&result);
    // The log is not cleared, so this walk adds entries 2, 3 and 4 for Open, Child and Value. Open
    // is called on the root, which then has two children: the Child of the first walk and this
    // book.
    EXPECT_EQ(InvokeCommand(object, READ, VT_BSTR, &result, u"Open('book.xlsx')\\Child\\Value", nullptr), S_OK);
    EXPECT_EQ(Text(result.bstrVal), u"child");
    VariantClear(&result);
    ASSERT_EQ(root->Children().size(), 2u);
    EXPECT_EQ(InvokeLog()[2].arguments, (std::vector<LoggedArgument>{{VT_BSTR, u"book.xlsx"}}));
    EXPECT_EQ(InvokeLog()[3].target, root->Children()[1]);
}

TEST_F(InvokeCommandTest, StopsOnFailureHavingReleasedWhatItHeld)
{
    // The root's Value becomes a plain text, so that a path through it meets something that is not
    // an object.
    VARIANT text = TextValue(u"not an object");
    root->SetValue(text);
    VariantClear(&text);
    // A code that none of the cases produces. If it is still there after the call, InvokeCommand
    // recorded nothing and only returned its result.
    const HRESULT UNCHANGED = E_POINTER;
    struct Case {
        TextView command;
        WORD flags;
        VARTYPE resultType;
        HRESULT hr;
        std::size_t invokes;
        HRESULT recorded;
        Text message;  // checked when the code is recorded here
    };
    const Case cases[] = {
        {u"Missing\\Value", READ, 0, DISP_E_UNKNOWNNAME, 0, UNCHANGED, {}},
        {u"Child\\Missing()", DISPATCH_METHOD, 0, DISP_E_UNKNOWNNAME, 1, UNCHANGED, {}},
        {u"Object\\Open('x')", DISPATCH_METHOD, 0, ERROR_ALREADY_SET, 1, S_FALSE,
         NULL_OBJECT_MESSAGE + u"Object' property returned a NULL object!)"},
        {u"Child\\Object\\Value", READ, 0, ERROR_ALREADY_SET, 2, S_FALSE,
         NULL_OBJECT_MESSAGE + u"Object' property returned a NULL object!)"},
        // A value that is not an object is never taken for one.
        {u"Value\\Open('x')", DISPATCH_METHOD, 0, ERROR_ALREADY_SET, 1, S_FALSE,
         NULL_OBJECT_MESSAGE + u"Value' property returned a NULL object!)"},
        {u"Child\\Fail('Sheet is protected.')", DISPATCH_METHOD, 0, DISP_E_EXCEPTION, 2, DISP_E_EXCEPTION,
         u"Sheet is protected."},
        {u"Fail('Locked.')\\Value", READ, 0, DISP_E_EXCEPTION, 1, DISP_E_EXCEPTION, u"Locked."},
        {u"Cells('a', 1)", READ, 0, DISP_E_TYPEMISMATCH, 1, UNCHANGED, {}},
        {u"Child\\Echo()", DISPATCH_METHOD, 0, DISP_E_BADPARAMCOUNT, 2, UNCHANGED, {}},
        {u"Child\\Echo('abc')", READ, VT_I4, DISP_E_TYPEMISMATCH, 2, UNCHANGED, {}},
        {u"Child\\", DISPATCH_METHOD, 0, E_INVALIDARG, 0, UNCHANGED, {}},
    };
    for (const Case& c : cases) {
        InvokeLog().clear();
        // Set again for each case, or a code recorded by one case would pass for the result of the
        // next.
        SetAutomationError(UNCHANGED, false, u"");
        EXPECT_EQ(Invoke(object, c.flags, c.command, c.resultType), c.hr) << TextToUtf8(c.command);
        EXPECT_EQ(InvokeLog().size(), c.invokes) << TextToUtf8(c.command);
        EXPECT_EQ(GetAutomationErrorCode(), c.recorded) << TextToUtf8(c.command);
        if (c.recorded != UNCHANGED) {
            EXPECT_EQ(GetAutomationErrorMessage(), c.message) << TextToUtf8(c.command);
        }
    }
    // The fixture's end checks that every object the walks met was released exactly once.
}

TEST_F(InvokeCommandTest, ConvertsTheResultOnlyWhenATypeIsAsked)
{
    VARIANT number = I4Value(42);
    root->SetValue(number);
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(InvokeCommand(object, READ, 0, &result, u"Value", nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);
    // The result can be reused without clearing, because the VT_I4 in it owns nothing.
    ASSERT_EQ(InvokeCommand(object, READ, VT_BSTR, &result, u"Value", nullptr), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(Text(result.bstrVal), u"42");
    VariantClear(&result);
}

TEST_F(InvokeCommandTest, APreparedStatementIsInvokedAsItStands)
{
    CommandStatement* statement = nullptr;
    ASSERT_EQ(ParseCommand(u"Cells(3,2) = 'abc'", &statement), S_OK);
    // With a statement the text is not parsed, whatever it holds.
    EXPECT_EQ(InvokeCommand(object, DISPATCH_PROPERTYPUT, 0, nullptr, u"", statement), S_OK);
    EXPECT_EQ(InvokeCommand(object, DISPATCH_PROPERTYPUT, 0, nullptr, u"Child\\", statement), S_OK);
    ASSERT_EQ(InvokeLog().size(), 2u);
    for (const LoggedInvoke& invoked : InvokeLog()) {
        // The same address in both calls means that the statement's own array was passed. It must
        // therefore outlive the call and must not be changed by it.
        EXPECT_EQ(invoked.rgvarg, ArgumentsOf(statement, 1));  // lent, not copied
        EXPECT_EQ(invoked.arguments, (std::vector<LoggedArgument>{{VT_BSTR, u"abc"}, {VT_I1, u"2"}, {VT_I1, u"3"}}));
    }
    // Components are numbered from 1, and the assigned value counts as an argument, which makes
    // three for Cells(3,2) = 'abc'. Reading them here shows that two calls left the statement
    // whole.
    ASSERT_EQ(statement->componentCount, 1);
    EXPECT_EQ(Text(statement->memberName[1]), u"Cells");
    ASSERT_EQ(statement->argumentCount[1], 3);
    EXPECT_EQ(Text(ArgumentsOf(statement, 1)[0].bstrVal), u"abc");
    FreeCommandStatement(statement);

    ASSERT_EQ(ParseCommand(u"Child\\Open('x')", &statement), S_OK);
    EXPECT_EQ(InvokeCommand(object, DISPATCH_METHOD, 0, nullptr, {}, statement), S_OK);
    EXPECT_EQ(InvokeCommand(object, DISPATCH_METHOD, 0, nullptr, {}, statement), S_OK);
    // Each run walks the path afresh and gets a new Child, so no object from the first run is kept
    // in the statement.
    EXPECT_EQ(root->Children().size(), 2u);
    EXPECT_EQ(Text(ArgumentsOf(statement, 2)[0].bstrVal), u"x");
    FreeCommandStatement(statement);
}

TEST_F(InvokeCommandTest, AnObjectAddressMustNameALiveRegisteredRecord)
{
    auto* other = new Probe();
    // The probe now has two references: its first, which the record takes over, and this one,
    // which lets the test read the count after the record is gone.
    other->AddRef();  // the test's own reference, beside the record's
    AutomationObject* otherRecord = NewAutomationObject(other);
    ASSERT_NE(otherRecord, nullptr);
    const Text address = AddressText(otherRecord);

    CommandStatement* statement = nullptr;
    ASSERT_EQ(ParseCommand(u"Echo(" + address + u" as autoxobject)", &statement), S_OK);
    EXPECT_EQ(other->References(), 3u);  // the statement holds one
    EXPECT_EQ(InvokeCommand(object, DISPATCH_METHOD, 0, nullptr, {}, statement), S_OK);
    ASSERT_EQ(InvokeLog().size(), 1u);
    EXPECT_EQ(InvokeLog()[0].arguments, (std::vector<LoggedArgument>{{VT_DISPATCH, {}, other}}));
    // The call adds no lasting reference: the count is 3 before and after, and drops to 2 when the
    // statement is freed.
    EXPECT_EQ(other->References(), 3u);
    FreeCommandStatement(statement);
    EXPECT_EQ(other->References(), 2u);

    // A record is not an interface, an interface is not a record, and 0 names nothing.
    for (const Text& refused : {u"Echo(" + address + u" as idispatch)", u"Echo(" + address + u" as iunknown)",
                                u"Echo(" + AddressText(other) + u" as autoxobject)", Text(u"Echo(0 as autoxobject)"),
                                Text(u"Echo(0 as object)")}) {
        EXPECT_EQ(ParseCommand(refused, &statement), E_INVALIDARG) << TextToUtf8(refused);
        // The pointer still held the freed statement before the first refusal, so a failed parse
        // has to set it to null itself.
        EXPECT_EQ(statement, nullptr);
    }

    AutomationRelease(otherRecord);
    // The number is the same as before, but the record is no longer registered. The parser has to
    // refuse it by looking it up, since the memory behind it can no longer be read.
    EXPECT_EQ(ParseCommand(u"Echo(" + address + u" as autoxobject)", &statement), E_INVALIDARG);
    EXPECT_EQ(statement, nullptr);
    EXPECT_EQ(other->References(), 1u);
    other->Release();
}

}  // namespace
