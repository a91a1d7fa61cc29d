// An IEnumVARIANT over a fixed list of values, as a collection's _NewEnum hands out.
#pragma once

#include <span>

#include "platform/com/interfaces.h"

// A new enumerator (one reference, the caller's) over copies of `items`; null when out of memory.
// Next gives copies (VariantCopy), S_FALSE when fewer than asked were left; Skip likewise; Clone
// starts at the same position.
IEnumVARIANT* NewVariantEnumerator(std::span<const VARIANT> items);
