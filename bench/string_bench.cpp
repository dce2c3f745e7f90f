// MString: appending 64 MiB one byte at a time against std::string::push_back and in 4 KiB
// pieces against std::string::append, and the hexadecimal and form encodings of 1 MiB of random
// bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "MString.h"
#include "bench_util.h"
#include "inputs.h"
#include "register.h"

namespace bench {
namespace {

// Loop bound of the four append cases and also the byte count they report. It must stay a multiple
// of kPiece: the piece loops step by kPiece, so a remainder would make them write more than
// setBytes is told.
constexpr size_t kAppendBytes = 64 * MiB;

// Cycles through the lower-case alphabet: 0 gives 'a', 25 gives 'z', 26 gives 'a' again. Both
// byte-wise cases call it, so its cost weighs on them equally.
char appendedByte(size_t i) { return static_cast<char>('a' + i % 26); }

void appendOstrel(benchmark::State& state) {
  {
    // The check has its own block, so this string is gone before the counter and the timed loop
    // start.
    ostrel::MString text;
    for (size_t i = 0; i < 1000; ++i) text.write(appendedByte(i));
    // 1000 single-byte writes must end at a capacity of exactly 1024, so a change to MString's
    // growth shows up here as well as a wrong text.
    BENCH_CHECK(state, text.getLength() == 1000 && text.capacity() == 1024 && text.str(3) == "abc",
                "appending gave another text or capacity");
  }
  AllocationCounter allocations(state);
  for (auto _ : state) {
    // A new string per iteration, so each one pays for the whole growth from empty and for the
    // release.
    ostrel::MString text;
    for (size_t i = 0; i < kAppendBytes; ++i) text.write(appendedByte(i));
    benchmark::DoNotOptimize(text.getData());
  }
  setBytes(state, kAppendBytes);
}

void appendStdString(benchmark::State& state) {
  AllocationCounter allocations(state);
  for (auto _ : state) {
    std::string text;
    for (size_t i = 0; i < kAppendBytes; ++i) text.push_back(appendedByte(i));
    benchmark::DoNotOptimize(text.data());
  }
  setBytes(state, kAppendBytes);
}

// 64 MiB in pieces of 4 KiB, each piece a window onto the same random bytes.
constexpr size_t kPiece = 4 * KiB;

void appendPiecesOstrel(benchmark::State& state) {
  // Needs randomBytes() to hold at least kPiece bytes.
  const ostrel::ZString piece(randomBytes().data(), kPiece);
  {
    ostrel::MString text;
    for (int i = 0; i < 3; ++i) text.write(piece);
    // Three pieces make 12288 bytes, and the capacity must be 12544, that is 256 more. The second
    // piece is compared with the source to catch a wrong offset.
    BENCH_CHECK(state,
                text.getLength() == 3 * kPiece &&
                    static_cast<size_t>(text.capacity()) == 3 * kPiece + 256 &&
                    text.str(static_cast<int>(kPiece)) == randomBytes().substr(0, kPiece),
                "appending gave another text or capacity");
  }
  AllocationCounter allocations(state);
  for (auto _ : state) {
    ostrel::MString text;
    // 64 MiB / 4 KiB gives 16384 writes per iteration.
    for (size_t i = 0; i < kAppendBytes; i += kPiece) text.write(piece);
    benchmark::DoNotOptimize(text.getData());
  }
  setBytes(state, kAppendBytes);
}

void appendPiecesStdString(benchmark::State& state) {
  // The pointer is used throughout the loop, so randomBytes() has to return a reference to a
  // string that lasts, not a temporary.
  const char* piece = randomBytes().data();
  AllocationCounter allocations(state);
  for (auto _ : state) {
    std::string text;
    for (size_t i = 0; i < kAppendBytes; i += kPiece) text.append(piece, kPiece);
    benchmark::DoNotOptimize(text.data());
  }
  setBytes(state, kAppendBytes);
}

void toHexOstrel(benchmark::State& state) {
  // Built once outside the loop, so only the conversion and the release of its result are timed.
  ostrel::MString bytes(randomBytes());
  BENCH_CHECK(state, bytes.toHex().str() == referenceHex(randomBytes()),
              "toHex differs from the reference");
  for (auto _ : state) {
    ostrel::MString hex = bytes.toHex();
    benchmark::DoNotOptimize(hex.getData());
  }
  // Counts the bytes read, not the hex text written, which is twice as long.
  setBytes(state, randomBytes().size());
}

void fromHexOstrel(benchmark::State& state) {
  // The input comes from referenceHex, not toHex, so this check doesn't depend on the other
  // conversion.
  ostrel::MString hex(referenceHex(randomBytes()));
  BENCH_CHECK(state, hex.fromHex().str() == randomBytes(), "fromHex differs from the input");
  for (auto _ : state) {
    ostrel::MString bytes = hex.fromHex();
    benchmark::DoNotOptimize(bytes.getData());
  }
  // Throughput of the text read: two hex digits per byte.
  setBytes(state, hex.getLength());
}

void toCgiOstrel(benchmark::State& state) {
  ostrel::MString bytes(randomBytes());
  BENCH_CHECK(state, bytes.toCGI().str() == referenceCgi(randomBytes()),
              "toCGI differs from the reference");
  for (auto _ : state) {
    ostrel::MString cgi = bytes.toCGI();
    benchmark::DoNotOptimize(cgi.getData());
  }
  // Counts input bytes, since the output's length depends on how many bytes need a %XX escape.
  setBytes(state, randomBytes().size());
}

}  // namespace

void registerStringBenchmarks() {
  // The sizes in these names are plain text: change them along with kAppendBytes, kPiece or the
  // input size.
  benchmark::RegisterBenchmark("mstring.append 64MiB by byte/ostrel", appendOstrel)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("mstring.append 64MiB by byte/std::string", appendStdString)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("mstring.append 64MiB by 4KiB/ostrel", appendPiecesOstrel)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("mstring.append 64MiB by 4KiB/std::string", appendPiecesStdString)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("mstring.toHex 1MiB/ostrel", toHexOstrel);
  benchmark::RegisterBenchmark("mstring.fromHex 2MiB text/ostrel", fromHexOstrel);
  benchmark::RegisterBenchmark("mstring.toCGI 1MiB/ostrel", toCgiOstrel);
}

}  // namespace bench
