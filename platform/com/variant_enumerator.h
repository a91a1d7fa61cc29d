// An IEnumVARIANT over a fixed list of values, as a collection's _NewEnum hands out.
#pragma once

#include <span>

#include "platform/com/interfaces.h"

// A new enumerator (one reference, the caller's) over copies of `items`; null when out of memory
// (or when an item is no valid VARIANT). An item passed by reference is copied as its value, so
// the enumerator never points into the caller's variables. Next gives copies (VariantCopy), S_FALSE
// when fewer than asked were left, and fills nothing when a copy fails; Skip likewise; Clone starts
// at the same position and goes on on its own.
IEnumVARIANT* NewVariantEnumerator(std::span<const VARIANT> items);
