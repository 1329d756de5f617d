#include "spacedata/peoplestorage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <ios>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/write_all.h"
#include "tests/support/fatal_stamp.h"
#include "tests/support/forked_child.h"
#include "tests/support/temp_dir.h"

namespace spacedata {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

// Runs sql on a connection of its own, creating the file if needed, and returns every row it
// yields, a NULL as the text NULL.
Rows sql(const std::string& path, const std::string& text) {
  Rows rows;
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  auto collect = [](void* out, int count, char** values, char**) {
    auto& row = static_cast<Rows*>(out)->emplace_back();
    for (int i = 0; i < count; ++i) row.push_back(values[i] != nullptr ? values[i] : "NULL");
    return 0;
  };
  char* error = nullptr;
  if (sqlite3_exec(db, text.c_str(), collect, &rows, &error) != SQLITE_OK) {
    ADD_FAILURE() << text << ": " << (error != nullptr ? error : sqlite3_errmsg(db));
  }
  sqlite3_free(error);
  sqlite3_close(db);
  return rows;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// True when text has the shape, in which each 0 stands for any digit.
bool hasShape(std::string_view text, std::string_view shape) {
  return text.size() == shape.size() && std::ranges::equal(text, shape, [](char c, char s) {
           return s == '0' ? c >= '0' && c <= '9' : c == s;
         });
}

constexpr std::string_view kStoredInstant = "0000-00-00T00:00:00.000Z";

// A register on people.db in dir.
PeopleStorage storageIn(const testing_support::TempDir& dir) {
  PeopleStorage storage;
  storage.DatabasePath = dir.prefix();
  storage.DatabaseName = "people.db";
  return storage;
}

// A register on a file of its own in a fresh folder.
struct FreshRegister {
  std::string file() const { return dir.prefix() + "people.db"; }
  Rows query(const std::string& text) const { return sql(file(), text); }

  testing_support::TempDir dir;
  PeopleStorage storage = storageIn(dir);
};

class PeopleStorageTest : public ::testing::Test, protected FreshRegister {};

TEST_F(PeopleStorageTest, FirstPostCreatesTheFileWithSchemaVersionAndPerson) {
  ASSERT_FALSE(fs::exists(file()));

  const PostResult result = storage.Post({"Anne", "ISS"});

  EXPECT_EQ(result.rowIndex, 1);
  EXPECT_FALSE(result.sqliteError);
  EXPECT_EQ(query("SELECT type, name, tbl_name FROM sqlite_master ORDER BY name"),
            (Rows{{"index", "guySpaceIndex", "spaceguys"},
                  {"table", "spaceguys", "spaceguys"},
                  {"table", "version", "version"}}));
  EXPECT_EQ(query("SELECT name, \"unique\" FROM pragma_index_list('spaceguys')"),
            (Rows{{"guySpaceIndex", "1"}}));
  EXPECT_EQ(query("SELECT name FROM pragma_index_info('guySpaceIndex') ORDER BY seqno"),
            (Rows{{"name"}, {"craft"}}));
  EXPECT_EQ(query("SELECT name, type, pk FROM pragma_table_info('spaceguys')"),
            (Rows{{"id", "INTEGER", "1"},
                  {"name", "TEXT", "0"},
                  {"craft", "TEXT", "0"},
                  {"firstAppearance", "DATETIME", "0"},
                  {"lastAppearance", "DATETIME", "0"}}));
  EXPECT_EQ(query("SELECT version FROM version"), (Rows{{"1"}}));

  const Rows row = query(
      "SELECT id, name, craft, firstAppearance = lastAppearance, typeof(firstAppearance), "
      "firstAppearance FROM spaceguys");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ((std::vector<std::string>(row[0].begin(), row[0].begin() + 5)),
            (std::vector<std::string>{"1", "Anne", "ISS", "1", "text"}));
  EXPECT_TRUE(hasShape(row[0][5], kStoredInstant)) << row[0][5];
  EXPECT_FALSE(fs::exists(file() + "-journal"));
}

TEST_F(PeopleStorageTest, PostingAgainUpdatesTheLatestSightingOnly) {
  ASSERT_EQ(storage.Post({"Anne", "ISS"}).rowIndex, 1);
  const Rows before = query("SELECT firstAppearance, lastAppearance FROM spaceguys");
  // The stored instants have millisecond resolution.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));

  const PostResult again = storage.Post({"Anne", "ISS"});

  EXPECT_EQ(again.rowIndex, 1);
  EXPECT_FALSE(again.sqliteError);
  const Rows after = query("SELECT firstAppearance, lastAppearance FROM spaceguys");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0][0], before[0][0]);
  EXPECT_GT(after[0][1], before[0][1]);
  EXPECT_TRUE(hasShape(after[0][1], kStoredInstant)) << after[0][1];
}

TEST(PeopleStorageIdentity, NamesAndCraftsMatchLiterallyExceptForAsciiCase) {
  struct Case {
    const char* what;
    std::vector<PeopleDataSet> posts;
    std::vector<std::int64_t> rowIndexes;
    Rows stored;  // name and craft in id order
  };
  const Case cases[] = {
      {"ASCII case is ignored, the later spelling is kept",
       {{"Anne", "ISS"}, {"ANNE", "iss"}},
       {1, 1},
       {{"ANNE", "iss"}}},
      {"the case of other letters counts",
       {{"Özlem", "ISS"}, {"özlem", "ISS"}},
       {1, 2},
       {{"Özlem", "ISS"}, {"özlem", "ISS"}}},
      {"one name aboard two crafts",
       {{"Anne", "ISS"}, {"Anne", "Tiangong"}},
       {1, 2},
       {{"Anne", "ISS"}, {"Anne", "Tiangong"}}},
      {"a percent sign matches only itself",
       {{"Anne", "ISS"}, {"%", "ISS"}, {"%", "ISS"}},
       {1, 2, 1},
       {{"Anne", "ISS"}, {"%", "ISS"}}},
      {"an underscore matches only itself",
       {{"Anne", "ISS"}, {"A_ne", "ISS"}, {"A_ne", "ISS"}},
       {1, 2, 1},
       {{"Anne", "ISS"}, {"A_ne", "ISS"}}},
      {"a backslash matches only itself",
       {{"A\\", "ISS"}, {"A\\\\", "ISS"}, {"A\\", "ISS"}, {"A\\%", "ISS"}, {"A\\x", "ISS"}},
       {1, 2, 1, 3, 4},
       {{"A\\", "ISS"}, {"A\\\\", "ISS"}, {"A\\%", "ISS"}, {"A\\x", "ISS"}}},
      {"wildcards in the craft",
       {{"Anne", "ISS"}, {"Anne", "I_S"}, {"Anne", "%"}, {"Anne", "%"}},
       {1, 2, 3, 1},
       {{"Anne", "ISS"}, {"Anne", "I_S"}, {"Anne", "%"}}},
      {"empty name and craft are texts, not NULL", {{"", ""}, {"", ""}}, {1, 1}, {{"", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshRegister fresh;
    std::vector<std::int64_t> rowIndexes;
    for (const PeopleDataSet& person : c.posts) {
      const PostResult result = fresh.storage.Post(person);
      EXPECT_FALSE(result.sqliteError) << result.sqliteError->message;
      rowIndexes.push_back(result.rowIndex);
    }
    EXPECT_EQ(rowIndexes, c.rowIndexes);
    EXPECT_EQ(fresh.query("SELECT name, craft FROM spaceguys ORDER BY id"), c.stored);
  }
}

// Switches the working directory for the life of the value.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const fs::path& path) : previous_(fs::current_path()) {
    fs::current_path(path);
  }
  ~ScopedWorkingDirectory() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST(PeopleStorageFile, PathAndNameAreJoinedAsTheyStand) {
  struct Case {
    const char* path;
    const char* name;
    const char* file;  // relative to the working directory
  };
  const Case cases[] = {
      {"", "", "spacecowboys.db"},
      {"", "peopleInSpace.db", "peopleInSpace.db"},
      {"data", "peopleInSpace.db", "datapeopleInSpace.db"},
      {"data/", "peopleInSpace.db", "data/peopleInSpace.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " + " + c.name);
    testing_support::TempDir dir;
    fs::create_directory(dir.path() / "data");
    ScopedWorkingDirectory inDir(dir.path());
    PeopleStorage storage;
    storage.DatabasePath = c.path;
    storage.DatabaseName = c.name;

    EXPECT_EQ(storage.Post({"Anne", "ISS"}).rowIndex, 1);

    EXPECT_EQ(sql(c.file, "SELECT name FROM spaceguys"), (Rows{{"Anne"}}));
    const auto entries = std::distance(fs::directory_iterator("."), fs::directory_iterator()) +
                         std::distance(fs::directory_iterator("data"), fs::directory_iterator());
    EXPECT_EQ(entries, 2) << "the data folder and the database file";
  }
}

TEST_F(PeopleStorageTest, TheFirstOperationFixesThePath) {
  ASSERT_EQ(storage.Post({"Anne", "ISS"}).rowIndex, 1);
  storage.DatabaseName = "other.db";

  EXPECT_EQ(storage.Post({"Anne", "ISS"}).rowIndex, 1);
  EXPECT_FALSE(fs::exists(dir.prefix() + "other.db"));
}

TEST(PeopleStorageVersion, OnlyAMissingOrOutdatedVersionGetsARow) {
  struct Case {
    const char* version;
    Rows after;
  };
  const Case cases[] = {{"0", {{"0"}, {"1"}}}, {"1", {{"1"}}}, {"2", {{"2"}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    FreshRegister fresh;
    fresh.query(
        std::string("CREATE TABLE version (id INTEGER NOT NULL PRIMARY KEY, version INTEGER); "
                    "INSERT INTO version (version) VALUES (") +
        c.version + ")");

    EXPECT_EQ(fresh.storage.Post({"Anne", "ISS"}).rowIndex, 1);
    EXPECT_EQ(fresh.storage.Post({"Anne", "ISS"}).rowIndex, 1);
    EXPECT_EQ(fresh.query("SELECT version FROM version ORDER BY id"), c.after);
  }
}

// While it lives, the default VFS calls onWait with each sleep, in microseconds, that SQLite asks
// for between two attempts at a lock. One at a time.
class WaitReportingVfs {
 public:
  explicit WaitReportingVfs(std::function<void(int)> onWait)
      : onWait_(std::move(onWait)), base_(sqlite3_vfs_find(nullptr)), vfs_(*base_) {
    vfs_.zName = "wait-reporting";
    vfs_.pNext = nullptr;
    vfs_.xSleep = &sleep;
    active_ = this;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~WaitReportingVfs() {
    sqlite3_vfs_register(base_, 1);
    sqlite3_vfs_unregister(&vfs_);
    active_ = nullptr;
  }
  WaitReportingVfs(const WaitReportingVfs&) = delete;
  WaitReportingVfs& operator=(const WaitReportingVfs&) = delete;

 private:
  static int sleep(sqlite3_vfs*, int microseconds) {
    active_->onWait_(microseconds);
    return active_->base_->xSleep(active_->base_, microseconds);
  }

  static inline WaitReportingVfs* active_ = nullptr;
  std::function<void(int)> onWait_;
  sqlite3_vfs* base_;
  sqlite3_vfs vfs_;
};

std::string regexEscaped(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (std::string_view(R"(\^$.|?*+()[]{})").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string describe(const PostResult& result) {
  return std::to_string(result.rowIndex) + " " +
         (result.sqliteError ? result.sqliteError->message : "ok") + "\n";
}

// SQLite's own text for SQLITE_BUSY, which a connection reports once the busy timeout has run out.
std::string busyText() { return sqlite3_errstr(SQLITE_BUSY); }

// The register's busy timeout (platform/sqlite.h). SQLite's busy handler asks to sleep for exactly
// this long in all, in steps, before it gives up on a lock.
constexpr std::int64_t kBusyTimeoutMicroseconds = 5'000'000;

constexpr std::string_view kWaitedOut = "waited out the busy timeout";

// In a forked child among other processes: prints how each operation ended at once, so that the
// parent sees every success even when a later operation ends the process.
//
// A busy error after the whole busy timeout is no fault on a slow machine; one before SQLite has
// asked for the whole timeout in sleeps is a deferred transaction failing at once. Counting the
// sleeps asked for, not the time passed, keeps that line at any machine speed.
class BusyWatch {
 public:
  BusyWatch() : vfs_([this](int microseconds) { waited(microseconds); }) {}

  // Runs operation, which gives the error it met or nothing, and tells how it ended: "ok " and
  // what, "busy" for SQLite's busy error after the whole busy timeout, or what went wrong.
  void run(std::string_view what, const std::function<std::optional<std::string>()>& operation) {
    waited_ = 0;
    toldWaitedOut_ = false;
    const std::optional<std::string> error = operation();
    if (!error) {
      tell("ok " + std::string(what));
    } else if (*error == busyText() && waited_ >= kBusyTimeoutMicroseconds) {
      tell("busy");
    } else {
      tell(std::string(what) + " failed after " + std::to_string(waited_ / 1000) +
           " ms of waiting: " + *error);
    }
  }

 private:
  static void tell(std::string_view line) {
    platform::writeAll(STDOUT_FILENO, std::string(line) + "\n");
  }

  void waited(int microseconds) {
    waited_ += microseconds;
    // The fatal line ends the process before run can tell anything.
    if (waited_ >= kBusyTimeoutMicroseconds && !toldWaitedOut_) {
      toldWaitedOut_ = true;
      tell(kWaitedOut);
    }
  }

  std::int64_t waited_ = 0;
  bool toldWaitedOut_ = false;
  WaitReportingVfs vfs_;
};

// Whether line is the fatal line of a schema statement that met the busy error: the stamp, "Unable
// to create table NAME in Database ...: error: " and SQLite's busy text, with no line break inside.
bool isFatalBusyLine(std::string_view line) {
  if (!testing_support::startsWithFatalStamp(line)) return false;
  line.remove_prefix(testing_support::kFatalStampLength);
  constexpr std::string_view kTable = "Unable to create table ";
  if (!line.starts_with(kTable)) return false;
  line.remove_prefix(kTable.size());
  const std::size_t name =
      line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
  if (name == 0 || name == std::string_view::npos) return false;
  line.remove_prefix(name);
  constexpr std::string_view kDatabase = " in Database ";
  if (!line.starts_with(kDatabase)) return false;
  line.remove_prefix(kDatabase.size());
  const std::string error = ": error: " + busyText();
  if (!line.ends_with(error)) return false;
  line.remove_suffix(error.size());
  return line.find_first_of("\r\n") == std::string_view::npos;
}

// What follows "ok " in each line of a BusyWatch child. Any other line fails but "busy", the
// waited-out line, and after that a schema statement's busy fatal line.
std::vector<std::string> successesIn(const std::string& output) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = output.find('\n', at);
    lines.push_back(output.substr(at, end - at));
    at = end == std::string::npos ? output.size() : end + 1;
  }
  const std::size_t n = lines.size();
  if (n >= 3 && lines[n - 1] == "child exited with status 1" && lines[n - 3] == kWaitedOut &&
      isFatalBusyLine(lines[n - 2])) {
    lines.resize(n - 2);
  }
  std::vector<std::string> successes;
  for (const std::string& line : lines) {
    if (line.starts_with("ok ")) {
      successes.push_back(line.substr(3));
    } else if (line != "busy" && line != kWaitedOut) {
      ADD_FAILURE() << line;
    }
  }
  return successes;
}

// Every child either reads or, on a machine so busy that the busy timeout runs out, meets the busy
// error; any that read found the one version row.
TEST(PeopleStorageVersion, ProcessesStartingTogetherOnANewFileWriteOneVersionRow) {
  constexpr int kRounds = 2;
  constexpr int kProcesses = 48;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    testing_support::TempDir dir;
    // Every child blocks on the pipe until the parent closes it, so that all of them check the
    // new file at the same moment.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<std::unique_ptr<testing_support::ForkedChild>> children;
    children.reserve(kProcesses);
    for (int p = 0; p < kProcesses; ++p) {
      children.push_back(std::make_unique<testing_support::ForkedChild>([&] {
        close(start[1]);
        char byte;
        (void)!read(start[0], &byte, 1);
        BusyWatch watch;
        PeopleStorage own = storageIn(dir);
        watch.run("read", [&]() -> std::optional<std::string> {
          auto row = own.Get(1);
          if (row) return std::nullopt;
          return row.error().message;
        });
        return std::string();
      }));
    }
    close(start[0]);
    close(start[1]);
    bool anyRead = false;
    for (auto& child : children) anyRead |= !successesIn(child->finish()).empty();
    const std::string file = dir.prefix() + "people.db";
    const bool hasTable = !sql(file, "SELECT 1 FROM sqlite_master WHERE name = 'version'").empty();
    const Rows versions = hasTable ? sql(file, "SELECT id, version FROM version") : Rows{};
    if (anyRead) {
      EXPECT_EQ(versions, (Rows{{"1", "1"}}));
    } else {
      EXPECT_TRUE(versions.empty() || versions == (Rows{{"1", "1"}}));
    }
  }
}

TEST_F(PeopleStorageTest, GetReadsARowBack) {
  auto missing = storage.Get(7);
  ASSERT_TRUE(missing.has_value()) << missing.error().message;
  EXPECT_FALSE(missing->has_value());

  ASSERT_EQ(storage.Post({"Anne", "ISS"}).rowIndex, 1);
  auto fresh = storage.Get(1);
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message;
  ASSERT_TRUE(fresh->has_value());
  const PeopleDataSet& anne = **fresh;
  EXPECT_EQ(anne.Name, "Anne");
  EXPECT_EQ(anne.Craft, "ISS");
  EXPECT_EQ(anne.firstSighting(), anne.lastSighting());
  // The milliseconds lose their trailing zeros.
  EXPECT_TRUE(std::ranges::any_of(
      std::initializer_list<std::string_view>{"0000-00-00T00:00:00Z", "0000-00-00T00:00:00.0Z",
                                              "0000-00-00T00:00:00.00Z",
                                              "0000-00-00T00:00:00.000Z"},
      [&](std::string_view shape) { return hasShape(anne.firstSighting(), shape); }))
      << anne.firstSighting();
}

// The reading of each stored form is tested in stored_date_test.cpp; here only that Get reads both
// columns through it, a number included as SQLite renders it.
TEST_F(PeopleStorageTest, GetWritesStoredInstantsInRfc3339Form) {
  ASSERT_EQ(storage.Post({"Anne", "ISS"}).rowIndex, 1);
  query("UPDATE spaceguys SET firstAppearance = 2019, lastAppearance = '2019-10-05T14:03:27.510Z'");

  auto read = storage.Get(1);

  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->firstSighting(), "0001-01-01T00:00:00Z");
  EXPECT_EQ((*read)->lastSighting(), "2019-10-05T14:03:27.51Z");
}

TEST_F(PeopleStorageTest, GetPassengersMatchesTheCraftAsAPattern) {
  for (const PeopleDataSet& person : {PeopleDataSet{"Anne", "ISS"}, PeopleDataSet{"Bob", "iss"},
                                      PeopleDataSet{"Chen", "Tiangong"}}) {
    ASSERT_EQ(storage.Post(person).sqliteError, std::nullopt);
  }
  struct Case {
    const char* craft;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"ISS", {"Anne", "Bob"}},
      {"%", {"Anne", "Bob", "Chen"}},
      {"i_s", {"Anne", "Bob"}},
      {"Tian%", {"Chen"}},
      {"Soyuz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.craft);
    const PassengerList list = storage.GetPassengers(c.craft);
    EXPECT_FALSE(list.error);
    EXPECT_TRUE(list.passengers.has_value());
    if (!list.passengers) continue;
    std::vector<std::string> names;
    for (const PeopleDataSet& person : *list.passengers) {
      names.push_back(person.Name);
      EXPECT_EQ(person.Craft, c.craft);
      EXPECT_EQ(person.firstSighting(), "");
      EXPECT_EQ(person.lastSighting(), "");
    }
    std::ranges::sort(names);
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(PeopleStorageTest, ReadsReportRowsThatCannotBeRead) {
  ASSERT_EQ(storage.Post({"Anne", "ISS"}).rowIndex, 1);
  query("INSERT INTO spaceguys (id, name, craft) VALUES (2, NULL, 'ISS'), (3, 'Bob', 'ISS')");

  auto unreadable = storage.Get(2);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().message, "column name is NULL, not a text");

  // A NULL name is listed as an empty one and reported although it is not the last row.
  PassengerList list = storage.GetPassengers("ISS");
  ASSERT_TRUE(list.passengers.has_value());
  std::vector<std::string> names;
  for (const PeopleDataSet& person : *list.passengers) names.push_back(person.Name);
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"", "Anne", "Bob"}));
  ASSERT_TRUE(list.error);
  EXPECT_EQ(list.error->message, "column name is NULL, not a text");

  // SQLite refuses a LIKE pattern this long while it steps through the rows.
  list = storage.GetPassengers(std::string(50001, '%'));
  EXPECT_FALSE(list.passengers.has_value());
  ASSERT_TRUE(list.error);
  EXPECT_EQ(list.error->message, "LIKE or GLOB pattern too complex");
}

TEST(PeopleStorageFailures, AFailedPostWritesNothingAndHandsOnTheError) {
  struct Case {
    const char* what;
    const char* setup;  // run on a file that already holds the schema
    PeopleDataSet person;
    const char* error;
  };
  const Case cases[] = {
      {"the version query fails",
       "DROP TABLE version; CREATE TABLE version (id INTEGER PRIMARY KEY, number INTEGER);",
       {"Anne", "ISS"},
       "no such column: version"},
      {"the version is not an integer",
       "UPDATE version SET version = NULL",
       {"Anne", "ISS"},
       "column version is NULL, not an integer"},
      {"the version row cannot be written",
       "DROP TABLE version; "
       "CREATE TABLE version (id INTEGER PRIMARY KEY, version INTEGER CHECK (version > 5));",
       {"Anne", "ISS"},
       "CHECK constraint failed: version > 5"},
      {"the update collides with another spelling",
       "INSERT INTO spaceguys (name, craft) VALUES ('ANNE', 'ISS'), ('Anne', 'ISS')",
       {"Anne", "ISS"},
       "UNIQUE constraint failed: spaceguys.name, spaceguys.craft"},
      {"the look-up fails",
       "INSERT INTO spaceguys (name, craft) VALUES ('Bob', 'ISS')",
       {std::string(50001, 'x'), "ISS"},
       "LIKE or GLOB pattern too complex"},
      {"the insert changes nothing",
       "CREATE TRIGGER ignored BEFORE INSERT ON spaceguys BEGIN SELECT RAISE(IGNORE); END;",
       {"Anne", "ISS"},
       "Table creation/update returned rowId and affected row amount of 0 which is ridiculous"},
      {"the update changes nothing",
       "INSERT INTO spaceguys (name, craft) VALUES ('Anne', 'ISS'); "
       "CREATE TRIGGER ignored BEFORE UPDATE ON spaceguys BEGIN SELECT RAISE(IGNORE); END;",
       {"Anne", "ISS"},
       "Table creation/update returned rowId and affected row amount of 0 which is ridiculous"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshRegister fresh;
    EXPECT_TRUE(fresh.storage.Get(1).has_value());  // creates the schema
    fresh.query(c.setup);
    const auto contents = [&] {
      return fresh.query("SELECT * FROM spaceguys ORDER BY id; SELECT * FROM version ORDER BY id");
    };
    const Rows before = contents();

    const PostResult result = fresh.storage.Post(c.person);

    EXPECT_EQ(result.rowIndex, 0);
    EXPECT_TRUE(result.sqliteError);
    if (result.sqliteError) {
      EXPECT_EQ(result.sqliteError->message, c.error);
    }
    EXPECT_EQ(contents(), before);
    EXPECT_FALSE(fs::exists(fresh.file() + "-journal"));
  }
}

// Takes a few seconds: the commit waits out the busy timeout for a reader that never finishes.
TEST_F(PeopleStorageTest, AFailedCommitIsRolledBackAndReportedWithTheRow) {
  ASSERT_EQ(storage.Post({"Anne", "ISS"}).rowIndex, 1);
  const Rows before = query("SELECT * FROM spaceguys");
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM spaceguys;", nullptr, nullptr, nullptr),
      SQLITE_OK);

  const PostResult result = storage.Post({"Anne", "ISS"});

  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_EQ(result.rowIndex, 1);
  ASSERT_TRUE(result.sqliteError);
  EXPECT_EQ(result.sqliteError->message, "database is locked");
  EXPECT_FALSE(fs::exists(file() + "-journal"));
  EXPECT_EQ(query("SELECT * FROM spaceguys"), before);
}

TEST(PeopleStorageFatal, AHandleOrSchemaThatCannotBeMadeEndsTheProcess) {
  testing_support::TempDir dir;
  const std::string missing = dir.prefix() + "missing/people.db";
  const std::string existing = dir.prefix() + "people.db";
  // An index by the name of the version table stops its creation but not that of spaceguys.
  sql(existing, "CREATE TABLE other (x); CREATE INDEX version ON other (x);");
  struct Case {
    std::string path;
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {dir.prefix(), std::string("peo\0ple.db", 10),
       "Unable to open database \"" + dir.prefix() +
           "peo\\x00ple.db\" db: error: database path holds a NUL byte"},
      {dir.prefix() + "missing/", "people.db",
       "Unable to create table spaceguys in Database sqlite.Connection{Path:\"" + missing +
           "\", Open:\"false\"} at path \"" + missing + "\": error: unable to open database file"},
      {dir.prefix(), "people.db",
       "Unable to create table version in Database sqlite.Connection{Path:\"" + existing +
           "\", Open:\"true\"} at path \"" + existing +
           "\": error: there is already an index named version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    PeopleStorage storage;
    storage.DatabasePath = c.path;
    storage.DatabaseName = c.name;
    EXPECT_EXIT(static_cast<void>(storage.Post({"Anne", "ISS"})), ::testing::ExitedWithCode(1),
                std::string("^") + testing_support::kFatalStamp + regexEscaped(c.message) + "\n$");
  }
  EXPECT_FALSE(fs::exists(dir.prefix() + "missing"));
}

TEST_F(PeopleStorageTest, EveryPostToAReadOnlyFileFailsAndChangesNothing) {
  ASSERT_EQ(storage.Post({"Anne", "ISS"}).rowIndex, 1);
  const std::string before = fileBytes(file());
  // Read-only for everybody but root, which the child therefore leaves behind.
  fs::permissions(file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);

  testing_support::ForkedChild child(
      [&] {
        PeopleStorage readOnly = storageIn(dir);
        return describe(readOnly.Post({"Anne", "ISS"})) + describe(readOnly.Post({"Bob", "ISS"}));
      },
      testing_support::ForkedChild::User::kNobody);

  EXPECT_EQ(child.finish(),
            "0 attempt to write a readonly database\n0 attempt to write a readonly database\n");
  EXPECT_TRUE(fileBytes(file()) == before) << "the file has changed";
  EXPECT_FALSE(fs::exists(file() + "-journal"));
}

// Another connection holds the write lock until the post waits for it or gives up. Begun deferred,
// the post would fail at once with "database is locked"; begun IMMEDIATE, it waits and succeeds.
TEST_F(PeopleStorageTest, APostWaitsForAnotherWriterInsteadOfFailing) {
  ASSERT_EQ(storage.Post({"Anne", "ISS"}).rowIndex, 1);  // the schema exists: the check only reads
  std::mutex mutex;
  std::condition_variable changed;
  bool waited = false;
  bool posted = false;
  const auto mark = [&](bool& flag) {
    {
      const std::lock_guard lock(mutex);
      flag = true;
    }
    changed.notify_all();
  };
  const WaitReportingVfs vfs([&](int) { mark(waited); });
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file().c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(writer, 5000);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; UPDATE spaceguys SET craft = 'Soyuz'", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);

  PostResult result;
  std::thread poster([&] {
    result = storage.Post({"Bob", "ISS"});
    mark(posted);
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return waited || posted; });
  }
  EXPECT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  poster.join();
  sqlite3_close(writer);

  EXPECT_FALSE(result.sqliteError) << result.sqliteError->message;
  EXPECT_EQ(result.rowIndex, 2);
  EXPECT_EQ(query("SELECT name, craft FROM spaceguys ORDER BY id"),
            (Rows{{"Anne", "Soyuz"}, {"Bob", "ISS"}}));
}

// Another connection commits its version row while the register waits for the lock to insert
// one: only a second look under the lock keeps the register from adding a row of its own.
TEST_F(PeopleStorageTest, TheVersionRowIsLookedForAgainUnderTheWriteLock) {
  ASSERT_TRUE(storage.Get(1).has_value());  // the whole schema: from here on the check only reads
  query("DELETE FROM version");
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file().c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; INSERT INTO version (version) VALUES (1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  bool committed = false;
  // The register waits only for the write lock, after its first look.
  const WaitReportingVfs vfs([&](int) {
    if (!committed) committed = sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr) == 0;
  });

  const auto row = storage.Get(1);

  sqlite3_close(writer);
  EXPECT_TRUE(committed);
  EXPECT_TRUE(row.has_value()) << row.error().message;
  EXPECT_EQ(query("SELECT version FROM version"), (Rows{{"1"}}));
}

// Processes that post at once, some people in common: each post records its row or meets the
// busy error after the whole timeout, and the file holds exactly one row per recorded name.
TEST_F(PeopleStorageTest, ConcurrentPostsKeepEveryRowThatTheyReport) {
  constexpr int kProcesses = 4;
  // Few enough posts that a child ends well within ForkedChild's bound on a machine fifty times
  // slower than a desktop; a deferred transaction still fails at once many times over.
  constexpr int kRounds = 5;
  const std::vector<std::string> crew = {"Anne", "Bob", "Chen", "Dana", "Emil",
                                         "Fay",  "Gus", "Hana", "Ivo",  "Jill"};
  ASSERT_TRUE(storage.Get(1).has_value());  // the schema: the posts race for the rows alone
  std::vector<std::unique_ptr<testing_support::ForkedChild>> children;
  children.reserve(kProcesses);
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<testing_support::ForkedChild>([&, p] {
      BusyWatch watch;
      PeopleStorage own = storageIn(dir);
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::string> names = crew;
        names.push_back("Guest " + std::to_string(p) + "." + std::to_string(round));
        for (const std::string& name : names) {
          watch.run(name, [&]() -> std::optional<std::string> {
            const PostResult result = own.Post({name, "ISS"});
            if (result.rowIndex > 0 && !result.sqliteError) return std::nullopt;
            return result.sqliteError ? result.sqliteError->message : describe(result);
          });
        }
      }
      return std::string();
    }));
  }
  std::set<std::string> posted;
  for (auto& child : children) {
    for (std::string& name : successesIn(child->finish())) posted.insert(std::move(name));
  }

  EXPECT_EQ(query("PRAGMA integrity_check"), (Rows{{"ok"}}));
  Rows expected;
  for (const std::string& name : posted) expected.push_back({name});
  EXPECT_EQ(query("SELECT name FROM spaceguys ORDER BY name"), expected);
}

}  // namespace
}  // namespace spacedata
