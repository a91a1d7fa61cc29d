// The last automation error of each thread: a result code and its English message, recorded by
// every automation operation, success included, and torn down with the last automation object.
#pragma once

#include "platform/com/types.h"
#include "platform/text/text.h"

// Returned between the invocation and the operations when the error is already recorded.
constexpr HRESULT ERROR_ALREADY_SET = -1;

// Records `code` for the calling thread. `fromInvocation` is set only by the paths that invoke a
// member themselves and report a dispatch exception with its description as `detail`.
void SetAutomationError(HRESULT code, bool fromInvocation, TextView detail, HRESULT exceptionCode = S_OK);
// Records `code` with the table's message and no detail, and returns it, so that an operation
// records and returns its outcome in one statement.
HRESULT RecordResult(HRESULT code);
// Records the outcome of an invocation and returns what the operation gives its caller: S_FALSE
// for ERROR_ALREADY_SET, whose error the invocation has recorded itself; any other code as it is.
HRESULT RecordInvocationResult(HRESULT code);
// Records the exception a member raised (DISP_E_EXCEPTION) with its description, after its
// deferred fill-in, and frees the texts the server handed over.
void RecordDispatchException(EXCEPINFO& exception);
// The calling thread's last recorded code; 0 when nothing is recorded.
HRESULT GetAutomationErrorCode();
// The calling thread's last recorded message; empty when nothing is recorded.
Text GetAutomationErrorMessage();
// The code the server's exception carried (its scode) when the last recorded error was one
// (DISP_E_EXCEPTION); S_OK otherwise.
HRESULT GetAutomationExceptionCode();
// Frees the records of every thread and gives the slot back.
void ReleaseErrorState();

// The message the table gives for `code` with `detail`.
Text AutomationErrorMessage(HRESULT code, TextView detail);

// The contact named in the message for codes the table does not know (a build setting).
extern const TextView ERROR_CONTACT_ADDRESS;
