// A file descriptor owned by one object: closed when the object goes, moved but never copied, or
// handed on with release().
#pragma once

#include <unistd.h>

#include <utility>

namespace linux_platform {

class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : number(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : number(std::exchange(other.number, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            number = std::exchange(other.number, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return number; }
    bool valid() const { return number >= 0; }
    void reset() {
        if (number >= 0) ::close(number);
        number = -1;
    }
    // Gives the descriptor up without closing it: the caller owns it from now on.
    [[nodiscard]] int release() { return std::exchange(number, -1); }

  private:
    int number = -1;
};

}  // namespace linux_platform
