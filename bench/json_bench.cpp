// JSON: find one value, set one member, compaction and pretty printing; ostrel's JString
// against simdjson On-Demand, RapidJSON and nlohmann::json on the same documents.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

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

// The generated document with "middle" holding `value`: the text every set case must produce.
std::string documentWithMiddle(const std::string& document, const char* value) {
  std::string expected = document;
  std::string from = std::string("\"") + kSetMember + "\":" + kSetOriginal;
  std::string to = std::string("\"") + kSetMember + "\":" + value;
  expected.replace(expected.find(from), from.size(), to);
  return expected;
}

bool holdsMiddle(std::string_view text, const char* value) {
  return text.find(std::string("\"") + kSetMember + "\":" + value) != std::string_view::npos;
}

// --- find ---------------------------------------------------------------------------------------
//
// Every find and set case walks the documents of its size in turn (one document from 1 MiB up,
// several small ones below; see jsonDocuments) and checks its answer on each before timing.

void findOstrel(benchmark::State& state, size_t size) {
  const auto& texts = jsonDocuments(size);
  std::vector<JString> documents(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    documents[i] = ZString(texts[i].c_str());
    ZString found = documents[i].find(ZString(kFindPath));
    BENCH_CHECK(state, found.str() == kFindAnswer, "find gave '" + found.str() + "'");
  }
  size_t which = 0;
  AllocationCounter allocations(state);
  for (auto _ : state) {
    ZString found = documents[which].find(ZString(kFindPath));
    benchmark::DoNotOptimize(found.getData());
    if (++which == documents.size()) which = 0;
  }
  setBytes(state, texts[0].size());
}

void findSimdjson(benchmark::State& state, size_t size) {
  std::vector<simdjson::padded_string> padded;
  for (const std::string& text : jsonDocuments(size)) padded.emplace_back(text);
  simdjson::ondemand::parser parser;
  auto lookUp = [&](size_t which) -> std::string_view {
    auto doc = parser.iterate(padded[which]);
    std::string_view value;
    if (doc.at_pointer(kFindPointer).get_string().get(value)) return {};
    return value;
  };
  for (size_t i = 0; i < padded.size(); ++i) {
    BENCH_CHECK(state, lookUp(i) == kFindAnswer, "at_pointer did not find the target");
  }
  size_t which = 0;
  AllocationCounter allocations(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookUp(which).data());
    if (++which == padded.size()) which = 0;
  }
  setBytes(state, padded[0].size());
}

void findRapidjson(benchmark::State& state, size_t size) {
  const auto& texts = jsonDocuments(size);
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
  const nlohmann::json::json_pointer pointer(kFindPointer);
  for (const std::string& text : texts) {
    nlohmann::json doc = nlohmann::json::parse(text);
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
void setOstrel(benchmark::State& state, size_t size) {
  const auto& texts = jsonDocuments(size);
  std::vector<JString> documents(texts.size());
  ZString path(kSetMember);
  ZString values[2] = {ZString(kSetTexts[0]), ZString(kSetTexts[1])};
  for (size_t d = 0; d < texts.size(); ++d) {
    documents[d] = ZString(texts[d].c_str());
    for (int i = 0; i < 2; ++i) {
      documents[d].set(path, values[i]);
      BENCH_CHECK(state, documents[d].str() == documentWithMiddle(texts[d], kSetTexts[i]),
                  "set did not give the expected document");
    }
  }
  size_t which = 0;
  int value = 0;
  for (auto _ : state) {
    documents[which].set(path, values[value]);
    benchmark::DoNotOptimize(documents[which].getData());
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
  auto update = [&](size_t which, int value) {
    rapidjson::Document doc;
    doc.Parse(texts[which].data(), texts[which].size());
    doc[kSetMember].SetInt(static_cast<int>(kSetValues[value]));
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    BENCH_CHECK(state, holdsMiddle(update(i, 0), kSetTexts[0]),
                "the written document lacks the value");
  }
  size_t which = 0;
  int value = 0;
  for (auto _ : state) {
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

// --- compaction and pretty printing -------------------------------------------------------------

void compactOstrel(benchmark::State& state) {
  const std::string& pretty = prettyJsonDocument();
  JString document;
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
    std::string out(pretty.size(), '\0');
    size_t length = 0;
    if (simdjson::minify(pretty.data(), pretty.size(), out.data(), length)) return std::string();
    out.resize(length);
    return out;
  };
  BENCH_CHECK(state, minify() == jsonDocument(MiB), "minify did not give the compact text");
  for (auto _ : state) {
    std::unique_ptr<char[]> out(new char[pretty.size()]);
    size_t length = 0;
    benchmark::DoNotOptimize(simdjson::minify(pretty.data(), pretty.size(), out.get(), length));
    benchmark::DoNotOptimize(out.get());
  }
  setBytes(state, pretty.size());
}

void compactRapidjson(benchmark::State& state) {
  const std::string& pretty = prettyJsonDocument();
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

void prettyOstrel(benchmark::State& state) {
  JString document;
  document = ZString(jsonDocument(MiB).c_str());
  BENCH_CHECK(state, document.pretty().str() == prettyJsonDocument(),
              "pretty() differs from the reference");
  for (auto _ : state) {
    MString pretty = document.pretty();
    benchmark::DoNotOptimize(pretty.getData());
  }
  setBytes(state, jsonDocument(MiB).size());
}

void prettyRapidjson(benchmark::State& state) {
  const std::string& text = jsonDocument(MiB);
  auto render = [&]() {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 3);
    doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
  };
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

void registerJsonBenchmarks() {
  for (size_t size : {64 * KiB, MiB, 16 * MiB}) {
    std::string work = "json.find " + sizeName(size);
    benchmark::RegisterBenchmark((work + "/ostrel").c_str(), findOstrel, size);
    benchmark::RegisterBenchmark((work + "/simdjson").c_str(), findSimdjson, size);
    benchmark::RegisterBenchmark((work + "/rapidjson").c_str(), findRapidjson, size);
    benchmark::RegisterBenchmark((work + "/nlohmann").c_str(), findNlohmann, size);
  }
  for (size_t size : {64 * KiB, MiB, 16 * MiB}) {
    std::string work = "json.set " + sizeName(size);
    benchmark::RegisterBenchmark((work + "/ostrel").c_str(), setOstrel, size);
    benchmark::RegisterBenchmark((work + "/rapidjson").c_str(), setRapidjson, size);
    benchmark::RegisterBenchmark((work + "/nlohmann").c_str(), setNlohmann, size);
  }
  benchmark::RegisterBenchmark("json.compact 1MiB/ostrel", compactOstrel);
  benchmark::RegisterBenchmark("json.compact 1MiB/simdjson", compactSimdjson);
  benchmark::RegisterBenchmark("json.compact 1MiB/rapidjson", compactRapidjson);
  benchmark::RegisterBenchmark("json.pretty 1MiB/ostrel", prettyOstrel);
  benchmark::RegisterBenchmark("json.pretty 1MiB/rapidjson", prettyRapidjson);
}

}  // namespace bench
