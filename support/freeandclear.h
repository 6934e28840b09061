// Frees an owned object and clears the variable that held it, clearing first
// so that nothing reached from the destructor sees a dangling reference.
#pragma once

#include <memory>

template <class T>
void FreeAndClear(T *&object)
{
    T *old = object;
    object = nullptr;
    delete old;
}

template <class T>
void FreeAndClear(std::unique_ptr<T> &object)
{
    std::unique_ptr<T> old = std::move(object);
    old.reset();
}
