// bit-proxy-demo: one bit of a byte, assigned and read through a proxy element.
#include <cstdint>
#include <iostream>

class my_bit_array;

// Stands for one bit of a my_bit_array, which must outlive it.
class proxy_obj {
 public:
  proxy_obj(my_bit_array& array, int index) : array(array), index(index) {}
  proxy_obj& operator=(bool value);
  operator bool() const;

 private:
  my_bit_array& array;
  int32_t index;
};

// Eight bits in one byte; bit i is bit i of `bits`, bit 0 the least significant.
class my_bit_array {
 public:
  proxy_obj operator[](int index) { return proxy_obj(*this, index); }

  uint8_t bits = 0;
};

// Indexes outside 0..31 have no bit in the byte; they act like 8..31 (no change, reads false)
// instead of shifting by an out-of-range amount.
static uint8_t maskFor(int32_t index) {
  return (index >= 0 && index < 8) ? static_cast<uint8_t>(1u << index) : 0;
}

proxy_obj& proxy_obj::operator=(bool value) {
  uint8_t mask = maskFor(index);
  if (value) {
    array.bits = static_cast<uint8_t>(array.bits | mask);
  } else {
    array.bits = static_cast<uint8_t>(array.bits & ~mask);
  }
  return *this;
}

proxy_obj::operator bool() const { return (array.bits & maskFor(index)) != 0; }

int main() {
  my_bit_array array;
  array[0] = false;
  std::cout << static_cast<bool>(array[0]) << std::endl;
  array[3] = true;
  std::cout << static_cast<bool>(array[3]) << std::endl;
  return 0;
}
