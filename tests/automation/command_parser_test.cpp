/*
 * Checks how command text such as Cells(3,2) = 'abc' becomes a statement of member names and typed
 * VARIANT arguments, and which HRESULT a refused text gives. Most tests parse through a small
 * guard that owns the statement for its scope, and then read names and arguments out of the
 * statement. The result must be asserted as S_OK before anything is read, because a refused parse
 * leaves a null statement. The tests that pass variables by address also depend on registrations
 * the parser consults: an address is registered before the parse and withdrawn before its variable
 * goes away.
 */
#include <gtest/gtest.h>

#include <string>

#include "automation/automation.h"
#include "automation/command_parser_steps.h"

namespace {

// A parsed statement, freed at the end of the test.
struct Parsed {
    // The result is assigned in the body, not in an initializer list: hr is declared before
    // statement, so an earlier call would have its pointer overwritten by the nullptr initializer
    // that runs afterwards.
    explicit Parsed(TextView command) { hr = ParseCommand(command, &statement); }
    // Runs after a refused parse too, and then passes on the null pointer that ParseCommand left.
    ~Parsed() { FreeCommandStatement(statement); }
    // Argument n of component c, counted in the order of the text (1 = first written).
    const VARIANT& Argument(std::int32_t c, std::int32_t n) const
    {
        // A component's block is filled from its end, so the first written argument sits in the
        // last slot: n = 1 reads slot 20, n = 2 slot 19, n = 3 slot 18. Valid only after S_OK and
        // for n from 1 to the component's argument count.
        return statement->argumentBlock[c][MAX_ARGUMENTS - n];
    }
    HRESULT hr;
    CommandStatement* statement = nullptr;
};

// Widens byte by byte, which is right only for ASCII; the digits of a decimal number are.
// Addresses are written in decimal because the parser refuses forms such as 0x10.
Text Numbered(const char* prefix, std::uint64_t number)
{
    const std::string text = prefix + std::to_string(number);
    return Text(text.begin(), text.end());
}

// The value after the equals sign counts as one more argument behind those in parentheses, hence
// three here. ArgumentsOf points at the last written one, so the array runs 'abc', 2, 3, the order
// IDispatch::Invoke expects in rgvarg.
TEST(ParseCommand, LaysArgumentsOutLastFirst)
{
    const Parsed parsed(u"Cells(3,2) = 'abc'");
    ASSERT_EQ(parsed.hr, S_OK);
    ASSERT_EQ(parsed.statement->componentCount, 1);
    EXPECT_EQ(Text(parsed.statement->memberName[1]), u"Cells");
    ASSERT_EQ(parsed.statement->argumentCount[1], 3);
    const VARIANT* rgvarg = ArgumentsOf(parsed.statement, 1);
    EXPECT_EQ(rgvarg[0].vt, VT_BSTR);
    EXPECT_EQ(Text(rgvarg[0].bstrVal), u"abc");
    EXPECT_EQ(rgvarg[1].vt, VT_I1);
    EXPECT_EQ(rgvarg[1].cVal, 2);
    EXPECT_EQ(rgvarg[2].vt, VT_I1);
    EXPECT_EQ(rgvarg[2].cVal, 3);
    EXPECT_EQ(&rgvarg[2], &parsed.statement->argumentBlock[1][MAX_ARGUMENTS - 1]);  // slot 20
}

// A backslash separates components only outside quotes: the one in the file path stays part of the
// argument, and the command still has two components.
TEST(ParseCommand, SplitsTheMemberPath)
{
    const Parsed open(u"Workbooks\\Open('C:\\x.xlsx')");
    ASSERT_EQ(open.hr, S_OK);
    ASSERT_EQ(open.statement->componentCount, 2);
    EXPECT_EQ(Text(open.statement->memberName[1]), u"Workbooks");
    EXPECT_EQ(open.statement->argumentCount[1], 0);
    EXPECT_NE(open.statement->argumentBlock[1], nullptr);  // every component has its block
    EXPECT_EQ(Text(open.statement->memberName[2]), u"Open");
    EXPECT_EQ(Text(open.Argument(2, 1).bstrVal), u"C:\\x.xlsx");

    const Parsed quit(u"Application\\Quit()");
    ASSERT_EQ(quit.hr, S_OK);
    EXPECT_EQ(quit.statement->argumentCount[2], 0);
    // With no arguments the result is null, not a pointer just past the end of the block.
    EXPECT_EQ(ArgumentsOf(quit.statement, 2), nullptr);

    const Parsed close(u"ActiveWorkbook\\Close(0)");
    ASSERT_EQ(close.hr, S_OK);
    EXPECT_EQ(close.Argument(2, 1).vt, VT_I4);  // zero is never VT_I1
}

TEST(ParseCommand, AssignmentAndCallFormsGiveTheSameStatement)
{
    // The third form also shows that blanks around the name and the equals sign are dropped and
    // that keywords ignore case.
    for (TextView command : {u"Visible = #false", u"Visible(#false)", u"  Visible   =#FALSE "}) {
        const Parsed parsed(command);
        ASSERT_EQ(parsed.hr, S_OK) << TextToUtf8(command);
        EXPECT_EQ(Text(parsed.statement->memberName[1]), u"Visible");
        ASSERT_EQ(parsed.statement->argumentCount[1], 1);
        EXPECT_EQ(parsed.Argument(1, 1).vt, VT_BOOL);
        EXPECT_EQ(parsed.Argument(1, 1).boolVal, VARIANT_FALSE);
    }
}

TEST(ParseCommand, RefusesMalformedCommands)
{
    // Bad syntax, unknown types and unregistered addresses all give E_INVALIDARG. Only a
    // well-formed conversion that fails has a code of its own: 300 does not fit a byte (overflow),
    // and 'x' is no number (type mismatch).
    struct Case {
        TextView command;
        HRESULT hr;
    } cases[] = {
        {u"", E_INVALIDARG},
        {u"\\Visible", E_INVALIDARG},
        {u"a\\\\b", E_INVALIDARG},
        {u"a\\", E_INVALIDARG},
        {u"f(1,)", E_INVALIDARG},
        {u"f(,1)", E_INVALIDARG},
        {u"f(1 2)", E_INVALIDARG},
        {u"f(1)(2)", E_INVALIDARG},
        {u"f 1", E_INVALIDARG},
        {u"f = 1, 2", E_INVALIDARG},
        {u"a = 1\\b", E_INVALIDARG},
        {u"f('it''s')", E_INVALIDARG},
        {u"f(1.5.2)", E_INVALIDARG},
        {u"f(1e3)", E_INVALIDARG},
        {u"f(0x10)", E_INVALIDARG},
        {u"f(1 as decimal)", E_INVALIDARG},
        {u"f('x' byref)", E_INVALIDARG},
        {u"f('abc)", E_INVALIDARG},
        {u"f)", E_INVALIDARG},
        {u"f(1))", E_INVALIDARG},
        {u"(f)", E_INVALIDARG},
        {u"=f", E_INVALIDARG},
        {u"f(1", E_INVALIDARG},
        {u"a = 1 = 2", E_INVALIDARG},
        {u"f x(1)", E_INVALIDARG},
        {u"f(abc)", E_INVALIDARG},
        {u"f($10)", E_INVALIDARG},
        {u"f(1 as)", E_INVALIDARG},
        {u"f(300 as byte)", DISP_E_OVERFLOW},
        {u"f('x' as long)", DISP_E_TYPEMISMATCH},
        {u"f('x' as object)", E_INVALIDARG},
        {u"f(0 as object)", E_INVALIDARG},
        {u"f(0 as iunknown)", E_INVALIDARG},
        {u"f(12345 as autoxobject)", E_INVALIDARG},
        {u"f(0 byref)", E_INVALIDARG},
        {u"f(4096 byref)", E_INVALIDARG},
        {u"f(4096 as variant)", E_INVALIDARG},
    };
    for (const auto& c : cases) {
        // Starts as a non-null dummy that is never dereferenced, so the null check below proves
        // that ParseCommand itself clears the output on failure.
        CommandStatement* statement = reinterpret_cast<CommandStatement*>(1);
        EXPECT_EQ(ParseCommand(c.command, &statement), c.hr) << TextToUtf8(c.command);
        EXPECT_EQ(statement, nullptr);
    }
}

TEST(ParseCommand, DecimalsBeyondTheDoubleRangeOverflow)
{
    // A double ends near 1.8e308, so 400 nines are too large while 300 nines fit and round to the
    // same double as 1e300. The decimal point in these texts matters: without it the number is an
    // integer, which wraps modulo 2^64 instead of overflowing.
    const Text nines(400, u'9');
    const Text zeros(400, u'0');
    struct Case {
        Text command;
        HRESULT hr;
        double real;  // the value stored when the text parses
    } cases[] = {
        {u"f(" + nines + u".5)", DISP_E_OVERFLOW, 0},
        {u"f(-" + nines + u".)", DISP_E_OVERFLOW, 0},
        {u"f(1" + zeros + u".0)", DISP_E_OVERFLOW, 0},
        {u"f(" + Text(300, u'9') + u".)", S_OK, 1e300},
        {u"f(0" + zeros + u".5)", S_OK, 0.5},  // leading zeros are no magnitude
        {u"f(." + zeros + u"1)", S_OK, 0},     // below the smallest double: zero, not an error
        {u"f(-." + zeros + u"1)", S_OK, -0.0},
        {u"f(1e999)", E_INVALIDARG, 0},  // an exponent is never a number here
        {u"f('1e999' as double)", DISP_E_OVERFLOW, 0},
        {u"f('1e999' as single)", DISP_E_OVERFLOW, 0},
    };
    for (const auto& c : cases) {
        const Parsed parsed(c.command);
        ASSERT_EQ(parsed.hr, c.hr) << TextToUtf8(c.command).substr(0, 20);
        // A refused command has no statement, so reading its argument would dereference null.
        if (FAILED(c.hr)) continue;
        ASSERT_EQ(parsed.Argument(1, 1).vt, VT_R8);
        EXPECT_EQ(parsed.Argument(1, 1).dblVal, c.real) << TextToUtf8(c.command).substr(0, 20);
    }
}

TEST(ParseCommand, LimitsComponentsArgumentsAndTokens)
{
    // Begins with one component and the loop adds nineteen, which makes the 20 that are still
    // accepted. The 21st is a syntax error (E_INVALIDARG), whereas a 21st argument below reports
    // E_OUTOFMEMORY.
    Text twenty = u"a";
    for (int i = 2; i <= 20; ++i) twenty += u"\\a";
    EXPECT_EQ(Parsed(twenty).hr, S_OK);
    EXPECT_EQ(Parsed(twenty + u"\\a").hr, E_INVALIDARG);

    Text arguments = u"f(1";
    for (int i = 2; i <= 20; ++i) arguments += u",1";
    EXPECT_EQ(Parsed(arguments + u")").hr, S_OK);
    EXPECT_EQ(Parsed(arguments + u",1)").hr, E_OUTOFMEMORY);

    // 99 arguments make exactly 200 tokens; what follows them is never read, not even the stray ")".
    Text longCall = u"f(1";
    // The count is the name, the opening parenthesis, 99 numbers, 98 commas and the closing
    // parenthesis: 1 + 1 + 99 + 98 + 1 = 200. Had the stray parenthesis been read, the result
    // would be E_INVALIDARG, as for f(1)).
    for (int i = 2; i <= 99; ++i) longCall += u",1";
    EXPECT_EQ(Parsed(longCall + u") ) )").hr, E_OUTOFMEMORY);
}

TEST(ParseCommand, BuildsEachKindOfValue)
{
    // An integer literal takes the smallest signed type that holds it: 3 is VT_I1, 300 VT_I2,
    // 40000 (above 32767) VT_I4, -3000000000 VT_I8; zero is the exception with VT_I4.
    // 18446744073709551617 is 2^64 + 1, wraps to 1 and so becomes VT_I1. Escapes are decoded after
    // the quotes are matched, so $0027 puts a quote into a string without ending it, and only the
    // low byte counts: $4E2D gives 2D, a hyphen.
    struct Case {
        TextView command;
        VARTYPE vt;
        std::int64_t integer;  // for integer and boolean types
        TextView text;         // for VT_BSTR
        double real;           // for VT_R8
    } cases[] = {
        {u"f('it$0027s')", VT_BSTR, 0, u"it's", 0},
        {u"f('a$0024b')", VT_BSTR, 0, u"a$b", 0},
        {u"f('a$41')", VT_BSTR, 0, u"a", 0},
        {u"f('$zz')", VT_BSTR, 0, u"$zz", 0},
        {u"f('$4z')", VT_BSTR, 0, u"$4z", 0},
        {u"f('$4E2D')", VT_BSTR, 0, u"-", 0},
        {u"f('a$0000b')", VT_BSTR, 0, u"a", 0},
        {u"f('a\\b, c=(d)')", VT_BSTR, 0, u"a\\b, c=(d)", 0},
        {u"f('')", VT_BSTR, 0, u"", 0},
        {u"f(#nullstring)", VT_BSTR, 0, u"", 0},
        {u"f(#TRUE)", VT_BOOL, VARIANT_TRUE, u"", 0},
        {u"f(#True)", VT_BOOL, VARIANT_TRUE, u"", 0},
        {u"f(#void)", VT_I4, 0, u"", 0},
        {u"f(3)", VT_I1, 3, u"", 0},
        {u"f(-128)", VT_I1, -128, u"", 0},
        {u"f(300)", VT_I2, 300, u"", 0},
        {u"f(+40000)", VT_I4, 40000, u"", 0},
        {u"f(10005)", VT_I2, 10005, u"", 0},
        {u"f(-3000000000)", VT_I8, -3000000000LL, u"", 0},
        {u"f(18446744073709551617)", VT_I1, 1, u"", 0},  // modulo 2^64
        {u"f(-)", VT_I4, 0, u"", 0},
        {u"f(.5)", VT_R8, 0, u"", 0.5},
        {u"f(-2.25)", VT_R8, 0, u"", -2.25},
        {u"f(.)", VT_R8, 0, u"", 0.0},
        {u"f(5 as string)", VT_BSTR, 0, u"5", 0},
        {u"f('12' as long)", VT_I4, 12, u"", 0},
        {u"f(7 AS Double)", VT_R8, 0, u"", 7.0},
        {u"f(1 as boolean)", VT_BOOL, VARIANT_TRUE, u"", 0},
        {u"f(#true as string)", VT_BSTR, 0, u"True", 0},
    };
    for (const auto& c : cases) {
        const Parsed parsed(c.command);
        ASSERT_EQ(parsed.hr, S_OK) << TextToUtf8(c.command);
        const VARIANT& value = parsed.Argument(1, 1);
        ASSERT_EQ(value.vt, c.vt) << TextToUtf8(c.command);
        // The values of a VARIANT share storage, so only the member that belongs to the type just
        // asserted may be read.
        switch (c.vt) {
            case VT_BSTR:
                // The length comes from the BSTR itself, so 'a$0000b' passes only if the string
                // really ends after the a; reading up to the first null would hide a longer one.
                // SysStringLen also gives 0 for a null BSTR.
                EXPECT_EQ(Text(value.bstrVal, SysStringLen(value.bstrVal)), c.text);
                break;
            case VT_R8:
                EXPECT_EQ(value.dblVal, c.real);
                break;
            case VT_I1:
                EXPECT_EQ(value.cVal, c.integer);
                break;
            case VT_I2:
                EXPECT_EQ(value.iVal, c.integer);
                break;
            case VT_I4:
                EXPECT_EQ(value.lVal, c.integer);
                break;
            case VT_I8:
                EXPECT_EQ(value.llVal, c.integer);
                break;
            case VT_BOOL:
                EXPECT_EQ(value.boolVal, c.integer);
                break;
            default:
                // Reached when a row is added with a type that has no comparison above.
                FAIL();
        }
    }

    // An omitted argument keeps its place in the list as VT_ERROR with DISP_E_PARAMNOTFOUND, which
    // is how COM marks an optional parameter left out.
    const Parsed omitted(u"f(#opt, 1)");
    ASSERT_EQ(omitted.hr, S_OK);
    EXPECT_EQ(omitted.Argument(1, 1).vt, VT_ERROR);
    EXPECT_EQ(omitted.Argument(1, 1).scode, DISP_E_PARAMNOTFOUND);
}

TEST(ParseCommand, ByReferenceNeedsARegisteredVariableOfThatType)
{
    LONGLONG counter = 0;
    double amount = 0;
    RegisterAddress(&counter, AddressKind::Variable, VT_I8);
    RegisterAddress(&amount, AddressKind::Variable, VT_R8);
    const auto counterAddress = reinterpret_cast<std::uintptr_t>(&counter);
    const auto amountAddress = reinterpret_cast<std::uintptr_t>(&amount);

    // No type is named here, so the argument takes the one the address was registered with, VT_I8,
    // and points at the variable itself.
    const Parsed plain(u"f(" + Numbered("", counterAddress) + u" byref)");
    ASSERT_EQ(plain.hr, S_OK);
    EXPECT_EQ(plain.Argument(1, 1).vt, VT_I8 | VT_BYREF);
    EXPECT_EQ(plain.Argument(1, 1).pllVal, &counter);

    for (const char* form : {" as double byref)", " byref as double)"}) {
        const std::string tail = form;
        const Parsed typed(u"f(" + Numbered("", amountAddress) + Text(tail.begin(), tail.end()));
        ASSERT_EQ(typed.hr, S_OK) << form;
        EXPECT_EQ(typed.Argument(1, 1).vt, VT_R8 | VT_BYREF);
        EXPECT_EQ(typed.Argument(1, 1).pdblVal, &amount);
    }
    // A variable named with another type than it was registered with is refused.
    EXPECT_EQ(Parsed(u"f(" + Numbered("", counterAddress) + u" as double byref)").hr, E_INVALIDARG);
    // The same text parsed above; only the withdrawn registration makes it fail now.
    UnregisterAddress(&counter);
    EXPECT_EQ(Parsed(u"f(" + Numbered("", counterAddress) + u" byref)").hr, E_INVALIDARG);
    UnregisterAddress(&amount);
}

TEST(ParseCommand, VariantArgumentsAreCopiesOfRegisteredVariants)
{
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(u"copied");
    RegisterAddress(&source, AddressKind::Variant);
    {
        // The block ends the statement's life, and with it the copied string, before the source is
        // unregistered and cleared. The differing string pointers show a deep copy, so each side
        // frees its own.
        const Parsed parsed(u"f(" + Numbered("", reinterpret_cast<std::uintptr_t>(&source)) + u" as variant)");
        ASSERT_EQ(parsed.hr, S_OK);
        ASSERT_EQ(parsed.Argument(1, 1).vt, VT_BSTR);
        EXPECT_NE(parsed.Argument(1, 1).bstrVal, source.bstrVal);
        EXPECT_EQ(Text(parsed.Argument(1, 1).bstrVal), u"copied");
        // Zero is not looked up as an address: it yields a plain integer argument, while an
        // unregistered 4096 is refused.
        const Parsed zero(u"f(0 as variant)");
        ASSERT_EQ(zero.hr, S_OK);
        EXPECT_EQ(zero.Argument(1, 1).vt, VT_I4);
    }
    UnregisterAddress(&source);
    VariantClear(&source);
}

TEST(DecodeStringEscapes, RewritesInPlace)
{
    // An escape is a dollar sign and four hex digits. One cut short by the end of the text is
    // dropped, so x$00 leaves x, but one with a wrong digit stays as written. In $$0024 the first
    // dollar is followed by another dollar and stays, then $0024 becomes a dollar that is not
    // decoded again.
    struct Case {
        TextView in, out;
    } cases[] = {
        {u"plain", u"plain"}, {u"$0041$0042", u"AB"}, {u"$", u""},          {u"x$00", u"x"},
        {u"$$0024", u"$$"},   {u"$00e9", u"é"},       {u"$g000", u"$g000"},
    };
    for (const auto& c : cases) {
        Text text(c.in);
        DecodeStringEscapes(text);
        EXPECT_EQ(text, c.out) << TextToUtf8(c.in);
    }
}

TEST(ParseCommand, DiscardRecordsSuccess)
{
    // Plants a failure first, so the S_OK and the message read at the end must have been recorded
    // since.
    SetAutomationError(E_FAIL, false, u"");
    // Held as a raw pointer because DiscardCommandStatement takes the statement here; a Parsed
    // would hand it to FreeCommandStatement as well at the end of the test.
    CommandStatement* statement = nullptr;
    ASSERT_EQ(ParseCommand(u"a\\b(1, 'x')", &statement), S_OK);
    EXPECT_EQ(DiscardCommandStatement(statement), 0);
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);
    EXPECT_EQ(GetAutomationErrorMessage(), u"Okay.");
}

}  // namespace
