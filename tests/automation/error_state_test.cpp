/*
 * Checks the wording produced for each automation error code, and the per-thread record that
 * stores the last code with its message. AutomationErrorMessage is tested directly with a code and
 * an optional detail, the record through its setter, getters and release. The record outlives a
 * single test on the same thread, so each test that uses it sets an error first.
 */
#include <gtest/gtest.h>

#include <thread>

#include "automation/automation.h"

namespace {

TEST(AutomationErrorMessage, GivesTheTableWordForWord)
{
    struct Case {
        // Codes of the Win32 facility are looked up by their low 16 bits: 0x80070002 gives error
        // 2, and 0x00070005 gives error 5 even without the failure bit. 0x8007FFF0 gives 65520,
        // for which the system has no text. A plain 2 carries no such facility, so it is reported
        // as unknown, in hex without leading zeros.
        HRESULT code;
        // How the detail is used depends on the code: S_FALSE appends it in parentheses to the
        // general sentence, whereas DISP_E_EXCEPTION is replaced by it entirely. Empty means
        // general text only.
        TextView detail;
        Text message;  // some are built at run time
    } cases[] = {
        {S_OK, u"", u"Okay."},
        {S_FALSE, u"", u"The operation completed, but was only partially successful."},
        {S_FALSE, u"The 'ActiveWorkbook' property returned a NULL object!",
         u"The operation completed, but was only partially successful. (The 'ActiveWorkbook' property returned a "
         u"NULL object!)"},
        {E_FAIL, u"", u"Unspecified error."},
        {E_INVALIDARG, u"",
         u"One or more arguments are invalid. Possibly a numerical overflow or too many nested objects, -if so, try "
         u"splitting your method call into two or more subcalls."},
        {E_NOINTERFACE, u"", u"Method is not implemented."},
        {E_OUTOFMEMORY, u"",
         u"Problem allocating memory.\r\n\r\n(Possibly too many method arguments. Each method/property is limited by "
         u"Autoplex to a maximum of 20 arguments.)"},
        {E_UNEXPECTED, u"", u"An unexpected error."},
        {E_POINTER, u"", u"An invalid pointer was supplied."},
        {E_NOTIMPL, u"",
         u"Not implemented. In the case of attaching an event handler to a COM object, this could signify that the "
         u"object does not provide any type information."},
        {REGDB_E_CLASSNOTREG, u"",
         u"Invalid progID/CLSID. Check your spelling of the programmatic identifier. Also check that the component / "
         u"ActiveX control has been registered."},
        {CO_E_SERVER_EXEC_FAILURE, u"",
         u"Server execution failed. Usually caused by an 'out of process server' timing out when asked to create an "
         u"instance of a 'class factory'."},
        {DISP_E_UNKNOWNNAME, u"", u"Method/property not supported by this object."},
        {DISP_E_MEMBERNOTFOUND, u"",
         u"Member not found. (Check that you have not omitted any optional parameters and are not trying to set a "
         u"read-only property etc.)"},
        {E_ACCESSDENIED, u"", u"A 'general' access denied error."},
        {DISP_E_EXCEPTION, u"", u"An exception occurred during the execution of this method/property."},
        {DISP_E_EXCEPTION, u"The file is locked.", u"The file is locked."},
        {MakeHresult(0x80070002), u"", u"(FACILITY_WIN32 error 2) The system cannot find the file specified.\r\n"},
        {MakeHresult(0x00070005), u"", u"(FACILITY_WIN32 error 5) Access is denied.\r\n"},
        {MakeHresult(0x8007FFF0), u"",
         u"(FACILITY_WIN32 error 65520) Unable to retrieve error description from system!"},
        {MakeHresult(0x80030002), u"",
         u"Unknown error. (Code : Hex 80030002). Please report this error code to the author at '" +
             Text(ERROR_CONTACT_ADDRESS) + u"'"},
        {2, u"",
         u"Unknown error. (Code : Hex 2). Please report this error code to the author at '" +
             Text(ERROR_CONTACT_ADDRESS) + u"'"},
    };
    // Prints the code in hex when a row fails, to identify the row.
    for (const auto& c : cases) EXPECT_EQ(AutomationErrorMessage(c.code, c.detail), c.message) << std::hex << c.code;
}

TEST(SetAutomationError, KeepsTheInvocationsDescriptionAndIgnoresAlreadySet)
{
    SetAutomationError(DISP_E_EXCEPTION, true, u"Sheet is protected.");
    // The same code arriving again without a description must not wipe out the one already stored.
    SetAutomationError(DISP_E_EXCEPTION, false, u"");
    // Means that the error is already recorded, so neither the code nor the message changes.
    SetAutomationError(ERROR_ALREADY_SET, false, u"");
    EXPECT_EQ(GetAutomationErrorCode(), DISP_E_EXCEPTION);
    EXPECT_EQ(GetAutomationErrorMessage(), u"Sheet is protected.");
    // A different code does replace the record, and the old description goes with it.
    SetAutomationError(E_FAIL, false, u"");
    EXPECT_EQ(GetAutomationErrorMessage(), u"Unspecified error.");
}

TEST(SetAutomationError, EachThreadHasItsOwn)
{
    SetAutomationError(E_FAIL, false, u"");
    HRESULT before = S_OK, after = S_OK;
    std::thread other([&] {
        // Reads S_OK although the main thread has just recorded E_FAIL. The getters answer for the
        // calling thread, so both reads have to happen in here.
        before = GetAutomationErrorCode();
        SetAutomationError(E_POINTER, false, u"");
        after = GetAutomationErrorCode();
    });
    other.join();
    EXPECT_EQ(before, S_OK);
    EXPECT_EQ(after, E_POINTER);
    // The other thread's E_POINTER did not reach this record.
    EXPECT_EQ(GetAutomationErrorCode(), E_FAIL);
}

TEST(ReleaseErrorState, ForgetsEveryThreadsRecordUntilTheNextOne)
{
    SetAutomationError(E_FAIL, false, u"");
    ReleaseErrorState();
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);
    // A released record has no message at all, whereas a recorded S_OK reads "Okay.".
    EXPECT_EQ(GetAutomationErrorMessage(), u"");
    // Recording works again straight after the release, with no call needed to set the state up.
    SetAutomationError(E_POINTER, false, u"");
    EXPECT_EQ(GetAutomationErrorCode(), E_POINTER);
}

}  // namespace
