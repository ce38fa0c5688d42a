// The atomic writer: what it replaces and what it writes into, what it leaves
// behind after a failure or a kill, and names near the length limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "base/atomic_file.h"
#include "test_support.h"

using namespace tavrel;
using tavrel::testing::ScratchDir;
using tavrel::testing::Slurp;
using tavrel::testing::Spit;

namespace {

// Lists only the direct entries of the scratch folder, so the tests can show that no temporary
// file is left next to the target.
std::set<std::string> Names(const ScratchDir& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    out.insert(e.path().filename().string());
  return out;
}

// Runs f and returns the FileError message; "(no error)" contains none of the expected texts, so a
// call that does not throw fails the find checks.
std::string Error(const std::function<void()>& f) {
  try {
    f();
  } catch (const FileError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

// A chmod to 0640 before the write means a matching mode afterwards can only come from the
// replaced file, not from the writer's own default for new files.
TEST(AtomicFile, ReplacesARegularFileKeepingItsPermissions) {
  ScratchDir dir;
  Spit(dir / "out.txt", "old");
  ::chmod((dir / "out.txt").c_str(), 0640);
  WriteFileAtomic(dir / "out.txt", "new text");
  EXPECT_EQ(Slurp(dir / "out.txt"), "new text");
  struct stat st;
  ASSERT_EQ(::stat((dir / "out.txt").c_str(), &st), 0);
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file type
  // bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir), std::set<std::string>{"out.txt"});
}

TEST(AtomicFile, ReplacesASymlinkNotItsTarget) {
  ScratchDir dir;
  Spit(dir / "victim.txt", "keep me");
  std::filesystem::create_symlink("victim.txt", dir / "out.txt");
  WriteFileAtomic(dir / "out.txt", "new text");
  EXPECT_EQ(Slurp(dir / "victim.txt"), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "out.txt"));
  EXPECT_EQ(Slurp(dir / "out.txt"), "new text");
}

TEST(AtomicFile, WritesIntoAFifoAndLeavesItAFifo) {
  ScratchDir dir;
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  // Opening a FIFO for writing blocks until a reader opens it, so the reader runs on its own
  // thread and reads until the writer closes.
  std::thread reader([&] { got = Slurp(fifo); });
  // One and a half buffers, so the text goes out as one full buffer and then a partial one.
  const std::string text(3 * AtomicFile::kBufferSize / 2, 'x');
  WriteFileAtomic(fifo, text);
  reader.join();
  EXPECT_EQ(got.size(), text.size());
  struct stat st;
  // lstat shows the node itself, so a writer that renamed a regular file over the pipe would fail
  // this check.
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(AtomicFile, WritesIntoACharacterDevice) {
  // /dev/full takes the writes and refuses them; as root a writer that
  // renamed would replace the system's node, so root runs leave this to the
  // fault harness, which makes device nodes of its own.
  if (::geteuid() == 0) GTEST_SKIP() << "covered by tests/faults (special_outputs)";
  struct stat st;
  if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
  const std::string error = Error([] { WriteFileAtomic("/dev/full", "text"); });
  EXPECT_NE(error.find("/dev/full: No space left on device"), std::string::npos) << error;
}

TEST(AtomicFile, RefusesFoldersAndNamesTheTarget) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "d.txt");
  EXPECT_NE(Error([&] { WriteFileAtomic(dir / "d.txt", "x"); }).find("d.txt: it is a folder"),
            std::string::npos);
  EXPECT_NE(Error([&] {
              WriteFileAtomic(dir / "missing/x.txt", "x");
            }).find("x.txt: No such file or directory"),
            std::string::npos);
  // Neither failed call leaves a temporary file, and the missing parent folder is not created.
  EXPECT_EQ(Names(dir), std::set<std::string>{"d.txt"});
}

TEST(AtomicFile, NamesUpToTheLimitAreWritten) {
  ScratchDir dir;
  // The temporary names below add 19 characters (a leading dot plus ".tavrel-tmp-" and six more),
  // so 236 + 19 = 255 still fits, while names from 237 on could not take such a temporary name and
  // must still be written.
  for (const size_t n : {236u, 237u, 245u, 250u, 255u}) {
    const std::string name = std::string(n - 4, 'n') + ".txt";
    WriteFileAtomic(dir / name, "text " + std::to_string(n));
    EXPECT_EQ(Slurp(dir / name), "text " + std::to_string(n)) << n;
    // And once more over the existing file.
    WriteFileAtomic(dir / name, "again");
    EXPECT_EQ(Slurp(dir / name), "again") << n;
  }
  EXPECT_EQ(Names(dir).size(), 5u);
}

TEST(AtomicFile, AFailedWriteLeavesTheTargetAndNothingElse) {
  ScratchDir dir;
  Spit(dir / "out.txt", "old");
  // A file size limit makes the write fail with EFBIG part way.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, going over the limit makes write fail with EFBIG instead of killing the
  // test process; both settings are restored before the checks.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit low = saved;
  low.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
  const std::string error =
      Error([&] { WriteFileAtomic(dir / "out.txt", std::string(3 * 4096, 'x')); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_NE(error.find("cannot write " + (dir / "out.txt") + ": File too large"), std::string::npos)
      << error;
  EXPECT_EQ(Slurp(dir / "out.txt"), "old");
  EXPECT_EQ(Names(dir), std::set<std::string>{"out.txt"});
}

TEST(AtomicFile, AKilledWriterLeavesNothingThatOutlivesTheNextWrite) {
  ScratchDir dir;
  Spit(dir / "out.txt", "old");
  // A temporary file as a writer that died between naming and renaming
  // leaves it, and one of another target.
  Spit(dir / ".out.txt.tavrel-tmp-Ab3dE9", "stale");
  Spit(dir / ".other.txt.tavrel-tmp-Ab3dE9", "not ours");
  // The fork lets SIGKILL end only the child, after three buffers have reached its temporary file
  // and before any commit or destructor runs.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AtomicFile file(dir / "out.txt");
    file.Write(std::string(3 * AtomicFile::kBufferSize, 'x'));
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Slurp(dir / "out.txt"), "old");
  // This next write removes the dead writer's temporary and the stale one for out.txt, but keeps
  // the one that belongs to other.txt.
  WriteFileAtomic(dir / "out.txt", "new");
  EXPECT_EQ(Slurp(dir / "out.txt"), "new");
  EXPECT_EQ(Names(dir), (std::set<std::string>{"out.txt", ".other.txt.tavrel-tmp-Ab3dE9"}));
}

TEST(AtomicFile, WritersOfOneTargetDoNotRemoveEachOthersFiles) {
  ScratchDir dir;
  // The first writer finishes, a second writer replaces the target, and then the first commits;
  // the first writer's text wins, which shows the second writer did not remove the first one's
  // temporary file.
  AtomicFile first(dir / "out.txt");
  first.Write("first");
  first.Finish();
  WriteFileAtomic(dir / "out.txt", "second");
  first.Commit();
  EXPECT_EQ(Slurp(dir / "out.txt"), "first");
  EXPECT_EQ(Names(dir), std::set<std::string>{"out.txt"});
}
