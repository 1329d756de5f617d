#pragma once

// The service documents that the end-to-end tests, the demo service and the benchmarks answer
// with, in the layout and with the values of the real service's answers.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace testing_support {

struct SamplePerson {
  std::string_view name;
  std::string_view craft;
};

// The first five are the usual crew: three aboard the ISS, two on Tiangong.
inline constexpr SamplePerson kSamplePeople[] = {
    {"Oleg Kononenko", "ISS"},       {"Ye Guangfu", "Tiangong"}, {"Nikolai Chub", "ISS"},
    {"Tracy Caldwell Dyson", "ISS"}, {"Li Cong", "Tiangong"},    {"Matthew Dominick", "ISS"},
    {"Michael Barratt", "ISS"},      {"Li Guangsu", "Tiangong"}, {"Jeanette Epps", "ISS"},
    {"Alexander Grebenkin", "ISS"},  {"Butch Wilmore", "ISS"},   {"Sunita Williams", "ISS"},
};

// A crew document of `people` persons: kSamplePeople in order, then "Crew Member <n>" aboard the
// ISS.
inline std::string crewDocument(std::size_t people) {
  std::string document =
      R"({"message": "success", "number": )" + std::to_string(people) + R"(, "people": [)";
  for (std::size_t i = 0; i < people; ++i) {
    if (i > 0) document += ", ";
    constexpr std::size_t known = std::size(kSamplePeople);
    document += R"({"craft": ")";
    document += i < known ? kSamplePeople[i].craft : "ISS";
    document += R"(", "name": ")";
    if (i < known) {
      document += kSamplePeople[i].name;
    } else {
      document += "Crew Member " + std::to_string(i + 1);
    }
    document += R"("})";
  }
  document += "]}";
  return document;
}

inline constexpr std::string_view kPositionDocument =
    R"({"timestamp": 1571672345, "message": "success", )"
    R"("iss_position": {"latitude": "51.6441", "longitude": "-0.5000"}})";

// A pass document with `passes` passes over the position of kPositionDocument: five recorded
// passes, then one every 97 minutes.
inline std::string passDocument(std::size_t passes) {
  struct Pass {
    std::int64_t duration;
    std::int64_t risetime;
  };
  constexpr Pass recorded[] = {{634, 1571675592},
                               {512, 1571681400},
                               {389, 1571687225},
                               {560, 1571693046},
                               {621, 1571698880}};
  constexpr std::size_t known = std::size(recorded);
  std::string document =
      R"({"message": "success", "request": {"altitude": 100, "datetime": 1571672345, )"
      R"("latitude": 51.6441, "longitude": -0.5, "passes": )" +
      std::to_string(passes) + R"(}, "response": [)";
  for (std::size_t i = 0; i < passes; ++i) {
    if (i > 0) document += ", ";
    Pass pass{};
    if (i < known) {
      pass = recorded[i];
    } else {
      const auto later = static_cast<std::int64_t>(i - known + 1);
      pass = {380 + later * 37 % 270, recorded[known - 1].risetime + later * 97 * 60};
    }
    document += R"({"duration": )" + std::to_string(pass.duration) + R"(, "risetime": )" +
                std::to_string(pass.risetime) + "}";
  }
  document += "]}";
  return document;
}

}  // namespace testing_support
