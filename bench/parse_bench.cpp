/*
 * Measures how fast service documents are parsed and normalised, and how fast decoded values are
 * written back as JSON, on small inputs and very large ones. Each benchmark prepares its input
 * before the timed loop, then hands it to one of three shared loops, which also report the
 * throughput in bytes. The large documents are built once and shared between the parsing and the
 * encoding benchmarks. A document that fails to parse ends its benchmark with the error instead of
 * a time.
 */
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/reader.h"
#include "spacedata/locationprovider.h"
#include "spacedata/passtimeprovider.h"
#include "spacedata/people_in_space.h"
#include "spacedata/providing.h"
#include "spacedata/service_document.h"
#include "tests/support/sample_documents.h"

namespace {

// Built on the first call and kept until the process ends, so views into it stay valid and later
// calls cost no rebuilding.
const std::string& largePassDocument() {
  static const std::string document = testing_support::passDocument(100'000);
  return document;
}

// About 10 MB: the sample crew, then numbered members aboard the ISS.
const std::string& largeCrewDocument() {
  static const std::string document = testing_support::crewDocument(210'000);
  return document;
}

// The view must outlive the loop. The provider may be a temporary, since it lives until the call
// returns.
void ParseOrSkip(benchmark::State& state, const spacedata::Providing& provider,
                 std::string_view document) {
  for (auto _ : state) {
    auto normalised = provider.ParseResponse(document);
    if (!normalised) {
      // Leaving the loop at once is required after SkipWithError, and no throughput is set for a
      // failed run.
      state.SkipWithError(normalised.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(normalised);
  }
  // Set after the loop, when the iteration count is final: 1000 iterations over 500 bytes count as
  // 500,000 bytes.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}

void BM_LocationParseResponse(benchmark::State& state) {
  ParseOrSkip(state, spacedata::LocationProvider{}, testing_support::kPositionDocument);
}
BENCHMARK(BM_LocationParseResponse);

void BM_PassTimeParseResponse_5(benchmark::State& state) {
  static const std::string document = testing_support::passDocument(5);
  ParseOrSkip(state, spacedata::PassTimeProvider{}, document);
}
BENCHMARK(BM_PassTimeParseResponse_5);

void BM_PassTimeParseResponse_100000(benchmark::State& state) {
  ParseOrSkip(state, spacedata::PassTimeProvider{}, largePassDocument());
}
BENCHMARK(BM_PassTimeParseResponse_100000)->Unit(benchmark::kMillisecond);

// The crew provider's ParseResponse up to its register: decoding, the success check and the
// normalised document. The register's cost is measured on its own in register_bench.
void CrewParseOrSkip(benchmark::State& state, std::string_view document) {
  for (auto _ : state) {
    auto record = spacedata::decodeServiceDocument<spacedata::peopleInSpace>(document);
    if (!record) {
      state.SkipWithError(record.error().message.c_str());
      return;
    }
    // Called inside the loop so that producing the normalised document is timed along with
    // decoding.
    benchmark::DoNotOptimize(record->jsonData());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}

void BM_PeopleParseResponseWithoutRegister_5(benchmark::State& state) {
  static const std::string document = testing_support::crewDocument(5);
  CrewParseOrSkip(state, document);
}
BENCHMARK(BM_PeopleParseResponseWithoutRegister_5);

void BM_PeopleParseResponseWithoutRegister_10MB(benchmark::State& state) {
  CrewParseOrSkip(state, largeCrewDocument());
}
BENCHMARK(BM_PeopleParseResponseWithoutRegister_10MB)->Unit(benchmark::kMillisecond);

// Throughput here counts the bytes written, not read. The size is known only after encoding, and
// the last one stands for all, since the same value is encoded each time.
template <class T>
void EncodeJson(benchmark::State& state, const T& value) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string document = spacedata::encodeJson(value);
    bytes = document.size();
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void BM_EncodeJson_Position(benchmark::State& state) {
  EncodeJson(state, spacedata::Coordinate{"51.6441", "-0.5000"});
}
BENCHMARK(BM_EncodeJson_Position);

// The values are taken from decoding the large documents, so they match what ParseResponse writes.
void BM_EncodeJson_Passes_100000(benchmark::State& state) {
  // This parse and the decode below run before the timed loop, so neither counts towards the
  // encoding time.
  const auto normalised = spacedata::PassTimeProvider{}.ParseResponse(largePassDocument());
  if (!normalised) {
    state.SkipWithError(normalised.error().message.c_str());
    return;
  }
  std::vector<spacedata::Risings> passes;
  if (const auto decoded = platform::json::decode(*normalised, passes); !decoded) {
    state.SkipWithError(decoded.error().message.c_str());
    return;
  }
  EncodeJson(state, passes);
}
BENCHMARK(BM_EncodeJson_Passes_100000)->Unit(benchmark::kMillisecond);

void BM_EncodeJson_Crew_10MB(benchmark::State& state) {
  const auto decoded =
      spacedata::decodeServiceDocument<spacedata::peopleInSpace>(largeCrewDocument());
  if (!decoded) {
    state.SkipWithError(decoded.error().message.c_str());
    return;
  }
  std::map<std::string, std::vector<std::string>> byCraft;
  // Groups names by craft: the map sorts the crafts, and names keep their document order within
  // each.
  for (const auto& person : decoded->Payload) byCraft[person.Ship].push_back(person.Name);
  EncodeJson(state, byCraft);
}
BENCHMARK(BM_EncodeJson_Crew_10MB)->Unit(benchmark::kMillisecond);

}  // namespace
