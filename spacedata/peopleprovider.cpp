#include "spacedata/peopleprovider.h"

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "spacedata/people_in_space.h"
#include "spacedata/peoplestorage.h"
#include "spacedata/providing.h"
#include "spacedata/service_document.h"

namespace spacedata {

std::string PeopleProvider::EndpointString() const {
  return std::string(kServiceBaseAddress) + "/astros.json";
}

std::expected<std::string, platform::Error> PeopleProvider::ParseResponse(
    std::string_view jsonData) const {
  auto temporaryResultValue = decodeServiceDocument<peopleInSpace>(jsonData);
  if (!temporaryResultValue) return std::unexpected(temporaryResultValue.error());

  PeopleStorage storage;
  storage.DatabaseName = "peopleInSpace.db";
  storage.DatabasePath = DatabaseDirectory;
  for (const Astronauts& person : temporaryResultValue->Payload) {
    PeopleDataSet toStore;
    toStore.Name = person.Name;
    toStore.Craft = person.Ship;
    // A sighting that cannot be stored (a locked or read-only file) must not cost the user the
    // report, so the result of each post is dropped on purpose.
    (void)storage.Post(toStore);
  }
  return temporaryResultValue->jsonData();
}

}  // namespace spacedata
