// Base64 of 1 MiB of random bytes: ostrel's MString::toBase64/fromBase64 against libb64,
// absl::Base64Escape/Unescape and OpenSSL's EVP_EncodeBlock/EVP_DecodeBlock. Every peer
// writes into a fresh output block each time, as ostrel does.
#include <absl/strings/escaping.h>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

extern "C" {
#include <b64/cdecode.h>
#include <b64/cencode.h>
}

#include "MString.h"
#include "bench_util.h"
#include "inputs.h"
#include "register.h"

namespace bench {
namespace {

// Reference text that the encoders are compared with and the decoders read, so no decoder depends
// on a measured encoder. It is built on the first call, which each case makes in its check, and
// therefore stays out of the timing. For 1 MiB it is 1398104 characters ending in "==", since
// 1048576 leaves one byte over after groups of three.
const std::string& encoded() {
  static const std::string text = referenceBase64(randomBytes());
  return text;
}

// Four characters for each started group of three bytes, one line feed for each 54 input bytes (72
// characters of libb64 output), and 16 to spare for a last line feed or the terminating NUL of
// EVP_EncodeBlock. For 1 MiB: 1398104 + 19418 + 16 = 1417538.
size_t encodedBound(size_t bytes) { return (bytes + 2) / 3 * 4 + bytes / 54 + 16; }

void encodeOstrel(benchmark::State& state) {
  ostrel::MString bytes(randomBytes());
  BENCH_CHECK(state, bytes.toBase64().str() == encoded(), "toBase64 differs from the reference");
  for (auto _ : state) {
    ostrel::MString text = bytes.toBase64();
    benchmark::DoNotOptimize(text.getData());
  }
  setBytes(state, randomBytes().size());
}

void decodeOstrel(benchmark::State& state) {
  ostrel::MString text(encoded());
  BENCH_CHECK(state, text.fromBase64().str() == randomBytes(), "fromBase64 differs from the input");
  for (auto _ : state) {
    ostrel::MString bytes = text.fromBase64();
    benchmark::DoNotOptimize(bytes.getData());
  }
  // The rate counts decoded bytes, as the encode cases count their input, so both directions refer
  // to the same 1 MiB. It reads the iteration count and so has to follow the loop.
  setBytes(state, randomBytes().size());
}

// libb64 breaks its output into lines of 72 characters; the check ignores the line feeds.
size_t encodeLibb64(const std::string& in, char* out) {
  base64_encodestate encoder;
  base64_init_encodestate(&encoder);
  int length = base64_encode_block(in.data(), static_cast<int>(in.size()), out, &encoder);
  // The encoder holds back the bytes of an unfinished group; this call writes them with their
  // padding, right behind what the block call produced. Without it the end of the text would be
  // missing.
  length += base64_encode_blockend(out + length, &encoder);
  return static_cast<size_t>(length);
}

void encodeLibb64Case(benchmark::State& state) {
  const std::string& in = randomBytes();
  {
    std::string out(encodedBound(in.size()), '\0');
    out.resize(encodeLibb64(in, out.data()));
    std::erase(out, '\n');
    BENCH_CHECK(state, out == encoded(), "libb64 differs from the reference");
  }
  for (auto _ : state) {
    // A plain new char[] leaves the block unfilled, so the loop pays for the allocation but not
    // for zeroing, which the std::string in the check would add.
    std::unique_ptr<char[]> out(new char[encodedBound(in.size())]);
    benchmark::DoNotOptimize(encodeLibb64(in, out.get()));
  }
  setBytes(state, in.size());
}

size_t decodeLibb64(const std::string& in, char* out) {
  base64_decodestate decoder;
  base64_init_decodestate(&decoder);
  return static_cast<size_t>(
      base64_decode_block(in.data(), static_cast<int>(in.size()), out, &decoder));
}

void decodeLibb64Case(benchmark::State& state) {
  const std::string& in = encoded();
  {
    // Four characters decode to at most three bytes, so the input's length is always enough room.
    std::string out(in.size(), '\0');
    out.resize(decodeLibb64(in, out.data()));
    BENCH_CHECK(state, out == randomBytes(), "libb64 differs from the input");
  }
  for (auto _ : state) {
    std::unique_ptr<char[]> out(new char[in.size()]);
    benchmark::DoNotOptimize(decodeLibb64(in, out.get()));
  }
  setBytes(state, randomBytes().size());
}

void encodeAbsl(benchmark::State& state) {
  const std::string& in = randomBytes();
  BENCH_CHECK(state, absl::Base64Escape(in) == encoded(), "absl differs from the reference");
  for (auto _ : state) {
    // Declared inside the loop so that no capacity is carried over from one iteration to the next.
    std::string out;
    absl::Base64Escape(in, &out);
    benchmark::DoNotOptimize(out.data());
  }
  setBytes(state, in.size());
}

void decodeAbsl(benchmark::State& state) {
  const std::string& in = encoded();
  {
    std::string out;
    BENCH_CHECK(state, absl::Base64Unescape(in, &out) && out == randomBytes(),
                "absl differs from the input");
  }
  for (auto _ : state) {
    std::string out;
    benchmark::DoNotOptimize(absl::Base64Unescape(in, &out));
    benchmark::DoNotOptimize(out.data());
  }
  setBytes(state, randomBytes().size());
}

void encodeOpenssl(benchmark::State& state) {
  const std::string& in = randomBytes();
  auto encode = [&](unsigned char* out) {
    return EVP_EncodeBlock(out, reinterpret_cast<const unsigned char*>(in.data()),
                           static_cast<int>(in.size()));
  };
  {
    std::string out(encodedBound(in.size()), '\0');
    // The returned length leaves out the terminating NUL, so the resize cuts that and the unused
    // room off before the comparison.
    out.resize(static_cast<size_t>(encode(reinterpret_cast<unsigned char*>(out.data()))));
    BENCH_CHECK(state, out == encoded(), "EVP_EncodeBlock differs from the reference");
  }
  for (auto _ : state) {
    std::unique_ptr<unsigned char[]> out(new unsigned char[encodedBound(in.size())]);
    benchmark::DoNotOptimize(encode(out.get()));
  }
  setBytes(state, in.size());
}

// EVP_DecodeBlock counts the zero bytes that stand for the padding; the check drops them.
void decodeOpenssl(benchmark::State& state) {
  const std::string& in = encoded();
  auto decode = [&](unsigned char* out) {
    return EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(in.data()),
                           static_cast<int>(in.size()));
  };
  {
    std::string out(in.size(), '\0');
    int length = decode(reinterpret_cast<unsigned char*>(out.data()));
    // The 1398104 characters decode to 1048578 bytes, two more than the input, hence "at least"
    // and the comparison of the front part only. The size is cast to int so that the -1 of a
    // failed decode compares as smaller instead of as a huge unsigned number.
    BENCH_CHECK(state,
                length >= static_cast<int>(randomBytes().size()) &&
                    out.substr(0, randomBytes().size()) == randomBytes(),
                "EVP_DecodeBlock differs from the input");
  }
  for (auto _ : state) {
    std::unique_ptr<unsigned char[]> out(new unsigned char[in.size()]);
    benchmark::DoNotOptimize(decode(out.get()));
  }
  setBytes(state, randomBytes().size());
}

}  // namespace

void registerBase64Benchmarks() {
  benchmark::RegisterBenchmark("base64.encode 1MiB/ostrel", encodeOstrel);
  benchmark::RegisterBenchmark("base64.encode 1MiB/libb64", encodeLibb64Case);
  benchmark::RegisterBenchmark("base64.encode 1MiB/absl", encodeAbsl);
  benchmark::RegisterBenchmark("base64.encode 1MiB/openssl", encodeOpenssl);
  benchmark::RegisterBenchmark("base64.decode 1MiB/ostrel", decodeOstrel);
  benchmark::RegisterBenchmark("base64.decode 1MiB/libb64", decodeLibb64Case);
  benchmark::RegisterBenchmark("base64.decode 1MiB/absl", decodeAbsl);
  benchmark::RegisterBenchmark("base64.decode 1MiB/openssl", decodeOpenssl);
}

}  // namespace bench
