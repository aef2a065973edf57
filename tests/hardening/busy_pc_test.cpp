// Two programs on one simulated PC at once: DOS runs one program at a time,
// so the second is turned away with a message while the first holds the PC,
// and the PC's memory is the same afterwards as after the first alone.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <sys/wait.h>

#include "harness.h"

namespace {

// keelpc run keelfmt, which holds the PC while it waits at its question.
class WaitingFormatter {
 public:
  WaitingFormatter(const harness::TempPc &pc) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      setenv("KEELHAVEN_PC", pc.pcDir().c_str(), 1);
      unsetenv("KEELHAVEN_PC_LOCK_FD");
      unsetenv("KEELHAVEN_PC_NESTED");
      std::string keelpc = harness::Bin("keelpc");
      execl(keelpc.c_str(), keelpc.c_str(), "run", "keelfmt", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~WaitingFormatter() {
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Waits until the formatter has asked its question, so it holds the PC.
  bool Asking() {
    std::string seen;
    char buf[256];
    while (seen.find("(Y/N)?") == std::string::npos) {
      ssize_t n = read(fromChild_, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  // Answers no and returns the formatter's exit status.
  int AnswerNo() {
    (void)!write(toChild_, "n", 1);
    close(toChild_);
    toChild_ = -1;
    char buf[256];
    while (read(fromChild_, buf, sizeof buf) > 0) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

TEST(BusyPc, SecondProgramIsTurnedAwayAndTheMemoryStaysWhole) {
  harness::TempPc pc;
  std::string image = pc.dir() / "disk.img";
  WriteFile(image, Bytes(kPcImageSize, 0));
  ASSERT_TRUE(pc.Init({"--floppy", "A=" + image, "--drive", "D,keelhaven"}));
  // The memory after one program alone, for comparison.
  ASSERT_EQ(pc.RunProgram("keelfmt", {}, "n").status, 9);
  const Bytes alone = ReadFile(pc.pcDir() + "/memory");

  WaitingFormatter first(pc);
  ASSERT_TRUE(first.Asking());
  CommandResult second = pc.RunProgram("keeldir");
  EXPECT_NE(second.status, 0);
  EXPECT_NE(second.err.find("busy"), std::string::npos) << second.out << second.err;
  EXPECT_EQ(second.out, "") << "the second program must not have started";
  EXPECT_EQ(first.AnswerNo(), 9);
  EXPECT_EQ(ReadFile(pc.pcDir() + "/memory"), alone);
  EXPECT_EQ(ReadFile(image), Bytes(kPcImageSize, 0));
}

}  // namespace
