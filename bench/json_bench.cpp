// JSON: find one value, set, erase and append one member or element, compaction and pretty
// printing, on compact and indented documents; ostrel's JString against simdjson On-Demand,
// RapidJSON and nlohmann::json on the same documents.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "JString.h"
#include "bench_util.h"
#include "inputs.h"
#include "register.h"

namespace bench {
namespace {

using ostrel::JString;
using ostrel::MString;
using ostrel::ZString;

// The documents are compact or indented (as people write files); an indented one is loaded into
// a JString as it stands, since assignment would compact it.
enum class Layout { COMPACT, INDENTED };

// Both lists hold the same content at the same index and differ only in whitespace.
const std::vector<std::string>& documentsFor(size_t size, Layout layout) {
  return layout == Layout::COMPACT ? jsonDocuments(size) : indentedJsonDocuments(size);
}

void load(JString& document, const std::string& text, Layout layout) {
  if (layout == Layout::COMPACT) {
    document = ZString(text.c_str());
  } else {
    // The cast selects the assignment of the base class MString, which takes the bytes as they
    // are; JString's own would remove the whitespace that this layout is there to measure.
    static_cast<MString&>(document) = ZString(text.data(), text.size());
  }
}

// "middle" and its value as a document of the layout writes them.
std::string middleMember(Layout layout, const char* value) {
  // Gives "middle":1234567 for the compact layout and "middle": 1234567 for the indented one, to
  // match the blank that makePretty puts after a colon.
  return std::string("\"") + kSetMember + (layout == Layout::COMPACT ? "\":" : "\": ") + value;
}

// The generated document with "middle" holding `value`: the text every set case must produce.
std::string documentWithMiddle(const std::string& document, const char* value,
                               Layout layout = Layout::COMPACT) {
  std::string expected = document;
  std::string from = middleMember(layout, kSetOriginal);
  // The member has to be in the document, since replace() throws when find() gives npos. The first
  // match is the right one because no generated name or string contains the word.
  expected.replace(expected.find(from), from.size(), middleMember(layout, value));
  return expected;
}

// The generated document without "middle": the member, and the comma and whitespace between it
// and the member before it, are gone.
std::string documentWithoutMiddle(const std::string& document, Layout layout) {
  std::string expected = document;
  std::string member = middleMember(layout, kSetOriginal);
  size_t at = expected.find(member);
  // Searches backwards from the member for the comma that ends the one before it. That comma goes
  // and the one after the member stays, so "a":1,"middle":1234567,"b":2 becomes "a":1,"b":2. In
  // the indented layout the line feed and blanks between comma and name go too.
  size_t comma = expected.rfind(',', at);
  expected.erase(comma, at + member.size() - comma);
  return expected;
}

// Used for RapidJSON and nlohmann::json, which write doubles in their own form, the latter also
// sorting the members by name, so their output can't be compared as a whole. It looks for the
// compact spelling without a blank after the colon.
bool holdsMiddle(std::string_view text, const char* value) {
  return text.find(std::string("\"") + kSetMember + "\":" + value) != std::string_view::npos;
}

// --- find ---------------------------------------------------------------------------------------
//
// Every find and set case walks the documents of its size in turn (one document from 1 MiB up,
// several small ones below; see jsonDocuments) and checks its answer on each before timing.

// What a find case looks for: the deep target at the end of the document, or the member
// "middle" halfway through it.
struct Target {
  // The same place written twice: `path` in JString's notation, `pointer` as a JSON Pointer.
  // `answer` is the value as text, also when the document holds an integer.
  const char* path;
  const char* pointer;
  const char* answer;
};
constexpr Target kDeep{kFindPath, kFindPointer, kFindAnswer};
constexpr Target kMiddle{kSetMember, "/middle", kSetOriginal};

void findOstrel(benchmark::State& state, size_t size, Layout layout, Target target) {
  const auto& texts = documentsFor(size, layout);
  // All documents are loaded before the timing starts, so the loop measures the search alone,
  // while the peers below parse in every iteration.
  std::vector<JString> documents(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    load(documents[i], texts[i], layout);
    ZString found = documents[i].find(ZString(target.path));
    BENCH_CHECK(state, found.str() == target.answer, "find gave '" + found.str() + "'");
  }
  size_t which = 0;
  AllocationCounter allocations(state);
  for (auto _ : state) {
    ZString found = documents[which].find(ZString(target.path));
    benchmark::DoNotOptimize(found.getData());
    // Takes the documents in turn; with a single document the index stays 0.
    if (++which == documents.size()) which = 0;
  }
  // The first document stands for all: the variants are made to the same target size and differ by
  // about one member at most.
  setBytes(state, texts[0].size());
}

// The deep target is a string, read as one; "middle" is an integer, read as one.
void findSimdjson(benchmark::State& state, size_t size, Layout layout, Target target) {
  // simdjson reads beyond the end of the text and needs padding there, so each document is copied
  // into a padded string, outside the timing.
  std::vector<simdjson::padded_string> padded;
  for (const std::string& text : documentsFor(size, layout)) padded.emplace_back(text);
  // One parser serves all iterations and can reuse its buffers. It handles one document at a time,
  // so a result must be used up before the next iterate().
  simdjson::ondemand::parser parser;
  // Compares the characters, not the pointers, since one side is a string_view. True for the deep
  // target, false for "middle".
  const bool string = target.answer == std::string_view(kFindAnswer);
  // For the check only. The text is copied because the view ends with the parser's current
  // document, and the timed loop repeats the steps without that copy. Errors from iterate() and
  // at_pointer() travel along to the final get(), and the empty string returned then matches no
  // answer.
  auto lookUp = [&](size_t which) -> std::string {
    auto doc = parser.iterate(padded[which]);
    auto value = doc.at_pointer(target.pointer);
    if (string) {
      std::string_view text;
      if (value.get_string().get(text)) return {};
      return std::string(text);
    }
    int64_t number = 0;
    if (value.get_int64().get(number)) return {};
    return std::to_string(number);
  };
  for (size_t i = 0; i < padded.size(); ++i) {
    BENCH_CHECK(state, lookUp(i) == target.answer, "at_pointer did not find the target");
  }
  size_t which = 0;
  AllocationCounter allocations(state);
  for (auto _ : state) {
    auto doc = parser.iterate(padded[which]);
    auto value = doc.at_pointer(target.pointer);
    if (string) {
      std::string_view text;
      benchmark::DoNotOptimize(value.get_string().get(text));
      benchmark::DoNotOptimize(text.data());
    } else {
      int64_t number = 0;
      benchmark::DoNotOptimize(value.get_int64().get(number));
      benchmark::DoNotOptimize(number);
    }
    if (++which == padded.size()) which = 0;
  }
  setBytes(state, padded[0].size());
}

void findRapidjson(benchmark::State& state, size_t size, Layout layout) {
  const auto& texts = documentsFor(size, layout);
  const rapidjson::Pointer pointer(kFindPointer);
  // The answer lives in the parsed document, so each look-up compares before the document goes.
  auto lookUp = [&](size_t which) {
    rapidjson::Document doc;
    doc.Parse(texts[which].data(), texts[which].size());
    const rapidjson::Value* value = pointer.Get(doc);
    return !doc.HasParseError() && value != nullptr && value->IsString() &&
           std::string_view(value->GetString(), value->GetStringLength()) == kFindAnswer;
  };
  for (size_t i = 0; i < texts.size(); ++i)
    BENCH_CHECK(state, lookUp(i), "Pointer did not find the target");
  size_t which = 0;
  AllocationCounter allocations(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookUp(which));
    if (++which == texts.size()) which = 0;
  }
  setBytes(state, texts[0].size());
}

void findNlohmann(benchmark::State& state, size_t size) {
  const auto& texts = jsonDocuments(size);
  // Parsed once in advance, so that the loop doesn't pay for reading the path.
  const nlohmann::json::json_pointer pointer(kFindPointer);
  for (const std::string& text : texts) {
    nlohmann::json doc = nlohmann::json::parse(text);
    // get_ref compares the string inside the document without copying it. A wrong path or type
    // shows up as an exception here, not as a null value.
    BENCH_CHECK(state, doc.at(pointer).get_ref<const std::string&>() == kFindAnswer,
                "json_pointer did not find the target");
  }
  size_t which = 0;
  AllocationCounter allocations(state);
  for (auto _ : state) {
    nlohmann::json doc = nlohmann::json::parse(texts[which]);
    benchmark::DoNotOptimize(doc.at(pointer).get_ref<const std::string&>().size());
    if (++which == texts.size()) which = 0;
  }
  setBytes(state, texts[0].size());
}

// --- set ----------------------------------------------------------------------------------------

// Each document alternates between two values of the same length, so every iteration starts
// from a document of the same size and changes its text.
void setOstrel(benchmark::State& state, size_t size, Layout layout) {
  const auto& texts = documentsFor(size, layout);
  std::vector<JString> documents(texts.size());
  ZString path(kSetMember);
  ZString values[2] = {ZString(kSetTexts[0]), ZString(kSetTexts[1])};
  for (size_t d = 0; d < texts.size(); ++d) {
    load(documents[d], texts[d], layout);
    // Ends with the second value in the document, so the first timed set, which writes the first
    // value, already changes the text.
    for (int i = 0; i < 2; ++i) {
      documents[d].set(path, values[i]);
      BENCH_CHECK(state, documents[d].str() == documentWithMiddle(texts[d], kSetTexts[i], layout),
                  "set did not give the expected document");
    }
  }
  size_t which = 0;
  int value = 0;
  for (auto _ : state) {
    documents[which].set(path, values[value]);
    benchmark::DoNotOptimize(documents[which].getData());
    // The value changes only after a full round, so each document sees the two in turn: with eight
    // documents, iterations 0 to 7 write 7654321 and 8 to 15 write 1000001.
    if (++which == documents.size()) {
      which = 0;
      value ^= 1;
    }
  }
  // The timed sets must have replaced the value in place every time.
  for (size_t d = 0; d < texts.size(); ++d) {
    BENCH_CHECK(state, documents[d].getLength() + documents[d].offset() == texts[d].size(),
                "a timed set changed the document's size");
  }
  setBytes(state, texts[0].size());
}

void setRapidjson(benchmark::State& state, size_t size) {
  const auto& texts = jsonDocuments(size);
  // Returns a copy of the written text for the check; the timed loop does the same steps but
  // leaves the text in the writer's buffer.
  auto update = [&](size_t which, int value) {
    rapidjson::Document doc;
    doc.Parse(texts[which].data(), texts[which].size());
    // The member has to exist, since operator[] only looks it up here. Both values have seven
    // digits and fit into an int.
    doc[kSetMember].SetInt(static_cast<int>(kSetValues[value]));
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    // The generated documents hold 1234567, so finding the other value proves that the write took
    // place.
    BENCH_CHECK(state, holdsMiddle(update(i, 0), kSetTexts[0]),
                "the written document lacks the value");
  }
  size_t which = 0;
  int value = 0;
  for (auto _ : state) {
    // Every iteration starts from the original text, so nothing has to be restored. The parse and
    // the writing of the whole document belong to the measured work.
    rapidjson::Document doc;
    doc.Parse(texts[which].data(), texts[which].size());
    doc[kSetMember].SetInt(static_cast<int>(kSetValues[value]));
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
    if (++which == texts.size()) {
      which = 0;
      value ^= 1;
    }
  }
  setBytes(state, texts[0].size());
}

void setNlohmann(benchmark::State& state, size_t size) {
  const auto& texts = jsonDocuments(size);
  // The loop can time this function directly, since dump() already returns a string and no extra
  // copy is made for the check.
  auto update = [&](size_t which, int value) {
    nlohmann::json doc = nlohmann::json::parse(texts[which]);
    doc[kSetMember] = kSetValues[value];
    return doc.dump();
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    BENCH_CHECK(state, holdsMiddle(update(i, 0), kSetTexts[0]),
                "the dumped document lacks the value");
  }
  size_t which = 0;
  int value = 0;
  for (auto _ : state) {
    std::string out = update(which, value);
    benchmark::DoNotOptimize(out.data());
    if (++which == texts.size()) {
      which = 0;
      value ^= 1;
    }
  }
  setBytes(state, texts[0].size());
}

// --- erase and append ---------------------------------------------------------------------------
//
// Each timed erase or append changes the document; it is put back, untimed, before the next one.

void eraseOstrel(benchmark::State& state, size_t size, Layout layout) {
  const auto& texts = documentsFor(size, layout);
  std::vector<JString> documents(texts.size());
  ZString path(kSetMember);
  for (size_t d = 0; d < texts.size(); ++d) {
    load(documents[d], texts[d], layout);
    documents[d].erase(path);
    BENCH_CHECK(state, documents[d].str() == documentWithoutMiddle(texts[d], layout),
                "erase did not give the expected document");
    // The check has removed the member; it must be back before the first timed erase, which would
    // find nothing otherwise.
    load(documents[d], texts[d], layout);
  }
  size_t which = 0;
  for (auto _ : state) {
    documents[which].erase(path);
    benchmark::DoNotOptimize(documents[which].getData());
    // Loading the document again copies all of its text, which would outweigh the erase, so the
    // clock stands still meanwhile. It has to happen in every iteration, because each document is
    // erased from again in the next round.
    state.PauseTiming();
    load(documents[which], texts[which], layout);
    state.ResumeTiming();
    if (++which == documents.size()) which = 0;
  }
  setBytes(state, texts[0].size());
}

// Parses the original text each time and so needs no restoring. The Writer gives compact output
// for either layout; the layout changes only what has to be parsed.
void eraseRapidjson(benchmark::State& state, size_t size, Layout layout) {
  const auto& texts = documentsFor(size, layout);
  auto update = [&](size_t which) {
    rapidjson::Document doc;
    doc.Parse(texts[which].data(), texts[which].size());
    doc.RemoveMember(kSetMember);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    // Looks only for the quoted name. RemoveMember may move another member into the gap, so the
    // order of the output is not that of the input.
    BENCH_CHECK(state, update(i).find(std::string("\"") + kSetMember + "\"") == std::string::npos,
                "the written document still holds the member");
  }
  size_t which = 0;
  for (auto _ : state) {
    std::string out = update(which);
    benchmark::DoNotOptimize(out.data());
    if (++which == texts.size()) which = 0;
  }
  setBytes(state, texts[0].size());
}

void appendOstrel(benchmark::State& state, size_t size, Layout layout) {
  const auto& texts = documentsFor(size, layout);
  std::vector<JString> documents(texts.size());
  ZString path(kAppendPath);
  ZString value(kAppendValue);
  for (size_t d = 0; d < texts.size(); ++d) {
    load(documents[d], texts[d], layout);
    documents[d].append(path, value);
    // The array starts as [1,2,{"target":"found"}] with the indexes 0 to 2, so the new element is
    // number 3 and the size becomes 4. validate() then confirms that the document around it is
    // still well formed.
    std::string element = std::string(kAppendPath) + "[3]";
    BENCH_CHECK(state,
                documents[d].find(ZString(element.c_str())).str() == kAppendValue &&
                    documents[d].size(path) == 4 && documents[d].validate(),
                "append did not give the expected document");
    // Takes the element of the check out again, so the timed appends start from the generated
    // array of three.
    load(documents[d], texts[d], layout);
  }
  size_t which = 0;
  for (auto _ : state) {
    documents[which].append(path, value);
    benchmark::DoNotOptimize(documents[which].getData());
    state.PauseTiming();
    load(documents[which], texts[which], layout);
    state.ResumeTiming();
    if (++which == documents.size()) which = 0;
  }
  setBytes(state, texts[0].size());
}

void appendRapidjson(benchmark::State& state, size_t size, Layout layout) {
  const auto& texts = documentsFor(size, layout);
  // Points at the array itself, the parent of the element that kFindPointer goes through.
  const rapidjson::Pointer pointer("/last/deep/x");
  auto update = [&](size_t which) {
    rapidjson::Document doc;
    doc.Parse(texts[which].data(), texts[which].size());
    // The new element may need a larger array, which has to come from the document's own
    // allocator. Every generated document ends with this path, so the result of Get() is used
    // without a null test.
    pointer.Get(doc)->PushBack(3, doc.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    // The last member contains no doubles, so its text is predictable in full: the new 3, the end
    // of the array, then the closing braces of "deep", "last" and the document.
    BENCH_CHECK(state, update(i).ends_with("{\"target\":\"found\"},3]}}}"),
                "the written document lacks the element");
  }
  size_t which = 0;
  for (auto _ : state) {
    std::string out = update(which);
    benchmark::DoNotOptimize(out.data());
    if (++which == texts.size()) which = 0;
  }
  setBytes(state, texts[0].size());
}

// --- runs of writes to one container -------------------------------------------------------------
//
// `count` appends to one array, or `count` new members set in one object, from a small document:
// the whole run is one operation. Each write starts where the last one ended, so the time grows
// with the count alone (the target: 100,000 writes at most 12 times the time of 10,000).

constexpr const char* kRunDocument = "{\"name\":\"run\",\"list\":[],\"members\":{}}";

void appendRunOstrel(benchmark::State& state, int count) {
  ZString path("list");
  ZString value("12345");
  // The assignment puts the small document back, so a run always starts with an empty list. After
  // that every append goes through the path again, as separate calls of a user would.
  auto run = [&](JString& doc) {
    doc = ZString(kRunDocument);
    for (int i = 0; i < count; ++i) doc.append(path, value);
  };
  {
    JString doc;
    run(doc);
    // Each element adds "12345" and a comma, six characters, except that the first has no comma:
    // 10,000 appends add 59,999. The index -1 reads the last element.
    BENCH_CHECK(state,
                doc.size(path) == static_cast<size_t>(count) &&
                    doc.str().size() == strlen(kRunDocument) + 6 * static_cast<size_t>(count) - 1 &&
                    doc.find(ZString("list[-1]")).str() == "12345" && doc.validate(),
                "the appends did not give the expected document");
  }
  for (auto _ : state) {
    // A fresh document for each run, so the growth of its buffer from the small start is part of
    // the time.
    JString doc;
    run(doc);
    benchmark::DoNotOptimize(doc.getData());
  }
  // Counts single writes rather than runs, so the rates for 10,000 and 100,000 can be compared
  // directly: equal rates mean linear time.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

void setRunOstrel(benchmark::State& state, int count) {
  std::vector<std::string> paths;
  // The paths are made in advance to keep the formatting of numbers out of the timing. Each name
  // is different, so each set adds a member and none overwrites one.
  for (int i = 0; i < count; ++i) paths.push_back("members.m" + std::to_string(i));
  auto run = [&](JString& doc) {
    doc = ZString(kRunDocument);
    for (int i = 0; i < count; ++i) doc.setInt(paths[static_cast<size_t>(i)], i);
  };
  {
    JString doc;
    run(doc);
    // Besides the count, the first and the last member are read back: with 10,000 sets m0 holds 0
    // and m9999 holds 9999. `count` must be at least 1, since paths.back() needs an element.
    BENCH_CHECK(state,
                doc.size("members") == static_cast<size_t>(count) &&
                    doc.getInt(paths.back()) == count - 1 && doc.getInt("members.m0") == 0 &&
                    doc.validate(),
                "the sets did not give the expected document");
  }
  for (auto _ : state) {
    JString doc;
    run(doc);
    benchmark::DoNotOptimize(doc.getData());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// --- compaction and pretty printing -------------------------------------------------------------

void compactOstrel(benchmark::State& state) {
  const std::string& pretty = prettyJsonDocument();
  JString document;
  // Assigning to a JString compacts the text, so the assignment is the whole operation measured
  // here. The indented text was made from jsonDocument(MiB), which is why the result must equal it
  // byte for byte.
  document = ZString(pretty.data(), pretty.size());
  BENCH_CHECK(state, document.str() == jsonDocument(MiB),
              "compaction did not give the compact text");
  for (auto _ : state) {
    document = ZString(pretty.data(), pretty.size());
    benchmark::DoNotOptimize(document.getData());
  }
  setBytes(state, pretty.size());
}

void compactSimdjson(benchmark::State& state) {
  const std::string& pretty = prettyJsonDocument();
  auto minify = [&]() {
    // Minifying only removes characters, so the input's length is enough room; the resize then
    // cuts the string to what was written.
    std::string out(pretty.size(), '\0');
    size_t length = 0;
    // An error code other than success counts as true; the empty string returned then fails the
    // check.
    if (simdjson::minify(pretty.data(), pretty.size(), out.data(), length)) return std::string();
    out.resize(length);
    return out;
  };
  BENCH_CHECK(state, minify() == jsonDocument(MiB), "minify did not give the compact text");
  for (auto _ : state) {
    // Allocated in each iteration, like the result of the other libraries, but not filled with
    // zeros as the string in the check is.
    std::unique_ptr<char[]> out(new char[pretty.size()]);
    size_t length = 0;
    benchmark::DoNotOptimize(simdjson::minify(pretty.data(), pretty.size(), out.get(), length));
    benchmark::DoNotOptimize(out.get());
  }
  setBytes(state, pretty.size());
}

void compactRapidjson(benchmark::State& state) {
  const std::string& pretty = prettyJsonDocument();
  // RapidJSON gets there by parsing into a tree and writing it out again, so its time includes
  // reading every value, where minify only drops whitespace.
  auto rewrite = [&]() {
    rapidjson::Document doc;
    doc.Parse(pretty.data(), pretty.size());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
  };
  // The writer prints doubles in their shortest form, so only the end of the text is compared.
  BENCH_CHECK(state,
              rewrite().ends_with(",\"last\":{\"deep\":{\"x\":[1,2,{\"target\":\"found\"}]}}}"),
              "the rewritten text lacks the last member");
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(pretty.data(), pretty.size());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  setBytes(state, pretty.size());
}

void prettyOstrel(benchmark::State& state, size_t size) {
  JString document;
  document = ZString(jsonDocument(size).c_str());
  // The reference rendering is made for the 1 MiB document; other sizes must keep every byte.
  if (size == MiB) {
    BENCH_CHECK(state, document.pretty().str() == prettyJsonDocument(),
                "pretty() differs from the reference");
  } else {
    BENCH_CHECK(state, document.pretty().str().size() > jsonDocument(size).size(),
                "pretty() lost bytes");
  }
  for (auto _ : state) {
    MString pretty = document.pretty();
    benchmark::DoNotOptimize(pretty.getData());
  }
  // The rate counts the compact input, not the longer text that is produced; the compaction cases
  // count their indented input in the same way.
  setBytes(state, jsonDocument(size).size());
}

void prettyRapidjson(benchmark::State& state) {
  const std::string& text = jsonDocument(MiB);
  auto render = [&]() {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    // Three blanks, the same indent as makePretty, so that the amount of whitespace written is
    // comparable.
    writer.SetIndent(' ', 3);
    doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
  };
  // Only one member is looked for, with the blank after its colon as a sign of the pretty form.
  // Doubles are written in shortest form here too, so the whole text would differ from the
  // reference.
  BENCH_CHECK(state, render().find("\"target\": \"found\"") != std::string::npos,
              "the rendering lacks the target");
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 3);
    doc.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  setBytes(state, text.size());
}

}  // namespace

// Puts the cases in the order of the report, with names made of the work, a slash and the library.
// Names built at run time are temporaries, which is enough because the benchmark library keeps its
// own copy. Arguments after the function are stored and passed to it when the case runs, so their
// number and types have to fit its parameters after `state`.
void registerJsonBenchmarks() {
  const Layout compact = Layout::COMPACT;
  const Layout indented = Layout::INDENTED;
  // 64 KiB is the size that comes in eight variants; the other two have one document each. The
  // RapidJSON and nlohmann::json cases take no target, as they always look for the deep one.
  for (size_t size : {64 * KiB, MiB, 16 * MiB}) {
    std::string work = "json.find " + sizeName(size);
    benchmark::RegisterBenchmark((work + "/ostrel").c_str(), findOstrel, size, compact, kDeep);
    benchmark::RegisterBenchmark((work + "/simdjson").c_str(), findSimdjson, size, compact, kDeep);
    benchmark::RegisterBenchmark((work + "/rapidjson").c_str(), findRapidjson, size, compact);
    benchmark::RegisterBenchmark((work + "/nlohmann").c_str(), findNlohmann, size);
  }
  for (size_t size : {64 * KiB, MiB, 16 * MiB}) {
    std::string work = "json.find middle " + sizeName(size);
    benchmark::RegisterBenchmark((work + "/ostrel").c_str(), findOstrel, size, compact, kMiddle);
    benchmark::RegisterBenchmark((work + "/simdjson").c_str(), findSimdjson, size, compact,
                                 kMiddle);
  }
  for (size_t size : {64 * KiB, MiB, 16 * MiB}) {
    std::string work = "json.find " + sizeName(size) + " indented";
    benchmark::RegisterBenchmark((work + "/ostrel").c_str(), findOstrel, size, indented, kDeep);
    benchmark::RegisterBenchmark((work + "/simdjson").c_str(), findSimdjson, size, indented, kDeep);
    if (size == MiB) {
      benchmark::RegisterBenchmark((work + "/rapidjson").c_str(), findRapidjson, size, indented);
    }
    work = "json.find middle " + sizeName(size) + " indented";
    benchmark::RegisterBenchmark((work + "/ostrel").c_str(), findOstrel, size, indented, kMiddle);
    benchmark::RegisterBenchmark((work + "/simdjson").c_str(), findSimdjson, size, indented,
                                 kMiddle);
  }
  for (size_t size : {64 * KiB, MiB, 16 * MiB}) {
    std::string work = "json.set " + sizeName(size);
    benchmark::RegisterBenchmark((work + "/ostrel").c_str(), setOstrel, size, compact);
    benchmark::RegisterBenchmark((work + "/rapidjson").c_str(), setRapidjson, size);
    benchmark::RegisterBenchmark((work + "/nlohmann").c_str(), setNlohmann, size);
  }
  benchmark::RegisterBenchmark("json.set 1MiB indented/ostrel", setOstrel, MiB, indented);
  // Runs erase and append on both layouts at 1 MiB; the suffix keeps the names apart.
  for (Layout layout : {compact, indented}) {
    std::string suffix = layout == compact ? " 1MiB" : " 1MiB indented";
    benchmark::RegisterBenchmark(("json.erase" + suffix + "/ostrel").c_str(), eraseOstrel, MiB,
                                 layout);
    benchmark::RegisterBenchmark(("json.erase" + suffix + "/rapidjson").c_str(), eraseRapidjson,
                                 MiB, layout);
    benchmark::RegisterBenchmark(("json.append" + suffix + "/ostrel").c_str(), appendOstrel, MiB,
                                 layout);
    benchmark::RegisterBenchmark(("json.append" + suffix + "/rapidjson").c_str(), appendRapidjson,
                                 MiB, layout);
  }
  // The two counts differ by a factor of ten, so the times show whether a run grows in step with
  // its length. They are given in milliseconds because one iteration is a whole run.
  for (int count : {10000, 100000}) {
    std::string runs = std::to_string(count);
    benchmark::RegisterBenchmark(("json.append " + runs + " to one array/ostrel").c_str(),
                                 appendRunOstrel, count)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("json.set " + runs + " new members/ostrel").c_str(),
                                 setRunOstrel, count)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("json.compact 1MiB/ostrel", compactOstrel);
  benchmark::RegisterBenchmark("json.compact 1MiB/simdjson", compactSimdjson);
  benchmark::RegisterBenchmark("json.compact 1MiB/rapidjson", compactRapidjson);
  benchmark::RegisterBenchmark("json.pretty 64KiB/ostrel", prettyOstrel, 64 * KiB);
  benchmark::RegisterBenchmark("json.pretty 1MiB/ostrel", prettyOstrel, MiB);
  benchmark::RegisterBenchmark("json.pretty 16MiB/ostrel", prettyOstrel, 16 * MiB);
  benchmark::RegisterBenchmark("json.pretty 1MiB/rapidjson", prettyRapidjson);
}

}  // namespace bench
