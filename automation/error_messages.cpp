/*
 * Turns an HRESULT into a message for people. AutomationErrorMessage tries its sources in a fixed
 * order: two codes with composed texts, the table, the exception detail, the system's own text for
 * Win32 codes, and last a message that shows the code in hex. The order matters, since some codes
 * would match more than one step. The detail is used for S_FALSE and DISP_E_EXCEPTION and ignored
 * otherwise.
 */
#include <cstdio>
#include <string_view>

#include "automation/command_statement.h"
#include "automation/error_state.h"
#include "platform/com/system_messages.h"

#ifndef CERTLEDGER_ERROR_CONTACT_ADDRESS
#error "the build names the contact address for unknown error codes"
#endif

// The adjacent u"" makes the joined literal UTF-16, so the build can supply an ordinary narrow
// string literal.
const TextView ERROR_CONTACT_ADDRESS = u"" CERTLEDGER_ERROR_CONTACT_ADDRESS;

namespace {

struct MessageRow {
    HRESULT code;
    TextView message;
};

// Shared by the rows for a malformed class text and for an unregistered class.
constexpr TextView INVALID_CLASS_MESSAGE =
    u"Invalid progID/CLSID. Check your spelling of the programmatic identifier. Also check that the component / "
    u"ActiveX control has been registered.";

// Rows with a fixed text, in the order they are tried.
constexpr MessageRow FIXED_MESSAGES[] = {
    {S_OK, u"Okay."},
    {E_FAIL, u"Unspecified error."},
    {E_INVALIDARG,
     u"One or more arguments are invalid. Possibly a numerical overflow or too many nested objects, -if so, try "
     u"splitting your method call into two or more subcalls."},
    {E_NOINTERFACE, u"Method is not implemented."},
    {E_UNEXPECTED, u"An unexpected error."},
    {E_POINTER, u"An invalid pointer was supplied."},
    {E_NOTIMPL,
     u"Not implemented. In the case of attaching an event handler to a COM object, this could signify that the "
     u"object does not provide any type information."},
    {CO_E_CLASSSTRING, INVALID_CLASS_MESSAGE},
    {REGDB_E_CLASSNOTREG, INVALID_CLASS_MESSAGE},
    {CO_E_SERVER_EXEC_FAILURE,
     u"Server execution failed. Usually caused by an 'out of process server' timing out when asked to create an "
     u"instance of a 'class factory'."},
    {DISP_E_TYPEMISMATCH, u"Type mismatch in the method parameters."},
    {TYPE_E_ELEMENTNOTFOUND,
     u"No type description was found in the library with the specified GUID whilst trying to create an event "
     u"handler."},
    {CONNECT_E_ADVISELIMIT,
     u"Unable to set event handler because the connection point has already reached its limit of connections."},
    {CLASS_E_NOAGGREGATION, u"Class does not support aggregation (or class object is remote)."},
    {DISP_E_OVERFLOW, u"Overflow error whilst converting between types."},
    {DISP_E_UNKNOWNNAME, u"Method/property not supported by this object."},
    {DISP_E_BADPARAMCOUNT, u"Invalid number of method/property parameters."},
    {DISP_E_BADVARTYPE, u"A method/property parameter is not a valid (variant) type."},
    {DISP_E_MEMBERNOTFOUND,
     u"Member not found. (Check that you have not omitted any optional parameters and are not trying to set a "
     u"read-only property etc.)"},
    {DISP_E_NOTACOLLECTION, u"Does not support a collection."},
    {E_ACCESSDENIED, u"A 'general' access denied error."},
    {RPC_E_WRONG_THREAD, u"The application called upon an interface that was marshalled for a different thread."},
};

// Widens each char to one unit, which is right for ASCII alone; the hex digits passed in meet
// that.
Text Ascii(std::string_view text)
{
    return Text(text.begin(), text.end());
}

Text Win32Message(HRESULT code)
{
    // The low 16 bits carry the Win32 error number: 0x80070002 gives 2.
    const DWORD number = static_cast<std::uint32_t>(code) & 0xFFFF;
    const Text prefix = u"(FACILITY_WIN32 error " + DecimalText(number) + u") ";
    LPOLESTR systemText = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its address
    // through the cast pointer, so LocalFree must follow on both paths.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, number, 0,
                                        reinterpret_cast<LPOLESTR>(&systemText), 0, nullptr);
    if (length == 0 || systemText == nullptr) {
        LocalFree(systemText);
        return prefix + u"Unable to retrieve error description from system!";
    }
    Text message = prefix + Text(systemText, length);
    LocalFree(systemText);
    return message;
}

}  // namespace

Text AutomationErrorMessage(HRESULT code, TextView detail)
{
    if (code == S_FALSE) {
        const Text partial = u"The operation completed, but was only partially successful.";
        return detail.empty() ? partial : partial + u" (" + Text(detail) + u")";
    }
    // BuildComponent also returns this code for a 21st argument, so the text names the limit as
    // well.
    if (code == E_OUTOFMEMORY) {
        return u"Problem allocating memory.\r\n\r\n(Possibly too many method arguments. Each method/property is "
               u"limited by Autoplex to a maximum of " +
               DecimalText(MAX_ARGUMENTS) + u" arguments.)";
    }
    // Must come before the Win32 test: E_INVALIDARG is 0x80070057 and E_ACCESSDENIED 0x80070005,
    // both in the Win32 facility, and they would get the system's text instead.
    for (const MessageRow& row : FIXED_MESSAGES)
        if (row.code == code) return Text(row.message);
    if (code == DISP_E_EXCEPTION)
        return detail.empty() ? Text(u"An exception occurred during the execution of this method/property.")
                              : Text(detail);
    // The mask drops the severity bit and the error number, so failure and success codes of the
    // facility both match: 0x80070002 & 0x7FFF0000 is 0x00070000.
    if ((static_cast<std::uint32_t>(code) & 0x7FFF0000u) == 0x00070000u) return Win32Message(code);

    // Room for the eight hex digits of a 32-bit code and the terminator.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%X", static_cast<std::uint32_t>(code));
    return u"Unknown error. (Code : Hex " + Ascii(hex) + u"). Please report this error code to the author at '" +
           Text(ERROR_CONTACT_ADDRESS) + u"'";
}
