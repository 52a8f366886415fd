// A connection's choice between listening for a back-to-back client's next
// command and sleeping for it: it keeps to the way that brought commands in
// sooner, and changes the way only at a pause in the client's commands, so
// that one run of commands is answered at one pace throughout.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "wait_choice.hpp"

namespace {

struct Client {
  const char* name;
  uint32_t run;  // back-to-back commands between pauses; 0: it never pauses
  uint32_t listened_us, slept_us;  // its cycle with each way
};

void PrintTo(const Client& client, std::ostream* out) { *out << client.name; }

class WaitChoiceTest : public ::testing::TestWithParam<Client> {};

TEST_P(WaitChoiceTest, KeepsTheSoonerWayAndChangesOnlyAtPauses) {
  const Client client = GetParam();
  pigd::WaitChoice choice;
  constexpr uint32_t kCommands = 60000, kJudgedFrom = 10000;
  uint32_t changes_within_runs = 0, changes = 0, judged = 0, kept_sooner = 0;
  bool previous = choice.listen();
  for (uint32_t i = 0; i < kCommands; ++i) {
    const bool starts_run = client.run > 0 && i % client.run == 0;
    if (starts_run) choice.paused();
    const bool listen = choice.listen();
    if (listen != previous) {
      ++changes;
      if (!starts_run) ++changes_within_runs;
    }
    previous = listen;
    if (i >= kJudgedFrom) {
      ++judged;
      if (listen == (client.listened_us < client.slept_us)) ++kept_sooner;
    }
    choice.took(listen, listen ? client.listened_us : client.slept_us);
  }
  if (client.run > 0) {
    EXPECT_EQ(changes_within_runs, 0u);
  }
  EXPECT_GE(changes, 4u) << "both ways are tried again now and then";
  // The trials of the slower way are a small part of the commands.
  EXPECT_GT(kept_sooner, judged * 3 / 4);
}

INSTANTIATE_TEST_SUITE_P(Clients, WaitChoiceTest,
                         ::testing::Values(Client{"ListeningSoonerInRuns", 300, 20, 55},
                                           Client{"SleepingSoonerInRuns", 300, 40, 15},
                                           Client{"ListeningSoonerInShortRuns", 20, 20, 55},
                                           Client{"SleepingSoonerNeverPausing", 0, 40, 15},
                                           Client{"ListeningSoonerNeverPausing", 0, 20, 55}),
                         [](const ::testing::TestParamInfo<Client>& info) { return info.param.name; });

}  // namespace
