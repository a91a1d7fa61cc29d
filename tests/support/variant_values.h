// VARIANTs holding one value, for the tests that pass arguments or compare results.
#pragma once

#include "platform/com/com.h"
#include "platform/text/text.h"

VARIANT I4Value(LONG value);
VARIANT I8Value(LONGLONG value);
VARIANT R8Value(double value);
VARIANT DateValue(double value);
VARIANT BoolValue(bool value);
// A BSTR of exactly `text`, embedded NULs included; the caller clears it.
VARIANT TextValue(TextView text);
