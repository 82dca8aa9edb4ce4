// The Services field's cost: a listing of the real processes with the
// Services field asked for every file, against the listing alone.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "backend/process_layer/running_services.h"
#include "bench/bench_timing.h"
#include "listed_files/field_values.h"
#include "platform/entry_points.h"
#include "plugin/content_fields.h"
#include "host_interface/host_interface.h"

namespace {

volatile int Sink;
constexpr int ServicesFieldIndex = 32;

// One whole listing through the exports; the names it listed.
std::vector<std::string> ListingNames() {
  std::vector<std::string> names;
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  HANDLE listing = FsFindFirst(path, &record);
  if (listing != INVALID_HANDLE_VALUE) {
    do names.push_back(std::string("\\") + record.cFileName);
    while (FsFindNext(listing, &record));
  }
  FsFindClose(listing);
  return names;
}

}  // namespace

void RunServicesBenchmark() {
  platform::UseRealSystemLoader();
  char name[64], units[64];
  FsContentGetSupportedField(ServicesFieldIndex, name, units, sizeof(name));
  if (std::string(name) != "Services") {
    std::printf("Services: field %d is \"%s\", not Services\n", ServicesFieldIndex, name);
    return;
  }
  std::vector<std::string> names = ListingNames();
  std::vector<std::string> hosts;
  char value[2048];
  for (std::string& file : names) {
    if (FsContentGetValue(file.data(), ServicesFieldIndex, 0, value, sizeof(value), 0) == FieldString) {
      hosts.push_back(file.substr(1) + ": " + value);
    }
  }
  auto listingAlone = [] { Sink = Sink + static_cast<int>(ListingNames().size()); };
  auto listingWithServices = [&] {
    for (std::string& file : ListingNames()) {
      Sink = Sink + FsContentGetValue(file.data(), ServicesFieldIndex, 0, value, sizeof(value), 0);
    }
  };
  // Interleaved rounds, so that both see the same state of the system.
  double alone = 1e30, withServices = 1e30;
  for (int round = 0; round < 5; ++round) {
    alone = std::min(alone, BestTimePerRun(50, listingAlone));
    withServices = std::min(withServices, BestTimePerRun(50, listingWithServices));
  }
  std::printf("Services field (%zu processes listed, %zu run services)\n", names.size(), hosts.size());
  for (const std::string& host : hosts) std::printf("  %s\n", host.c_str());
  std::printf("  the listing alone %.1f us; with Services asked for every file %.1f us\n", alone * 1e6,
              withServices * 1e6);
  std::printf("  listing with Services/listing alone ratio %.2f (goal: at most 1.3)\n", withServices / alone);
  // The same where each listing takes a new list, as the first one after a while or after a process started.
  double fresh = 1e30;
  for (int round = 0; round < 5; ++round) {
    fresh = std::min(fresh, BestTimePerRun(20, [&] {
      services::ForgetRunningServices();
      listingWithServices();
    }));
  }
  std::printf("  a listing that takes a new list of the service manager's %.1f us (ratio %.2f); a list is kept for "
              "%lu ms while no process starts\n",
              fresh * 1e6, fresh / alone, static_cast<unsigned long>(services::KeptListMilliseconds));
}
