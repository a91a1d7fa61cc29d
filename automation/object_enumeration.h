// Walking the items of an automation collection (an object answering DISPID_NEWENUM with an
// IEnumVARIANT): a plain record pointing at the one shared table of four operations. Opened by an
// AutomationObject's OpenEnumeration; items come back as new AutomationObject records or as
// VARIANTs. Every operation but Release records its outcome as the last automation error.
#pragma once

#include "automation/automation_object.h"

struct EnumerationOps;

struct ObjectEnumeration {
    const EnumerationOps* operationsTable;
    AutomationObject* owner;   // named for the outcomes only; the enumeration may outlive it
    IEnumVARIANT* enumerator;  // one reference
};

struct EnumerationOps {
    // A new record for the next item; null at the end (S_FALSE), for an item that is no object
    // (the conversion's code) or one whose interface is null (E_POINTER).
    AutomationObject* (*NextObject)(ObjectEnumeration* enumeration);
    // A new VARIANT from CoTaskMemAlloc holding the next item; the caller clears and frees it.
    VARIANT* (*NextVariant)(ObjectEnumeration* enumeration);
    HRESULT (*Reset)(ObjectEnumeration* enumeration);
    int (*Release)(ObjectEnumeration* enumeration);
};

extern const EnumerationOps ENUMERATION_OPS;

// One call per operation.
inline AutomationObject* EnumerationNextObject(ObjectEnumeration* enumeration)
{
    return enumeration->operationsTable->NextObject(enumeration);
}
inline VARIANT* EnumerationNextVariant(ObjectEnumeration* enumeration)
{
    return enumeration->operationsTable->NextVariant(enumeration);
}
inline HRESULT EnumerationReset(ObjectEnumeration* enumeration)
{
    return enumeration->operationsTable->Reset(enumeration);
}
inline int EnumerationRelease(ObjectEnumeration* enumeration)
{
    return enumeration->operationsTable->Release(enumeration);
}

// The enumeration behind an object's OpenEnumeration: `command` names the collection (empty: the
// object itself).
ObjectEnumeration* OpenEnumeration(AutomationObject* object, TextView command, CommandStatement* statement);
