// Private to platform/window: the host object the control host makes for each control it hosts.
#pragma once

#include "platform/com/interface_ref.h"

// A new host object (the caller's reference is its IUnknown). It answers IDispatch and
// IAxWinAmbientDispatch with the ambient properties of window.h: UserMode, TRUE at first.
InterfaceRef<IUnknown> NewAmbientHost();
