/*
 * Generates the data that the benchmark cases read and computes the answers they are checked
 * against. Each generator draws from its own Random with a fixed seed, so the sequence of draws is
 * part of the result: adding, dropping or reordering one changes the bytes that follow. The
 * accessors at the end build an input on first request, keep it in a function-local static and
 * return a reference that stays valid while the program runs. Indented documents are made from the
 * compact ones, so both forms hold the same content. The caches keyed by size or part count take
 * no lock, so they must be used from one thread at a time.
 */
#include "inputs.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace bench {
namespace {

constexpr uint64_t kJsonSeed = 0x6f737472656c4a53ULL;
constexpr uint64_t kMultipartSeed = 0x6f737472656c4d50ULL;
constexpr uint64_t kRandomSeed = 0x6f737472656c5242ULL;

// Only lower case letters, so the words go into JSON text without escaping, and none equals
// kSetMember, which the set cases search for.
constexpr const char* kWords[] = {"alpha", "beta",  "gamma",   "delta", "epsilon", "zeta",
                                  "eta",   "theta", "iota",    "kappa", "lambda",  "mu",
                                  "nu",    "xi",    "omicron", "pi",    "rho",     "sigma"};
constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// Only the raw 64-bit outputs of the engine are used: they are fixed by the standard, unlike
// the distributions, so the inputs are the same with every standard library.
class Random {
 public:
  explicit Random(uint64_t seed) : engine(seed) {}
  uint64_t next() { return engine(); }
  // Gives 0 to n - 1; n must not be 0.
  size_t below(size_t n) { return static_cast<size_t>(engine() % n); }
  const char* word() { return kWords[below(kWordCount)]; }

 private:
  std::mt19937_64 engine;
};

void appendWords(std::string& out, Random& random, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += random.word();
  }
}

void appendStringValue(std::string& out, Random& random) {
  out += '"';
  // 4 to 23 words. Half of the strings go on with a word in escaped quotes and 1 to 5 more words,
  // so a reader can't simply stop at the next quote character.
  appendWords(out, random, 4 + random.below(20));
  if (random.below(2)) {
    out += " \\\"";
    out += random.word();
    out += "\\\" ";
    appendWords(out, random, 1 + random.below(5));
  }
  out += '"';
}

void appendInteger(std::string& out, Random& random) {
  // From -1000000000 to 999999999. The cast comes before the subtraction, which would wrap around
  // in size_t.
  out += std::to_string(static_cast<long>(random.below(2000000000)) - 1000000000);
}

void appendDouble(std::string& out, Random& random) {
  char text[64];
  // Steps of 1/1024 between -48828.125 and just below 48828.125. Six decimals are always printed,
  // so the text never looks like an integer.
  double value = (static_cast<double>(random.below(100000000)) - 50000000.0) / 1024.0;
  snprintf(text, sizeof text, "%.6f", value);
  out += text;
}

void appendValue(std::string& out, Random& random) {
  // Of nine equally likely draws three give a string, two an object, and one each an integer, a
  // double, a literal and an array. Nested values are written out here without recursion, which
  // bounds the depth.
  switch (random.below(9)) {
    case 0:
    case 1:
    case 2:
      appendStringValue(out, random);
      break;
    case 3:
      appendInteger(out, random);
      break;
    case 4:
      appendDouble(out, random);
      break;
    case 5: {
      static constexpr const char* kLiterals[] = {"true", "false", "null"};
      out += kLiterals[random.below(3)];
      break;
    }
    case 6:
    case 7:
      out += "{\"id\":";
      appendInteger(out, random);
      out += ",\"name\":";
      appendStringValue(out, random);
      out += ",\"score\":";
      appendDouble(out, random);
      out += ",\"tags\":[\"";
      out += random.word();
      out += "\",\"";
      out += random.word();
      out += "\"]}";
      break;
    default:
      out += '[';
      appendInteger(out, random);
      out += ',';
      appendDouble(out, random);
      out += ',';
      appendStringValue(out, random);
      out += ",[";
      appendInteger(out, random);
      out += ",true],{\"k\":null}]";
      break;
  }
}

std::string makeJsonDocument(size_t size, int variant) {
  static const std::string kLast = ",\"last\":{\"deep\":{\"x\":[1,2,{\"target\":\"found\"}]}}}";
  Random random(kJsonSeed + static_cast<uint64_t>(variant));
  std::string out;
  out.reserve(size + 256);
  out += '{';
  bool middleWritten = false;
  // Stops as soon as the text and the closing member together reach `size`, so the document is
  // never shorter than asked and runs over by about a member at most.
  for (size_t member = 0; out.size() + kLast.size() < size; ++member) {
    if (member) out += ',';
    // Written after the comma of the next member and followed by its own, so "middle" always has a
    // neighbour on both sides. documentWithoutMiddle in the JSON cases relies on the comma before
    // it.
    if (!middleWritten && out.size() >= size / 2) {
      out += "\"";
      out += kSetMember;
      out += "\":";
      out += kSetOriginal;
      out += ',';
      middleWritten = true;
    }
    char name[32];
    // The running number keeps every member name unique, as in "beta_000012".
    snprintf(name, sizeof name, "\"%s_%06zu\":", random.word(), member);
    out += name;
    appendValue(out, random);
  }
  out += kLast;
  return out;
}

// Indent of three blanks, a line feed after each opener and comma and before each closer,
// ": " after each name; strings copied whole.
std::string makePretty(const std::string& compact) {
  std::string out;
  out.reserve(compact.size() * 2);
  int indent = 0;
  auto newline = [&out](int blanks) {
    out += '\n';
    if (blanks > 0) out.append(static_cast<size_t>(blanks), ' ');
  };
  for (size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    switch (c) {
      case '{':
      case '[':
        indent += 3;
        out += c;
        newline(indent);
        break;
      case '}':
      case ']':
        // Reduced before the line feed, so that the closer lines up with the line of its opener.
        indent -= 3;
        newline(indent);
        out += c;
        break;
      case ',':
        out += c;
        newline(indent);
        break;
      case ':':
        out += ": ";
        break;
      case '"':
        out += c;
        // Inside a string nothing is formatted. A backslash takes the next character along, so an
        // escaped quote doesn't end the string.
        for (++i; i < compact.size(); ++i) {
          out += compact[i];
          if (compact[i] == '\\' && i + 1 < compact.size()) {
            out += compact[++i];
          } else if (compact[i] == '"') {
            break;
          }
        }
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string makeMultipartBody(int parts) {
  Random random(kMultipartSeed);
  const std::string boundary = kBoundary;
  std::vector<std::string> heads(static_cast<size_t>(parts));
  size_t fixed = boundary.size() + 6;  // "--" boundary "--" CR LF
  for (int part = 0; part < parts; ++part) {
    char head[256];
    snprintf(
        head, sizeof head,
        "--%s\r\nContent-Disposition: form-data; name=\"file%d\"; filename=\"upload%d.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n",
        kBoundary, part, part);
    heads[static_cast<size_t>(part)] = head;
    fixed += heads[static_cast<size_t>(part)].size() + 2;  // the CR LF that ends the content
  }
  // What the delimiters and part heads leave of 1 MiB; they have to be smaller than that, or the
  // subtraction wraps around.
  size_t payload = MiB - fixed;
  size_t count = static_cast<size_t>(parts);
  std::string out;
  out.reserve(MiB);
  for (size_t part = 0; part < count; ++part) {
    out += heads[part];
    // The first part takes the remainder of the division, which makes the total exact: with 16
    // parts it gets 65384 bytes and the others 65376.
    size_t bytes = payload / count + (part == 0 ? payload % count : 0);
    for (size_t i = 0; i < bytes; ++i) out += static_cast<char>(random.next() & 0xFF);
    out += "\r\n";
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

std::string makeRandomBytes(size_t size) {
  Random random(kRandomSeed);
  std::string out(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    uint64_t word = random.next();
    // Shifting takes the low byte first on any machine, whatever its byte order. The second
    // condition cuts the last word when the size is not a multiple of 8.
    for (size_t b = 0; b < 8 && i + b < size; ++b) out[i + b] = static_cast<char>(word >> (8 * b));
  }
  return out;
}

char hexDigit(unsigned v) { return "0123456789ABCDEF"[v & 15]; }

}  // namespace

const std::vector<std::string>& jsonDocuments(size_t size) {
  // A std::map leaves its entries in place when others are added, so references handed out earlier
  // stay valid.
  static std::map<size_t, std::vector<std::string>> documents;
  auto it = documents.find(size);
  if (it == documents.end()) {
    std::vector<std::string> variants;
    int count = size <= kSmallDocument ? kSmallDocumentVariants : 1;
    for (int variant = 0; variant < count; ++variant)
      variants.push_back(makeJsonDocument(size, variant));
    it = documents.emplace(size, std::move(variants)).first;
  }
  return it->second;
}

const std::string& jsonDocument(size_t size) { return jsonDocuments(size).front(); }

const std::string& prettyJsonDocument() {
  static const std::string pretty = makePretty(jsonDocument(MiB));
  return pretty;
}

const std::vector<std::string>& indentedJsonDocuments(size_t size) {
  static std::map<size_t, std::vector<std::string>> documents;
  auto it = documents.find(size);
  if (it == documents.end()) {
    std::vector<std::string> variants;
    // Same order as the compact documents, so an index means the same content in both lists.
    for (const std::string& compact : jsonDocuments(size)) variants.push_back(makePretty(compact));
    it = documents.emplace(size, std::move(variants)).first;
  }
  return it->second;
}

const std::string& multipartBody(int parts) {
  static std::map<int, std::string> bodies;
  auto it = bodies.find(parts);
  if (it == bodies.end()) it = bodies.emplace(parts, makeMultipartBody(parts)).first;
  return it->second;
}

const std::string& randomBytes() {
  static const std::string bytes = makeRandomBytes(MiB);
  return bytes;
}

std::string referenceHex(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += hexDigit(c >> 4);
    out += hexDigit(c);
  }
  return out;
}

std::string referenceCgi(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    // Bytes that stand for themselves; a blank becomes '+' and the rest %XX, so "a b/c" gives
    // "a+b%2Fc".
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (c == ' ') {
      out += '+';
    } else if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hexDigit(c >> 4);
      out += hexDigit(c);
    }
  }
  return out;
}

std::string referenceBase64(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to uint8_t keep bytes from 0x80 up from being sign-extended into the other bytes
    // of the group.
    uint32_t group = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                     uint8_t(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(group >> shift) & 63];
  }
  // One byte left over gives two characters and "==", two give three and "=": "M" becomes "TQ=="
  // and "Ma" becomes "TWE=".
  if (i < bytes.size()) {
    uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace bench
