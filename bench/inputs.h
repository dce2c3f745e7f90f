// Deterministic benchmark inputs: every generator takes a fixed seed, so every run and every
// machine measures the same bytes.
#ifndef OSTREL_BENCH_INPUTS_H
#define OSTREL_BENCH_INPUTS_H

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

constexpr size_t KiB = 1024;
constexpr size_t MiB = 1024 * KiB;

// A compact JSON object of about `size` bytes: members whose values mix short strings with
// escaped quotes, integers, doubles, literals, small nested objects and arrays. A member
// "middle" (an integer of 7 digits) stands halfway through and the last member is
// "last":{"deep":{"x":[1,2,{"target":"found"}]}}.
const std::string& jsonDocument(size_t size);
// Documents of `size` bytes made the same way from different seeds: one for large sizes,
// kSmallDocumentVariants for sizes up to kSmallDocument. A case that walks a small document
// over and over takes them in turn, so the branch predictor cannot learn one document by heart
// and the time per byte stays comparable with the large sizes.
const std::vector<std::string>& jsonDocuments(size_t size);
constexpr size_t kSmallDocument = 64 * KiB;
constexpr int kSmallDocumentVariants = 8;
// The 1 MiB document printed with an indent of three blanks and ": " after each name.
const std::string& prettyJsonDocument();
// The documents of jsonDocuments(size) printed the same way (the 1 MiB one is
// prettyJsonDocument()), as people and other tools write JSON files.
const std::vector<std::string>& indentedJsonDocuments(size_t size);
// The path of the value that the find cases look for, and the value itself.
constexpr const char* kFindPath = "last.deep.x[2].target";
constexpr const char* kFindPointer = "/last/deep/x/2/target";
constexpr const char* kFindAnswer = "found";
// The array that the append cases extend, and the value they append.
constexpr const char* kAppendPath = "last.deep.x";
constexpr const char* kAppendValue = "3";
// The member that the set and erase cases overwrite or remove, its value in the generated
// documents and the two values of the same length that the set cases write in turn.
constexpr const char* kSetMember = "middle";
constexpr const char* kSetOriginal = "1234567";
constexpr long kSetValues[2] = {7654321, 1000001};
constexpr const char* kSetTexts[2] = {"7654321", "1000001"};

// A multipart/form-data body of exactly 1 MiB with `parts` file parts of random bytes, cut by
// kBoundary and closed with the close delimiter and CR LF: 16 parts (kMultipartParts) and 64
// (kMultipartManyParts) are measured.
const std::string& multipartBody(int parts);
constexpr const char* kBoundary = "----ostrelBenchBoundary7MA4YWxkTrZu0gW";
constexpr int kMultipartParts = 16;
constexpr int kMultipartManyParts = 64;

// 1 MiB of random bytes.
const std::string& randomBytes();

// Reference encoders written here, independent of the library, to check answers with.
std::string referenceHex(const std::string& bytes);
std::string referenceCgi(const std::string& bytes);
std::string referenceBase64(const std::string& bytes);  // RFC 4648 with padding

}  // namespace bench

#endif  // OSTREL_BENCH_INPUTS_H
