// What keelconv promises about the output file: an earlier file survives
// every failed conversion byte for byte, no temporary file is left behind,
// only a regular file is ever replaced, and a failure to write names the
// output with the system's reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "pict_builder.h"
#include "test_support.h"

namespace {

const std::string kKeelconv = std::string(KEEL_BIN_DIR) + "/keelconv";
const std::string kEarlier = "an earlier output, which must survive\n";

CommandResult Keelconv(std::vector<std::string> args) {
  args.insert(args.begin(), kKeelconv);
  return RunCommand(args);
}

std::vector<std::string> Names(const std::string &folder) {
  std::vector<std::string> names;
  DIR *d = opendir(folder.c_str());
  if (d == nullptr) return names;
  while (dirent *e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// A test-filter input of `payload` bytes after the directive, enough for
// several refills so that the progress callback is asked again after a
// failure point at the second record.
std::string TestInput(const std::string &directive, size_t payload = 4000) {
  return "KEELTEST" + directive + "\n" + std::string(payload, 'x');
}

Bytes CutPict() {
  PictBuilder p;
  p.SetFrame(0, 0, 100, 100);
  p.Header().Op(0x0001).Words({10, 0, 0, 100, 100}).Op(0x0020).Words({10, 10, 90, 90}).End();
  Bytes b = p.Build();
  b.resize(b.size() - 8);  // inside the line's operands
  return b;
}

Bytes CutMetafile() {
  Bytes b = ReadFile(std::string(KEEL_SOURCE_DIR) + "/examples/shapes.wmf");
  b.resize(300);
  return b;
}

// Starts keelconv in a process group of its own (so that nothing it starts
// can outlive a failed test), every signal at its default, its standard
// error into `errFile`.
pid_t StartKeelconv(const std::vector<std::string> &args, const std::string &errFile) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    int null = open("/dev/null", O_WRONLY);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 1);
    dup2(err, 2);
    std::vector<char *> argv = {const_cast<char *>(kKeelconv.c_str())};
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(kKeelconv.c_str(), argv.data());
    _exit(127);
  }
  setpgid(pid, pid);
  return pid;
}

// Long enough for a sanitizer build on a loaded machine, whose leak check
// at each process's exit can take seconds; a wait that succeeds ends early.
bool WaitUntil(const std::function<bool()> &done, int milliseconds = 60000) {
  for (int waited = 0; waited < milliseconds; waited += 10) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// A file somewhere under `folder` other than the ones named, of at least
// `bytes`: the conversion's temporary output, once it has got that far.
bool TemporaryReached(const std::string &folder, const std::vector<std::string> &known, uintmax_t bytes) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    bool isKnown = std::find(known.begin(), known.end(), it->path().filename().string()) != known.end() &&
                   it->path().parent_path() == std::filesystem::path(folder);
    if (!isKnown && it->is_regular_file(ec) && std::filesystem::file_size(it->path(), ec) >= bytes) return true;
  }
  return false;
}

// The processes of a group as /proc shows them: each one's state letter
// and its /proc folder.  A process that ends while it is looked at is
// left out.
template <typename Visit>
void ForEachInGroup(pid_t group, Visit visit) {
  for (const auto &e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    try {
      stat = ReadText(e.path().string() + "/stat");
    } catch (const std::exception &) {
      continue;
    }
    const size_t close = stat.rfind(')');
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 &&
        pgrp == group)
      visit(state, e.path().string());
  }
}

// Processes of the group that still run (a zombie has ended).
int LiveInGroup(pid_t group) {
  int live = 0;
  ForEachInGroup(group, [&](char state, const std::string &) { live += state != 'Z'; });
  return live;
}

// Waits for keelconv to end; one that does not is killed with its group.
bool EndsInTime(pid_t pid, int *status) {
  const bool ended = WaitUntil([&] { return waitpid(pid, status, WNOHANG) == pid; });
  if (!ended) {
    kill(-pid, SIGKILL);
    waitpid(pid, status, 0);
  }
  return ended;
}

// For the tests that stop, continue and signal conversions: their
// processes end without the sanitizer build's leak check.  That check
// stops every thread of the ending process with ptrace, and in a process
// that job-control signals stopped and continued it can hang on a loaded
// machine.  These tests are about signals; every other test keeps the
// check on the same filters.
class WithoutLeakCheck {
 public:
  WithoutLeakCheck() {
    const char *was = std::getenv("ASAN_OPTIONS");
    if (was != nullptr) saved_ = was;
    had_ = was != nullptr;
    setenv("ASAN_OPTIONS", (saved_.empty() ? "" : saved_ + ":").append("detect_leaks=0").c_str(), 1);
  }
  ~WithoutLeakCheck() {
    if (had_)
      setenv("ASAN_OPTIONS", saved_.c_str(), 1);
    else
      unsetenv("ASAN_OPTIONS");
  }
  WithoutLeakCheck(const WithoutLeakCheck &) = delete;
  WithoutLeakCheck &operator=(const WithoutLeakCheck &) = delete;

 private:
  std::string saved_;
  bool had_ = false;
};

// How many processes of the group are stopped (with `sig` waiting for
// them, unless it is 0).
int StoppedInGroup(pid_t group, int sig = 0) {
  int count = 0;
  ForEachInGroup(group, [&](char state, const std::string &folder) {
    if (state != 'T') return;
    bool pending = sig == 0;
    std::string status;
    try {
      status = ReadText(folder + "/status");
    } catch (const std::exception &) {
      return;
    }
    for (const char *field : {"\nSigPnd:", "\nShdPnd:"}) {
      const size_t at = status.find(field);
      if (at != std::string::npos && sig != 0)
        pending = pending || ((std::stoull(status.substr(at + std::strlen(field)), nullptr, 16) >> (sig - 1)) & 1);
    }
    count += pending;
  });
  return count;
}

}  // namespace

TEST(KeelconvOutput, AFailedConversionLeavesTheEarlierFileAndNoTemporaryOne) {
  struct Case {
    const char *name;
    std::function<void(const std::string &)> makeInput;
    std::vector<std::string> options;
    std::string says;
  } cases[] = {
      {"a cut metafile", [](const std::string &in) { WriteFile(in, CutMetafile()); }, {"--to", "pict"},
       "in: unexpected end of file (-39)"},
      {"a cut PICT", [](const std::string &in) { WriteFile(in, CutPict()); }, {"--to", "wmf"},
       "in: unexpected end of file (-39)"},
      {"a result code after the prologue", [](const std::string &in) { WriteText(in, TestInput("fail=record:-50")); },
       {"--filter", "testfilter"}, "in: file system call failed (-50)"},
      {"a conversion aborted through the progress callback (Ctrl-C)",
       [](const std::string &in) { WriteText(in, TestInput("fail=record:signal" + std::to_string(SIGINT))); },
       {"--filter", "testfilter"}, "in: conversion cancelled (1)"},
      {"a filter killed half way",
       [](const std::string &in) { WriteText(in, TestInput("fail=record:signal" + std::to_string(SIGKILL))); },
       {"--filter", "testfilter"}, "was ended by signal 9"},
      {"a filter that crashes half way",
       [](const std::string &in) { WriteText(in, TestInput("fail=record:signal" + std::to_string(SIGSEGV))); },
       {"--filter", "testfilter"}, "was ended by signal"},
      {"a filter that fails when finishing", [](const std::string &in) { WriteText(in, TestInput("fail=finish:-34")); },
       {"--filter", "testfilter"}, "out: disk full (-34)"},
  };
  for (const auto &c : cases) {
    TempDir dir;
    c.makeInput(dir / "in");
    WriteText(dir / "out", kEarlier);
    auto args = c.options;
    args.push_back(dir / "in");
    args.push_back(dir / "out");
    auto r = Keelconv(args);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(ReadText(dir / "out"), kEarlier) << c.name;
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"in", "out"})) << c.name << ": no temporary file";
  }
}

TEST(KeelconvOutput, ASuccessfulConversionReplacesTheFileKeepingItsMode) {
  TempDir dir;
  WriteText(dir / "in", "KEELTEST\nnew");
  WriteText(dir / "out", kEarlier);
  chmod((dir / "out").c_str(), 0640);
  auto r = Keelconv({"--filter", "testfilter", dir / "in", dir / "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadText(dir / "out"), "PROLOGUE 00000000\nnewEPILOGUE\n");
  struct stat st;
  ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"in", "out"}));
  if (geteuid() == 0) {
    // Root converting over another user's file leaves it theirs.
    ASSERT_EQ(chown((dir / "out").c_str(), 4321, 4321), 0);
    r = Keelconv({"--filter", "testfilter", dir / "in", dir / "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4321u);
  }

  // A link is followed: the file it names gets the picture, the link stays.
  ASSERT_EQ(symlink("out", (dir / "link").c_str()), 0);
  WriteText(dir / "in", "KEELTEST\nlinked");
  r = Keelconv({"--filter", "testfilter", dir / "in", dir / "link"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat lst;
  ASSERT_EQ(lstat((dir / "link").c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  EXPECT_EQ(ReadText(dir / "out"), "PROLOGUE 00000000\nlinkedEPILOGUE\n");
}

TEST(KeelconvOutput, AnOutputThatIsNoRegularFileIsRefusedAndLeftAlone) {
  TempDir dir;
  WriteText(dir / "in", "KEELTEST\nhello");
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  struct Case {
    std::string output;
    std::string says;
    mode_t kind;
  } cases[] = {
      {dir / "folder", "is a folder", S_IFDIR},
      {dir / "fifo", "is a named pipe", S_IFIFO},
      {"/dev/null", "is a device", S_IFCHR},
      {dir / "dangling", "symbolic link to nothing", S_IFLNK},
  };
  for (const auto &c : cases) {
    auto r = Keelconv({"--filter", "testfilter", dir / "in", c.output});
    EXPECT_EQ(r.status, 1) << c.output;
    EXPECT_NE(r.err.find(c.output + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    struct stat st;
    ASSERT_EQ(lstat(c.output.c_str(), &st), 0) << c.output;
    EXPECT_EQ(st.st_mode & S_IFMT, c.kind) << c.output << " is still what it was";
  }
  EXPECT_TRUE(Names(dir / "folder").empty());
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"dangling", "fifo", "folder", "in"}));
}

TEST(KeelconvOutput, AFailureToWriteNamesTheOutputAndTheSystemsReason) {
  TempDir dir;
  WriteText(dir / "in", TestInput(""));
  auto missing = Keelconv({"--filter", "testfilter", dir / "in", dir / "no/such/out"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(dir / "no/such/out: "), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("no such folder"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.err.find("in: "), std::string::npos) << "the input is not to blame: " << missing.err;

  // A file-size limit is a full disk to the filter: the write fails, the
  // program is not killed by SIGXFSZ, and the earlier output survives.
  WriteText(dir / "out", kEarlier);
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    close(err[0]);
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string in = dir / "in", out = dir / "out";
    execl(kKeelconv.c_str(), kKeelconv.c_str(), "--filter", "testfilter", in.c_str(), out.c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  close(err[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(text.find(dir / "out: file too large"), std::string::npos) << text;
  EXPECT_EQ(ReadText(dir / "out"), kEarlier);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"in", "out"}));
}

TEST(KeelconvOutput, ASignalThatEndsKeelconvRemovesItsTemporaryFile) {
  const WithoutLeakCheck signalsOnly;
  TempDir dir;
  // The filter stops itself half way; keelconv is then asked to end.
  WriteText(dir / "in", TestInput("fail=record:signal" + std::to_string(SIGSTOP)));
  WriteText(dir / "out", kEarlier);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // a group of its own, so that nothing it starts can outlive a failed test
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::string in = dir / "in", out = dir / "out";
    execl(kKeelconv.c_str(), kKeelconv.c_str(), "--filter", "testfilter", in.c_str(), out.c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  // Half way: a file under the folder, not the input or the output, holds
  // the prologue and two bytes.
  std::filesystem::path temporary;
  auto halfWay = [&] {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir.path(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const auto &p = it->path();
      if (p != dir / "in" && p != dir / "out" && it->is_regular_file(ec) &&
          std::filesystem::file_size(p, ec) == 20) {
        temporary = p;
        return true;
      }
    }
    return false;
  };
  const bool reached = WaitUntil(halfWay);
  EXPECT_TRUE(reached);
  if (reached) {
    // Beside the output, in a folder only its owner may enter, so that no
    // one can put anything under the name the filter creates.
    EXPECT_EQ(temporary.parent_path().parent_path(), std::filesystem::path(dir.path()));
    struct stat st;
    EXPECT_TRUE(stat(temporary.parent_path().c_str(), &st) == 0 && (st.st_mode & 0777) == 0700) << temporary;
  }
  // The request must find the filter stopped: one that stops after it
  // would wait for ever.
  EXPECT_TRUE(WaitUntil([&] { return StoppedInGroup(pid) == 1; }));
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_TRUE(EndsInTime(pid, &status)) << "keelconv did not end when asked";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "keelconv ends by the signal it was sent";
  EXPECT_EQ(ReadText(dir / "out"), kEarlier);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"in", "out"}));
}

TEST(KeelconvOutput, EveryOutputOfABatchIsKeptByAFailedConversion) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
  WriteText(dir / "good.tst", "KEELTEST\ngood");
  WriteText(dir / "bad.tst", TestInput("fail=record:-39"));
  WriteText(dir / "killed.tst", TestInput("fail=record:signal" + std::to_string(SIGKILL)));
  WriteText(dir / "out/bad.wmf", kEarlier);
  WriteText(dir / "out/killed.wmf", kEarlier);
  auto r = Keelconv({"--filter", "testfilter", "--to", "wmf", "-j", "3", "-o", dir / "out", dir / "good.tst",
                     dir / "bad.tst", dir / "killed.tst"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(ReadText(dir / "out/good.wmf"), "PROLOGUE 00000000\ngoodEPILOGUE\n");
  EXPECT_EQ(ReadText(dir / "out/bad.wmf"), kEarlier);
  EXPECT_EQ(ReadText(dir / "out/killed.wmf"), kEarlier);
  EXPECT_EQ(Names(dir / "out"), (std::vector<std::string>{"bad.wmf", "good.wmf", "killed.wmf"}));
}

// One job converts every input one after another in one private folder:
// what a killed or failed conversion left in it must not reach the next,
// and an output whose link leads elsewhere gets its folder beside the file.
TEST(KeelconvOutput, OneJobConvertsInputAfterInputAndLeavesOnlyTheirOutputs) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0755), 0);
  WriteText(dir / "elsewhere/linked.wmf", kEarlier);
  ASSERT_EQ(symlink((dir / "elsewhere/linked.wmf").c_str(), (dir / "out/linked.wmf").c_str()), 0);
  WriteText(dir / "out/killed.wmf", kEarlier);
  std::vector<std::string> args = {"--filter", "testfilter", "--to", "wmf", "-o", dir / "out"};
  for (const auto &[name, text] : std::vector<std::pair<std::string, std::string>>{
           {"first", "KEELTEST\nfirst"},
           {"killed", TestInput("fail=record:signal" + std::to_string(SIGKILL))},
           {"linked", "KEELTEST\nlinked"},
           {"bad", TestInput("fail=record:-39")},
           {"last", "KEELTEST\nlast"}}) {
    WriteText(dir / (name + ".tst"), text);
    args.push_back(dir / (name + ".tst"));
  }
  auto r = Keelconv(args);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("3 converted, 2 failed"), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(dir / "out/first.wmf"), "PROLOGUE 00000000\nfirstEPILOGUE\n");
  EXPECT_EQ(ReadText(dir / "out/killed.wmf"), kEarlier);
  EXPECT_EQ(ReadText(dir / "elsewhere/linked.wmf"), "PROLOGUE 00000000\nlinkedEPILOGUE\n");
  EXPECT_EQ(ReadText(dir / "out/last.wmf"), "PROLOGUE 00000000\nlastEPILOGUE\n");
  EXPECT_EQ(Names(dir / "out"), (std::vector<std::string>{"first.wmf", "killed.wmf", "last.wmf", "linked.wmf"}));
  EXPECT_EQ(Names(dir / "elsewhere"), (std::vector<std::string>{"linked.wmf"}));
}

TEST(KeelconvOutput, ABatchFolderIsMadeWithItsParentsButNeverReplacesAFile) {
  TempDir dir;
  WriteText(dir / "p.tst", "KEELTEST\np");
  auto r = Keelconv({"--filter", "testfilter", "--to", "wmf", "-o", dir / "new/deeper/", dir / "p.tst"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadText(dir / "new/deeper/p.wmf"), "PROLOGUE 00000000\npEPILOGUE\n");

  WriteText(dir / "afile", "keep");
  auto refused = Keelconv({"--filter", "testfilter", "--to", "wmf", "-o", dir / "afile", dir / "p.tst"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("afile: exists and is not a folder"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadText(dir / "afile"), "keep");
  auto under = Keelconv({"--filter", "testfilter", "--to", "wmf", "-o", dir / "afile/sub", dir / "p.tst"});
  EXPECT_EQ(under.status, 1);
  EXPECT_NE(under.err.find("afile/sub: the folder cannot be made"), std::string::npos) << under.err;
}

TEST(KeelconvOutput, ABatchNeverWritesOverOneOfItsOwnInputs) {
  // A folder converted into itself: logo.tst would become logo.wmf, which is
  // another input of the same batch, whatever the order of the arguments.
  for (bool wmfFirst : {false, true}) {
    TempDir dir;
    WriteText(dir / "logo.tst", "KEELTEST\nlogo");
    WriteText(dir / "logo.wmf", "KEELTEST\nan unrelated picture");
    ASSERT_EQ(mkdir((dir / "other").c_str(), 0755), 0);
    WriteText(dir / "other/pic.tst", "KEELTEST\npic");
    // Another name of an input counts as that input.
    ASSERT_EQ(link((dir / "logo.tst").c_str(), (dir / "pic.wmf").c_str()), 0);
    std::vector<std::string> args = {"--filter", "testfilter", "--to", "wmf", "-o", dir.path()};
    for (const char *name : wmfFirst ? std::vector<const char *>{"logo.wmf", "logo.tst", "other/pic.tst"}
                                     : std::vector<const char *>{"other/pic.tst", "logo.tst", "logo.wmf"})
      args.push_back(dir / name);
    auto r = Keelconv(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(ReadText(dir / "logo.wmf"), "KEELTEST\nan unrelated picture");
    EXPECT_EQ(ReadText(dir / "logo.tst"), "KEELTEST\nlogo");
    EXPECT_NE(r.err.find((dir / "logo.tst") + ": not converted: its output " + (dir / "logo.wmf") +
                         " is the input " + (dir / "logo.wmf")),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find((dir / "other/pic.tst") + ": not converted: its output " + (dir / "pic.wmf") +
                         " is the input " + (dir / "logo.tst")),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("0 converted, 3 failed"), std::string::npos) << r.err;
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"logo.tst", "logo.wmf", "other", "pic.wmf"}));
  }
}

TEST(KeelconvOutput, ABatchSaysTrulyWhichInputAnOutputNameWentTo) {
  // The first of two inputs with one output name fails; the second was
  // refused before that was known, and the message must hold either way.
  TempDir dir;
  for (const char *folder : {"d1", "d2", "od"}) ASSERT_EQ(mkdir((dir / folder).c_str(), 0755), 0);
  WriteText(dir / "d1/pic.tst", TestInput("fail=record:-39"));
  WriteText(dir / "d2/pic.tst", "KEELTEST\nsecond");
  auto r = Keelconv({"--filter", "testfilter", "--to", "wmf", "-o", dir / "od", dir / "d1/pic.tst", dir / "d2/pic.tst"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find((dir / "d2/pic.tst") + ": not converted: " + (dir / "od/pic.wmf") +
                       " is also the output name of " + (dir / "d1/pic.tst") + ", which comes first in the batch"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find((dir / "d1/pic.tst") + ": unexpected end of file (-39)"), std::string::npos) << r.err;
  EXPECT_TRUE(Names(dir / "od").empty());
}

TEST(KeelconvOutput, AFileItsUserMayNotWriteIsNotReplaced) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string home = dir / "home";
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  WriteText(home + "/in", "KEELTEST\nnew");
  WriteText(home + "/out", kEarlier);
  chmod((home + "/out").c_str(), 0444);  // root's, read-only, in a folder the user owns
  auto command = AsNobody({kKeelconv, "--filter", "testfilter", home + "/in", home + "/out"});
  if (command.empty()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  ASSERT_EQ(chown(home.c_str(), NobodyUid(), NobodyGid()), 0);
  ASSERT_EQ(chown((home + "/in").c_str(), NobodyUid(), NobodyGid()), 0);
  auto r = RunCommand(command);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(home + "/out: permission denied"), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(home + "/out"), kEarlier);
  EXPECT_EQ(Names(home), (std::vector<std::string>{"in", "out"}));

  // Root may, as with cp; the user's own writable file is replaced too.
  r = Keelconv({"--filter", "testfilter", home + "/in", home + "/out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadText(home + "/out"), "PROLOGUE 00000000\nnewEPILOGUE\n");
}

TEST(KeelconvOutput, ASetuidOrSetgidBitIsNotCarriedOver) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  WriteText(dir / "in", "KEELTEST\nnew");
  WriteText(dir / "out", kEarlier);
  ASSERT_EQ(chmod((dir / "out").c_str(), 06755), 0);
  auto r = Keelconv({"--filter", "testfilter", dir / "in", dir / "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  // The same for an ordinary user over their own file.
  auto command = AsNobody({kKeelconv, "--filter", "testfilter", dir / "in", dir / "own/out"});
  if (command.empty()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  ASSERT_EQ(mkdir((dir / "own").c_str(), 0755), 0);
  WriteText(dir / "own/out", kEarlier);
  ASSERT_EQ(chown((dir / "own").c_str(), NobodyUid(), NobodyGid()), 0);
  ASSERT_EQ(chown((dir / "own/out").c_str(), NobodyUid(), NobodyGid()), 0);
  ASSERT_EQ(chmod((dir / "own/out").c_str(), 06755), 0);
  r = RunCommand(command);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(stat((dir / "own/out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_uid, NobodyUid());
}

TEST(KeelconvOutput, KillingKeelconvLeavesNothingBehind) {
  const WithoutLeakCheck signalsOnly;
  // The filter stops itself half way, so that the signal always finds the
  // conversion running, however loaded the machine; it goes on once the
  // signal has been sent.
  const std::string big = TestInput("fail=record:signal" + std::to_string(SIGSTOP), 4000000);
  for (int sig : {SIGKILL, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF}) {
    TempDir dir, logs;
    WriteText(dir / "in", big);
    WriteText(dir / "out", kEarlier);
    pid_t pid = StartKeelconv({"--filter", "testfilter", dir / "in", dir / "out"}, logs / "err");
    EXPECT_TRUE(WaitUntil([&] { return TemporaryReached(dir.path(), {"in", "out"}, 20); })) << strsignal(sig);
    EXPECT_TRUE(WaitUntil([&] { return StoppedInGroup(pid) == 1; })) << strsignal(sig);
    kill(pid, sig);
    kill(-pid, SIGCONT);
    int status = 0;
    bool ended = EndsInTime(pid, &status);
    ASSERT_TRUE(ended) << strsignal(sig) << ": keelconv did not end";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig) << ": " << ReadText(logs / "err");
    // The filter's process does not run on without it.
    EXPECT_TRUE(WaitUntil([&] { return LiveInGroup(pid) == 0; })) << strsignal(sig);
    kill(-pid, SIGKILL);
    EXPECT_EQ(ReadText(dir / "out"), kEarlier) << strsignal(sig);
    if (sig == SIGKILL) {
      // Nothing could clean up: the next run into the folder does.
      WriteText(dir / "next", "KEELTEST\nnext");
      auto r = Keelconv({"--filter", "testfilter", dir / "next", dir / "next.out"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"in", "next", "next.out", "out"}));
    } else {
      EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"in", "out"})) << strsignal(sig);
    }
  }
}

TEST(KeelconvOutput, AnOutputSwappedForAPipeALinkOrAFolderDuringTheRunIsLeftAlone) {
  const WithoutLeakCheck signalsOnly;
  struct Case {
    const char *says;
    mode_t kind;
    std::function<void(const std::string &)> swap;
  } cases[] = {
      {"became a named pipe (FIFO) during the conversion", S_IFIFO,
       [](const std::string &out) { ASSERT_EQ(mkfifo(out.c_str(), 0644), 0); }},
      {"became a symbolic link during the conversion", S_IFLNK,
       [](const std::string &out) { ASSERT_EQ(symlink("in", out.c_str()), 0); }},
      {"became a folder during the conversion", S_IFDIR,
       [](const std::string &out) { ASSERT_EQ(mkdir(out.c_str(), 0755), 0); }},
  };
  for (const auto &c : cases) {
    TempDir dir, logs;
    // The filter stops itself half way, until the output has been swapped.
    WriteText(dir / "in", TestInput("fail=record:signal" + std::to_string(SIGSTOP)));
    WriteText(dir / "out", kEarlier);
    pid_t pid = StartKeelconv({"--filter", "testfilter", dir / "in", dir / "out"}, logs / "err");
    EXPECT_TRUE(WaitUntil([&] { return TemporaryReached(dir.path(), {"in", "out"}, 20); })) << c.says;
    EXPECT_TRUE(WaitUntil([&] { return StoppedInGroup(pid) == 1; })) << c.says;
    ASSERT_EQ(unlink((dir / "out").c_str()), 0);
    c.swap(dir / "out");
    kill(-pid, SIGCONT);
    int status = 0;
    bool ended = EndsInTime(pid, &status);
    ASSERT_TRUE(ended) << c.says;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.says;
    std::string err = ReadText(logs / "err");
    EXPECT_NE(err.find(dir / "out: " + std::string(c.says) + "; it is left alone"), std::string::npos) << err;
    struct stat st;
    ASSERT_EQ(lstat((dir / "out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.kind) << c.says;
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"in", "out"})) << c.says;
  }
}

TEST(KeelconvOutput, AFullDiskSaysTheSameOnCreateAndOnWrite) {
  TempDir dir;
  WriteText(dir / "in", TestInput("", 200000));
  for (bool inodes : {false, true}) {
    SmallDisk disk(64, 64);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    WriteText(disk / "out", kEarlier);
    // Full blocks: the filter's writes fail; no inodes left: the
    // conversion's files cannot even be made.
    disk.Fill(inodes);
    auto r = Keelconv({"--filter", "testfilter", dir / "in", disk / "out"});
    EXPECT_EQ(r.status, 1) << (inodes ? "create" : "write");
    EXPECT_EQ(r.err, "keelconv: " + (disk / "out") + ": no space left on the device (-34)\n")
        << (inodes ? "create" : "write");
    EXPECT_EQ(ReadText(disk / "out"), kEarlier);
    auto left = Names(disk.path());
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string &n) { return n.find("keelconv") != std::string::npos; }), 0);
  }
}

TEST(KeelconvOutput, CtrlCInABatchNamesEveryCancelledInputAndCountsTheRest) {
  const WithoutLeakCheck signalsOnly;
  // Each filter stops itself half way, so that Ctrl-C finds both
  // conversions running however loaded the machine; they go on after it.
  const std::string big = TestInput("fail=record:signal" + std::to_string(SIGSTOP), 4000000);
  // Ctrl-C reaches the whole process group: typed at a terminal, or sent
  // with kill to the group when there is none.
  for (bool terminal : {false, true}) {
    TempDir dir, logs;
    ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
    std::vector<std::string> args = {"--filter", "testfilter", "--to", "wmf", "-j", "2", "-o", dir / "out"};
    for (int i = 0; i < 6; ++i) {
      WriteText(dir / ("b" + std::to_string(i) + ".tst"), big);
      args.push_back(dir / ("b" + std::to_string(i) + ".tst"));
    }
    auto bothRunning = [&] {
      int reached = 0;
      std::error_code ec;
      for (auto it = std::filesystem::recursive_directory_iterator(dir / "out", ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && std::filesystem::file_size(it->path(), ec) >= 20) ++reached;
      return reached == 2;
    };
    pid_t pid = -1;
    int master = -1;
    if (terminal) {
      pid = forkpty(&master, nullptr, nullptr, nullptr);
      if (pid == 0) {
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        std::vector<char *> argv = {const_cast<char *>(kKeelconv.c_str())};
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(kKeelconv.c_str(), argv.data());
        _exit(127);
      }
      ASSERT_GT(pid, 0);
    } else {
      pid = StartKeelconv(args, logs / "err");
    }
    EXPECT_TRUE(WaitUntil(bothRunning)) << (terminal ? "terminal" : "no terminal");
    // Their files can grow before they stop: the interrupt must find them
    // stopped, or a filter that stops after it would wait for ever.
    EXPECT_TRUE(WaitUntil([&] { return StoppedInGroup(pid) == 2; })) << (terminal ? "terminal" : "no terminal");
    if (terminal) {
      ASSERT_EQ(write(master, "\x03", 1), 1);
    } else {
      kill(-pid, SIGINT);
    }
    // The terminal's Ctrl-C reaches the group in its own time: the filters
    // go on once it waits for both of them.
    if (terminal) {
      EXPECT_TRUE(WaitUntil([&] { return StoppedInGroup(pid, SIGINT) == 2; }));
    }
    kill(-pid, SIGCONT);
    std::string err;
    int status = 0;
    bool ended = WaitUntil([&] {
      if (terminal) {
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
          ssize_t n = read(master, buf, sizeof buf);
          if (n <= 0) break;
          err.append(buf, static_cast<size_t>(n));
        }
      }
      return waitpid(pid, &status, WNOHANG) == pid;
    });
    if (!ended) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended);
    if (terminal) {
      char buf[4096];
      for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
      close(master);
    } else {
      err = ReadText(logs / "err");
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << err;
    for (int i = 0; i < 2; ++i)
      EXPECT_NE(err.find((dir / ("b" + std::to_string(i) + ".tst")) + ": conversion cancelled"), std::string::npos)
          << err;
    EXPECT_NE(err.find("0 converted, 0 failed, 2 cancelled, 4 never started"), std::string::npos) << err;
    EXPECT_TRUE(Names(dir / "out").empty());
  }
}

// A job process killed from outside takes its input with it: the batch
// names that input, goes on with the rest in a new job, and the folder the
// killed job had to leave goes with the next run into the output folder.
TEST(KeelconvOutput, ABatchNamesTheInputOfAJobKilledFromOutsideAndGoesOn) {
  const WithoutLeakCheck signalsOnly;
  TempDir dir, logs;
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
  WriteText(dir / "stops.tst", TestInput("fail=record:signal" + std::to_string(SIGSTOP)));
  WriteText(dir / "after.tst", "KEELTEST\nafter");
  pid_t pid = StartKeelconv({"--filter", "testfilter", "--to", "wmf", "-o", dir / "out", dir / "stops.tst",
                             dir / "after.tst"},
                            logs / "err");
  // The stopped process is the filter's; its parent is the job.
  pid_t job = 0;
  EXPECT_TRUE(WaitUntil([&] {
    ForEachInGroup(pid, [&](char state, const std::string &proc) {
      if (state != 'T') return;
      const std::string stat = ReadText(proc + "/stat");
      std::sscanf(stat.c_str() + stat.rfind(')') + 1, " %*c %d", &job);
    });
    return job > 0;
  }));
  ASSERT_GT(job, 0);
  ASSERT_NE(job, pid);
  kill(job, SIGKILL);
  int status = 0;
  ASSERT_TRUE(EndsInTime(pid, &status));
  const std::string err = ReadText(logs / "err");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << err;
  EXPECT_NE(err.find("stops.tst: the process of its conversion was ended by signal 9"), std::string::npos) << err;
  EXPECT_NE(err.find("1 converted, 1 failed"), std::string::npos) << err;
  EXPECT_EQ(ReadText(dir / "out/after.wmf"), "PROLOGUE 00000000\nafterEPILOGUE\n");
  kill(-pid, SIGKILL);

  WriteText(dir / "next.tst", "KEELTEST\nnext");
  auto r = Keelconv({"--filter", "testfilter", "--to", "wmf", "-o", dir / "out", dir / "next.tst"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Names(dir / "out"), (std::vector<std::string>{"after.wmf", "next.wmf"}));
}

TEST(KeelconvOutput, ABatchKilledOutrightStillHasItsJobsCleanUp) {
  const WithoutLeakCheck signalsOnly;
  TempDir dir, logs;
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
  std::vector<std::string> args = {"--filter", "testfilter", "--to", "wmf", "-j", "2", "-o", dir / "out"};
  for (int i = 0; i < 2; ++i) {
    WriteText(dir / ("b" + std::to_string(i) + ".tst"), TestInput("", 4000000));
    WriteText(dir / ("out/b" + std::to_string(i) + ".wmf"), kEarlier);
    args.push_back(dir / ("b" + std::to_string(i) + ".tst"));
  }
  pid_t pid = StartKeelconv(args, logs / "err");
  EXPECT_TRUE(WaitUntil([&] {
    return TemporaryReached(dir / "out", {"b0.wmf", "b1.wmf"}, 4096);
  }));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // Each job is told its batch is gone, stops its filter and removes its
  // own folder: nothing waits for a later run.
  EXPECT_TRUE(WaitUntil([&] { return LiveInGroup(pid) == 0; }));
  kill(-pid, SIGKILL);
  EXPECT_EQ(Names(dir / "out"), (std::vector<std::string>{"b0.wmf", "b1.wmf"})) << ReadText(logs / "err");
  EXPECT_EQ(ReadText(dir / "out/b0.wmf"), kEarlier);
  EXPECT_EQ(ReadText(dir / "out/b1.wmf"), kEarlier);
}
