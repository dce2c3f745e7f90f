// The block primitives: what each instruction level supplies to the kernels written over it (the
// JSON kernels, the header line scan). A level's primitives are a struct of static functions in
// blocks_<level>.h, which a kernel's source includes inside that level's target region:
//
//   struct P {
//     struct Block;                                       // 64 bytes of text, loaded
//     static Block load(const char* p);                   // the 64 bytes at p, all readable
//     static Block loadPart(const char* p, size_t count); // the `count` (< 64) bytes at p, then
//                                                         // zero bytes; none read past p + count
//     static uint64_t equal(const Block& b, char c);      // bit i: byte i is c
//     static uint64_t below(const Block& b, unsigned char c);  // bit i: byte i is below c
//     static uint64_t space(const Block& b);              // bit i: blank, tab, LF or CR
//     static uint64_t opener(const Block& b);             // bit i: '{' or '['
//     static uint64_t closer(const Block& b);             // bit i: '}' or ']'
//     static uint64_t digits(const Block& b);             // bit i: '0' to '9'
//     static uint64_t prefixXor(uint64_t x);              // bit i: parity of bits 0..i of x
//     // The bytes of b whose bit is set in `keep`, in order, from `out` on; up to 64 bytes may be
//     // written. Returns `out` plus their number.
//     static char* compress(const Block& b, uint64_t keep, char* out);
//   };
//
// Every level gives the same masks for the same bytes; only the speed differs.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_SIMD_BLOCKS_H
#define OSTREL_DETAIL_SIMD_BLOCKS_H
#endif  // OSTREL_DETAIL_SIMD_BLOCKS_H
