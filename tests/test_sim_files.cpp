// The file commands inside the simulator's sandbox, the permits file and its
// path checks, and SHELL, through the C client library.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "client_misc.h"
#include "client_test.h"
#include "pigd/file_sandbox.hpp"
#include "pigd/wire_commands.hpp"
#include "pigd/wire_errors.hpp"
#include "sim_fixture.h"
#include "temp_dir.h"

namespace {

using namespace pigd;
using namespace pigd::sim;

// Reads a file from the host's side, past the simulator, so a test can check what really reached
// the disk. A file that cannot be opened also gives "", so an empty result alone does not prove
// that the file exists.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets a fresh sandbox folder and one beside it for files that must stay out of reach.
// The board is shared by the tests, so whatever a test sets on its file sandbox has to be undone.
class SimFiles : public hibtest::ClientTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ClientTest::SetUp());
    sandbox.put("opt/pigpio/access",
                "/data/*.txt U\n"
                "/data/ro/*.txt R\n"
                "/data/wo/*.log W\n"
                "/data/none/*.txt N\n"
                "/data/dir R\n"
                "/data/link* U\n"
                "/data/out/*.txt U\n"
                "/etc/passwd R\n");
    sandbox.put("data/hello.txt", "hello, world\n");
    sandbox.put("data/ro/fixed.txt", "fixed");
    sandbox.put("data/none/secret.txt", "secret");
    sandbox.make_dir("data/dir");
    sandbox.make_dir("data/wo");
    outside.put("out.txt", "outside");
    ASSERT_TRUE(hibtest::board().files().set_root(sandbox.path()));
  }
  // Tests leave handles open, one of them all 16, so they are closed here or the next test would
  // find none free. The root is cleared while the fixture's folders still exist, since members are
  // destroyed after this.
  void TearDown() override {
    hibtest::board().files().close_all();
    hibtest::board().files().set_root("");
  }
  // Returns a handle from 0 up, or a negative error code. The cast is there because the C library
  // takes a plain char*.
  int open(const std::string& path, unsigned mode) { return file_open(pi, const_cast<char*>(path.c_str()), mode); }

  hibtest::TempDir sandbox, outside;
};

TEST_F(SimFiles, WriteSeekReadAndListInsideTheSandbox) {
  const int out = open("/data/new.txt", FileSandbox::kWrite | FileSandbox::kCreate);
  ASSERT_GE(out, 0);
  char text[] = "0123456789";
  EXPECT_EQ(file_write(pi, unsigned(out), text, 10), 0);
  EXPECT_EQ(file_close(pi, unsigned(out)), 0);
  EXPECT_EQ(slurp(sandbox.path() + "/data/new.txt"), "0123456789");
  struct stat info {};
  ASSERT_EQ(::stat((sandbox.path() + "/data/new.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "a new file is the daemon's 0600";

  const int both = open("/data/new.txt", FileSandbox::kRead | FileSandbox::kWrite);
  ASSERT_GE(both, 0);
  char got[32] = {};
  // The file holds ten digits. From 4, reading three bytes gives "456" and leaves the position at
  // 7; two back from there is 5; one before the end is 9, where a single byte is left however
  // large the buffer is.
  EXPECT_EQ(file_seek(pi, unsigned(both), 4, 0), 4);
  EXPECT_EQ(file_read(pi, unsigned(both), got, 3), 3);
  EXPECT_EQ(std::string(got, 3), "456");
  EXPECT_EQ(file_seek(pi, unsigned(both), -2, 1), 5);
  EXPECT_EQ(file_seek(pi, unsigned(both), -1, 2), 9);
  EXPECT_EQ(file_read(pi, unsigned(both), got, sizeof got), 1);
  EXPECT_EQ(file_read(pi, unsigned(both), got, sizeof got), 0) << "end of file";
  EXPECT_EQ(file_close(pi, unsigned(both)), 0);

  // Neither open asks for a seek or a write to do its work: append puts "AB" after the ten digits
  // already there, and truncate empties hello.txt by the open alone. The listing further down
  // still names hello.txt, so its empty content does mean a truncated file and not a lost one.
  const int append = open("/data/new.txt", FileSandbox::kWrite | FileSandbox::kAppend);
  char more[] = "AB";
  EXPECT_EQ(file_write(pi, unsigned(append), more, 2), 0);
  file_close(pi, unsigned(append));
  const int truncate = open("/data/hello.txt", FileSandbox::kWrite | FileSandbox::kTruncate);
  file_close(pi, unsigned(truncate));
  EXPECT_EQ(slurp(sandbox.path() + "/data/new.txt"), "0123456789AB");
  EXPECT_EQ(slurp(sandbox.path() + "/data/hello.txt"), "");

  char list[256] = {};
  // The result is the number of bytes listed, or a negative code. The max turns a code into length
  // 0, which fails the comparison; cast to size_t directly it would become a huge length.
  const int listed = file_list(pi, const_cast<char*>("/data/*.txt"), list, sizeof list);
  EXPECT_EQ(std::string(list, size_t(std::max(listed, 0))), "/data/hello.txt\n/data/new.txt\n");
  sandbox.make_dir("data/sub.txt");
  char again[256] = {};
  const int with_dir = file_list(pi, const_cast<char*>("/data/*.txt"), again, sizeof again);
  EXPECT_EQ(std::string(again, size_t(std::max(with_dir, 0))), "/data/hello.txt\n/data/new.txt\n/data/sub.txt/\n")
      << "a directory ends in '/'";
  // The client library always asks for 60000 bytes; a raw FL asks for fewer.
  hibtest::RawClient raw(hibtest::server_port());
  const std::string pattern = "/data/*.txt";
  // The first parameter is the room asked for, 30. "/data/hello.txt\n" takes 16 bytes and
  // "/data/new.txt\n" 14 more, which makes exactly 30 and so does not fit in fewer. The listing
  // follows the response on the socket and has to be read separately.
  const hibtest::RawResponse cut = raw.command(wire::kFl, 30, 0, std::vector<uint8_t>(pattern.begin(), pattern.end()));
  ASSERT_EQ(cut.result, 16) << "only the paths that fit in fewer than 30 bytes";
  char small[16];
  ASSERT_TRUE(raw.read_exact(small, sizeof small, 5.0));
  EXPECT_EQ(std::string(small, sizeof small), "/data/hello.txt\n");
}

TEST_F(SimFiles, EachCheckGivesTheDaemonsCode) {
  // Opened before the table, which needs one handle only for reading and one only for writing.
  // They also count towards the 16 handles at the end of the test.
  const int ro = open("/data/ro/fixed.txt", FileSandbox::kRead);
  const int wo = open("/data/wo/out.log", FileSandbox::kWrite | FileSandbox::kCreate);
  ASSERT_GE(ro, 0);
  ASSERT_GE(wo, 0);
  char buffer[8] = {};
  struct Case {
    const char* what;
    int result, expected;
  };
  const Case cases[] = {
      {"mode 0", open("/data/hello.txt", 0), wire::kBadFileMode},
      {"mode 32", open("/data/hello.txt", 32), wire::kBadFileMode},
      {"append alone", open("/data/hello.txt", FileSandbox::kAppend), wire::kBadFileMode},
      {"write where only read is granted", open("/data/ro/fixed.txt", 3), wire::kNoFileAccess},
      {"read where only write is granted", open("/data/wo/out.log", 1), wire::kNoFileAccess},
      {"a letter granting nothing", open("/data/none/secret.txt", 1), wire::kNoFileAccess},
      {"no pattern matches", open("/other/x.txt", 1), wire::kNoFileAccess},
      {"create without write", open("/data/hello.txt", FileSandbox::kRead | FileSandbox::kCreate), wire::kNoFileAccess},
      {"no such file", open("/data/missing.txt", 1), wire::kFilOpenFailed},
      {"a directory", open("/data/dir", 1), wire::kFileIsADir},
      {"read of nothing", file_read(pi, unsigned(ro), buffer, 0), wire::kBadParam},
      {"read of a write-only file", file_read(pi, unsigned(wo), buffer, 4), wire::kFileNotRopen},
      {"write of nothing", file_write(pi, unsigned(wo), buffer, 0), wire::kBadParam},
      {"write to a read-only file", file_write(pi, unsigned(ro), buffer, 4), wire::kFileNotWopen},
      {"seek from 3", file_seek(pi, unsigned(ro), 0, 3), wire::kBadFileSeek},
      {"seek before the start", file_seek(pi, unsigned(ro), -1, 0), wire::kBadFileSeek},
      {"close of a closed handle", file_close(pi, 15), wire::kBadHandle},
      {"read of handle 16", file_read(pi, 16, buffer, 4), wire::kBadHandle},
      {"list without read", file_list(pi, const_cast<char*>("/data/wo/*.log"), buffer, 8), wire::kNoFileAccess},
      {"list with no match", file_list(pi, const_cast<char*>("/data/ro/*.txt.x"), buffer, 8), wire::kNoFileAccess},
      {"list finding nothing", file_list(pi, const_cast<char*>("/data/zz*.txt"), buffer, 8), wire::kNoFileMatch},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

  std::vector<int> handles;
  // Opens until the first refusal. The count of 14 also shows that the failed opens in the table
  // kept no handle, since a leaked one would leave fewer here.
  for (int h; (h = open("/data/hello.txt", 1)) >= 0;) handles.push_back(h);
  EXPECT_EQ(open("/data/hello.txt", 1), wire::kNoHandle);
  EXPECT_EQ(handles.size(), 14u) << "16 handles, two taken above";
}

TEST_F(SimFiles, NoPathLeavesTheSandbox) {
  ASSERT_EQ(::symlink((outside.path() + "/out.txt").c_str(), (sandbox.path() + "/data/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (sandbox.path() + "/data/out").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (sandbox.path() + "/data/linkdir").c_str()), 0);
  const struct {
    const char* what;
    std::string path;
    int expected;
  } cases[] = {
      {"a link to a file outside", "/data/link.txt", wire::kFilOpenFailed},
      {"a file through a linked directory", "/data/out/out.txt", wire::kFilOpenFailed},
      {"dot-dot", "/data/../../out.txt", wire::kNoFileAccess},
      {"dot-dot hidden in a pattern's reach", "/data/x/../hello.txt", wire::kNoFileAccess},
      {"an absolute host path is the sandbox's", "/etc/passwd", wire::kFilOpenFailed},
      {"the host path of a file outside", outside.path() + "/out.txt", wire::kNoFileAccess},
  };
  for (const auto& c : cases) EXPECT_EQ(open(c.path, FileSandbox::kRead), c.expected) << c.what;
  // The answer is 0, an empty list, and not the kNoFileMatch that a pattern finding nothing gets.
  char list[256] = {};
  EXPECT_EQ(file_list(pi, const_cast<char*>("/data/out/*.txt"), list, sizeof list), 0)
      << "a linked directory's files are not listed";
  EXPECT_EQ(slurp(outside.path() + "/out.txt"), "outside");
  // Opening with truncate would empty the target without any write, so the outside file is
  // compared again afterwards.
  EXPECT_EQ(open("/data/link.txt", FileSandbox::kWrite | FileSandbox::kTruncate), wire::kFilOpenFailed);
  EXPECT_EQ(slurp(outside.path() + "/out.txt"), "outside") << "nothing written through the link";
}

TEST_F(SimFiles, WithoutASandboxOrPermitsFileThereIsNoAccess) {
  // The root was set with the permits file in place; removing it counts at the next open, with no
  // new set_root.
  ASSERT_EQ(::unlink((sandbox.path() + "/opt/pigpio/access").c_str()), 0);
  char buffer[64] = {};
  EXPECT_EQ(open("/data/hello.txt", 1), wire::kNoFileAccess) << "no permits file";
  const hibtest::TempDir elsewhere;
  const std::string permits = elsewhere.put("access", "/data/hello.txt R\n");
  hibtest::board().files().set_permits_file(permits);
  const int named = open("/data/hello.txt", 1);
  EXPECT_GE(named, 0) << "a permits file named by the option";
  // "hello, world\n" is 13 bytes, so a 64-byte request comes back short.
  EXPECT_EQ(file_read(pi, unsigned(std::max(named, 0)), buffer, sizeof buffer), 13);
  // TearDown does not reset this option, so it must be cleared here, or later tests would look for
  // their permits in this test's folder.
  hibtest::board().files().set_permits_file("");
  hibtest::board().files().set_root("");
  EXPECT_EQ(open("/data/hello.txt", 1), wire::kNoFileAccess);
  EXPECT_EQ(file_list(pi, const_cast<char*>("/data/*.txt"), buffer, sizeof buffer), wire::kNoFileAccess);
}

// Both functions are static and work on plain strings, so no board or client is needed.
TEST(FileSandboxRules, ThePathCheckAndTheMostSpecificPermit) {
  // A last name that is only a wildcard is refused, while "*.txt" passes; dot-dot, a backslash and
  // an empty path are refused too.
  const struct {
    const char* path;
    bool allowed;
  } paths[] = {{"/tmp", false},   {"/tmp/x", true},       {"/tmp/*", false},     {"/tmp/*.txt", true},
               {"/a/../b", false}, {"/a/b\\.c", false},   {"a.b", true},         {"/.//*?", false},
               {"", false}};
  for (const auto& p : paths) EXPECT_EQ(FileSandbox::path_allowed(p.path), p.allowed) << p.path;

  const std::string permits =
      "/data/* U\n"              // fails the path check: ignored
      "/data/*.txt r\n"
      "/data/log/*.txt u\n"      // narrower than the line above: wins for its files
      "/data/a.txt W\n"
      "/data/*.txt U\n"          // wider than a.txt's line: does not replace it
      "/data/sp.txt R \n"        // a blank after the letter: ignored
      "/data/nl.txt R";           // no newline: ignored
  const struct {
    const char* path;
    unsigned access;
  } cases[] = {{"/data/b.txt", FileSandbox::kRead | FileSandbox::kWrite},
               {"/data/log/x.txt", FileSandbox::kRead | FileSandbox::kWrite},
               {"/data/a.txt", FileSandbox::kWrite},
               {"/data/x.bin", 0},
               {"/data/sp.txt", FileSandbox::kRead | FileSandbox::kWrite},
               {"/data/nl.txt", FileSandbox::kRead | FileSandbox::kWrite}};
  for (const auto& c : cases) EXPECT_EQ(FileSandbox::access_granted(permits, c.path), c.access) << c.path;
}

TEST_F(SimFiles, ShellRunsNothing) {
  // 127 * 256 is a wait status carrying exit status 127, which a shell gives for a command it
  // cannot find.
  EXPECT_EQ(shell_(pi, const_cast<char*>("scr1"), const_cast<char*>("touch /tmp/x")), 127 * 256)
      << "as the daemon answers for a script that is not installed";
  EXPECT_EQ(shell_(pi, const_cast<char*>(""), const_cast<char*>("")), 127 * 256);
  // A name with a path or a blank in it is refused for the name itself, with a code of its own,
  // unlike the empty name above.
  EXPECT_EQ(shell_(pi, const_cast<char*>("../bin/sh"), const_cast<char*>("")), wire::kBadScriptName);
  EXPECT_EQ(shell_(pi, const_cast<char*>("a b"), const_cast<char*>("")), wire::kBadScriptName);
}

}  // namespace
