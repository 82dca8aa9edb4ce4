// The exports called from several threads at once, as a file manager calls
// them: one thread lists while another asks the columns and a third copies,
// with processes starting and ending meanwhile; and two threads that list at
// the same time, each of which must get whole listings of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/content_exports.h"
#include "support/plugin_under_test.h"

using test_support::ChildProcess;
using test_support::Content;
using test_support::ContentExports;
using test_support::ListAll;
using test_support::ListedEntry;
using test_support::ListedName;
using test_support::Plugin;

namespace {

// Each thread's fixed work: rounds, which the threads start together.
constexpr int Rounds = 10;
constexpr int ListingsPerRound = 4;

// Whether the listing is whole: every name once, and every one of the
// expected names in it.
::testing::AssertionResult IsWholeListing(const std::vector<ListedEntry>& entries,
                                          const std::vector<std::string>& expected) {
  std::set<std::string> names;
  for (const ListedEntry& entry : entries) {
    if (!names.insert(entry.name).second) return ::testing::AssertionFailure() << entry.name << " twice";
  }
  for (const std::string& name : expected) {
    if (names.count(name) == 0) {
      return ::testing::AssertionFailure() << name << " missing from " << entries.size() << " entries";
    }
  }
  return ::testing::AssertionSuccess();
}

std::string SelfName() { return test_support::SelfRemoteName().substr(1); }

// Starts and ends sleepers until told to stop, so that the lists change.
class ProcessChurn {
 public:
  ProcessChurn()
      : thread_([this] {
          while (!stop_) {
            ChildProcess child("sleeper.exe", "60000");
            Sleep(30);
          }
        }) {}
  ~ProcessChurn() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Lets a number of threads start each round together, however the machine
// schedules them, so that their calls overlap in every round.
class RoundGate {
 public:
  explicit RoundGate(int threads) : threads_(threads) {}
  void ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    int round = round_;
    if (++arrived_ == threads_) {
      arrived_ = 0;
      ++round_;
      started_.notify_all();
      return;
    }
    started_.wait(lock, [&] { return round_ != round; });
  }

 private:
  const int threads_;
  int arrived_ = 0;
  int round_ = 0;
  std::mutex mutex_;
  std::condition_variable started_;
};

// Runs body on a thread of its own for the given number of rounds, each
// begun at the gate with the other threads; counts the rounds done.
class Worker {
 public:
  template <typename Body>
  Worker(RoundGate& gate, int rounds, Body body)
      : thread_([this, &gate, rounds, body] {
          for (int round = 0; round < rounds; ++round) {
            gate.ArriveAndWait();
            body();
            ++rounds_;
          }
        }) {}
  ~Worker() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  int Rounds() const { return rounds_; }

 private:
  std::atomic<int> rounds_{0};
  std::thread thread_;
};

}  // namespace

TEST(ConcurrentCalls, ListingColumnsAndCopiesOnThreeThreadsWhileProcessesComeAndGo) {
  const ContentExports& content = Content();
  ASSERT_NE(Plugin().FsFindFirst, nullptr);
  ChildProcess steady("sleeper.exe", "60000");
  ASSERT_TRUE(steady.Started());
  const std::vector<std::string> expected = {SelfName(), ListedName("sleeper.exe", steady.Pid())};
  int fieldCount = 0;
  char fieldName[256], units[256];
  while (content.GetSupportedField != nullptr && content.GetSupportedField(fieldCount, fieldName, units, 256) > 0) {
    ++fieldCount;
  }

  // The columns thread asks for the names of the last listing: the first
  // round's names come from a listing before the threads start.
  std::mutex namesMutex;
  std::vector<std::string> names;
  for (const ListedEntry& entry : ListAll(Plugin())) names.push_back(entry.name);
  std::string firstCut;
  std::atomic<int> wholeListings{0}, cutListings{0}, expectedAnswers{0}, wrongPids{0}, copies{0}, failedCopies{0};
  // A folder of its own: the copies' files beside the target come and go.
  std::string folder = test_support::NewTemporaryFolder("threads");
  std::string target = folder + "copy.txt";
  {
    ProcessChurn churn;
    RoundGate gate(3);
    Worker lister(gate, Rounds, [&] {
      for (int listing = 0; listing < ListingsPerRound; ++listing) {
        std::vector<ListedEntry> entries = ListAll(Plugin());
        ::testing::AssertionResult whole = IsWholeListing(entries, expected);
        if (whole) {
          ++wholeListings;
        } else if (cutListings++ == 0) {
          firstCut = whole.message();
        }
        std::lock_guard<std::mutex> lock(namesMutex);
        names.clear();
        for (const ListedEntry& entry : entries) names.push_back(entry.name);
      }
    });
    Worker columns(gate, Rounds, [&] {
      std::vector<std::string> listed;
      {
        std::lock_guard<std::mutex> lock(namesMutex);
        listed = names;
      }
      for (const std::string& name : listed) {
        std::string remote = "\\" + name;
        std::wstring wide(remote.begin(), remote.end());
        for (int field = 0; field < fieldCount; ++field) {
          BYTE value[1024];
          int type = content.GetValue(&remote[0], field, 0, value, sizeof(value), 0);
          if (content.GetValueW != nullptr) content.GetValueW(&wide[0], field, 0, value, sizeof(value), 0);
          // Field 0 is the PID: a record of another process would show.
          DWORD pid = 0;
          if (field == 0 && type == 1) {
            std::memcpy(&pid, value, sizeof(pid));
            if (pid != std::strtoul(name.substr(name.size() - 8).c_str(), nullptr, 16)) ++wrongPids;
          }
          // The two processes that every listing holds always answer.
          if (field == 0 && std::find(expected.begin(), expected.end(), name) != expected.end() && type == 1) {
            ++expectedAnswers;
          }
        }
      }
    });
    Worker copier(gate, Rounds, [&] {
      std::string remote = test_support::SelfRemoteName();
      if (Plugin().FsGetFile(&remote[0], &target[0], 1, nullptr) == 0 &&
          test_support::ReadWholeFile(target).find("PID") != std::string::npos) {
        ++copies;
      } else {
        ++failedCopies;
      }
    });
    lister.Join();
    columns.Join();
    copier.Join();
    EXPECT_EQ(lister.Rounds(), Rounds);
    EXPECT_EQ(columns.Rounds(), Rounds);
    EXPECT_EQ(copier.Rounds(), Rounds);
  }
  EXPECT_EQ(cutListings, 0) << "a listing was cut or mixed; the first: " << firstCut;
  EXPECT_EQ(wholeListings, Rounds * ListingsPerRound);
  EXPECT_EQ(wrongPids, 0) << "a column answered for another process";
  // The ToolHelp back-end's listings give no columns.
  if ((GetVersion() & 0x80000000u) == 0) {
    EXPECT_EQ(expectedAnswers, Rounds * static_cast<int>(expected.size()))
        << "a listed process got no PID in a round";
  }
  EXPECT_EQ(failedCopies, 0);
  EXPECT_EQ(copies, Rounds);
  DeleteFileA(target.c_str());
  RemoveDirectoryA(folder.c_str());
}

TEST(ConcurrentCalls, TwoThreadsThatListAtOnceEachGetWholeListings) {
  ASSERT_NE(Plugin().FsFindFirst, nullptr);
  std::vector<std::unique_ptr<ChildProcess>> children;
  std::vector<std::string> expected = {SelfName()};
  for (int i = 0; i < 3; ++i) {
    children.push_back(std::make_unique<ChildProcess>("sleeper.exe", "60000"));
    ASSERT_TRUE(children.back()->Started());
    expected.push_back(ListedName("sleeper.exe", children.back()->Pid()));
  }
  // Each thread's listings, whole and cut: every round both list at once.
  std::atomic<int> whole[2] = {{0}, {0}};
  std::atomic<int> cut[2] = {{0}, {0}};
  std::string why[2];
  auto listWhole = [&](int thread) {
    return [&, thread] {
      ::testing::AssertionResult listing = IsWholeListing(ListAll(Plugin()), expected);
      if (listing) {
        ++whole[thread];
      } else {
        if (cut[thread]++ == 0) why[thread] = listing.message();
      }
    };
  };
  const int rounds = Rounds * ListingsPerRound;
  RoundGate gate(2);
  Worker first(gate, rounds, listWhole(0));
  Worker second(gate, rounds, listWhole(1));
  first.Join();
  second.Join();
  for (int thread = 0; thread < 2; ++thread) {
    EXPECT_EQ(whole[thread], rounds) << "thread " << thread;
    EXPECT_EQ(cut[thread], 0) << "thread " << thread << ", first cut: " << why[thread];
  }
}

TEST(ConcurrentCalls, ANewListingOnTheSameThreadReplacesTheOpenOne) {
  ASSERT_NE(Plugin().FsFindFirst, nullptr);
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  HANDLE abandoned = Plugin().FsFindFirst(path, &record);
  ASSERT_NE(abandoned, INVALID_HANDLE_VALUE);
  std::vector<ListedEntry> entries = ListAll(Plugin());
  EXPECT_TRUE(IsWholeListing(entries, {SelfName()}));
  EXPECT_FALSE(Plugin().FsFindNext(abandoned, &record)) << "the replaced listing is gone with its close";
}
