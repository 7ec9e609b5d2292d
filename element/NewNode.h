// Allocation of element nodes for the static New functions: null instead of
// an exception when memory runs out.
#pragma once

#include <new>
#include <utility>

template <class T, class... Args>
T* NewNode(Args&&... args) {
    try {
        return new T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
