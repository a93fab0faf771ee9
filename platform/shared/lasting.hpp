// A value built in place on first use and never destroyed: for a module's state that exit handlers may
// still use once the program's static objects are being destroyed.
#pragma once

#include <new>

template <typename T>
class Lasting {
  public:
    Lasting() { ::new (static_cast<void*>(storage)) T(); }
    Lasting(const Lasting&) = delete;
    Lasting& operator=(const Lasting&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage)); }

  private:
    alignas(T) unsigned char storage[sizeof(T)];
};
