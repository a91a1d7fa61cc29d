// One owned reference to a COM interface, released when the holder goes.
#pragma once

#include <utility>

#include "platform/com/interfaces.h"

template <class Interface>
class InterfaceRef {
public:
    InterfaceRef() = default;
    // Takes over a reference the caller owns.
    explicit InterfaceRef(Interface* owned) : pointer_(owned) {}
    InterfaceRef(InterfaceRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    InterfaceRef& operator=(InterfaceRef&& other) noexcept
    {
        if (this != &other) Reset(std::exchange(other.pointer_, nullptr));
        return *this;
    }
    ~InterfaceRef() { Reset(); }

    Interface* Get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For an out-parameter that hands over a reference; the one held before is released first.
    Interface** Receive()
    {
        Reset();
        return &pointer_;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
    void Reset(Interface* owned = nullptr)
    {
        if (pointer_ != nullptr) pointer_->Release();
        pointer_ = owned;
    }

private:
    Interface* pointer_ = nullptr;
};
