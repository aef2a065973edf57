// Test support for the disk programs: a simulated PC in a temporary
// directory driven through keelpc, and a PC attached inside the test
// process.  Scratch folders, files and running programs come from
// test_support.h.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "test_support.h"

namespace harness {

inline std::string Bin(const std::string &name) { return std::string(KEEL_BIN_DIR) + "/" + name; }
inline std::string Corpus(const std::string &rel) { return std::string(KEEL_CORPUS) + "/" + rel; }

// A simulated PC in a temporary directory, driven through keelpc.
class TempPc {
 public:
  TempPc() : pcDir_(dir_ / "pc") {}
  const TempDir &dir() const { return dir_; }
  const std::string &pcDir() const { return pcDir_; }
  Environment Env() const {
    return {{"KEELHAVEN_PC", pcDir_}, {"KEELHAVEN_PC_LOCK_FD", ""}, {"KEELHAVEN_PC_NESTED", ""}};
  }
  CommandResult Keelpc(std::vector<std::string> args, const std::string &input = "") const {
    args.insert(args.begin(), Bin("keelpc"));
    return RunCommand(args, Env(), input);
  }
  bool Init(const std::vector<std::string> &options) const {
    std::vector<std::string> args{"init"};
    args.insert(args.end(), options.begin(), options.end());
    return Keelpc(args).status == 0;
  }
  // `program` is a DOS program's name, or the host path of a test program,
  // which is put on the PC's drive C: (it must have one) and run from there:
  // keelpc runs only what the PC could find itself.
  CommandResult RunProgram(const std::string &program, const std::vector<std::string> &args = {},
                           const std::string &input = "") const {
    std::vector<std::string> all{"run", program};
    if (program.find('/') != std::string::npos) {
      std::string base = std::filesystem::path(program).filename().string();
      std::error_code ec;
      std::filesystem::create_symlink(program, pcDir_ + "/drive-c/" + base, ec);
      all[1] = "C:\\" + base;
    }
    all.insert(all.end(), args.begin(), args.end());
    return Keelpc(all, input);
  }

 private:
  TempDir dir_;
  std::string pcDir_;
};

// An hfsutils command, args[0] its name (hmount, hls, ...).  hfsutils keep
// their current volume in $HOME, so each test gives its own folder.
inline CommandResult Hfsutil(const TempDir &home, std::vector<std::string> args) {
  args[0] = "/usr/bin/" + args[0];
  return RunCommand(args, {{"HOME", home.path()}});
}

// A PC attached inside the test process with one program running, for
// calling the BIOS and the disk library directly.
class InProcessPc {
 public:
  explicit InProcessPc(const PcMachine &m) {
    std::string pc = dir_ / "pc";
    std::filesystem::create_directories(pc);
    char err[512];
    ok_ = PcWriteDescription(pc.c_str(), m, err, sizeof err) && PcAttach(pc.c_str(), err, sizeof err) &&
          PcBeginProgram("TEST", "", err, sizeof err);
    if (!ok_) error_ = err;
  }
  ~InProcessPc() {
    PcEndProgram();
    PcDetach();
  }
  InProcessPc(const InProcessPc &) = delete;
  InProcessPc &operator=(const InProcessPc &) = delete;
  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }
  const TempDir &dir() const { return dir_; }

 private:
  TempDir dir_;
  bool ok_ = false;
  std::string error_;
};

// A machine with diskette unit `unit` of the given type holding image.
inline PcMachine MachineWithFloppy(int unit, const std::string &image, uint8_t type = 4) {
  PcMachine m;
  m.drives[0] = m.drives[1] = PcDriveKind::Floppy;
  m.units[unit].present = true;
  m.units[unit].type = type;
  std::snprintf(m.units[unit].image, sizeof m.units[unit].image, "%s", image.c_str());
  return m;
}

// A 1.44 MB image whose every sector carries its block number in its first
// two bytes and a tag in the rest, so a test can tell which sector it got.
inline std::vector<uint8_t> NumberedImage() {
  std::vector<uint8_t> img(kPcImageSize);
  for (uint32_t b = 0; b < 2880; ++b) {
    uint8_t *s = img.data() + 512 * b;
    s[0] = static_cast<uint8_t>(b >> 8);
    s[1] = static_cast<uint8_t>(b);
    std::memset(s + 2, static_cast<int>(b * 7 % 251), 510);
  }
  return img;
}

}  // namespace harness
