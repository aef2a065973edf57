#include "filter_library.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

#include "file_layer.h"

FilterLibrary::~FilterLibrary() {
  if (handle_ == nullptr) return;
  if (wep_) wep_(0);
  dlclose(handle_);
}

bool FilterLibrary::Load(const std::string &directory, const std::string &name, std::string *error) {
  std::string path = directory + "/lib" + name + ".so";
  if (::access(path.c_str(), F_OK) != 0) {
    *error = "filter library " + path + " not found";
    return false;
  }
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char *why = dlerror();
    *error = std::string("cannot load filter library ") + path + ": " + (why ? why : "unknown error");
    return false;
  }
  nrvg_ = reinterpret_cast<NrvgFn>(dlsym(handle_, "NRVG"));
  nrvgemb_ = reinterpret_cast<NrvgembFn>(dlsym(handle_, "NRVGEMB"));
  libmain_ = reinterpret_cast<LibmainFn>(dlsym(handle_, "LIBMAIN"));
  wep_ = reinterpret_cast<WepFn>(dlsym(handle_, "WEP"));
  if (!nrvg_ || !nrvgemb_ || !libmain_ || !wep_) {
    *error = path + " is not a filter library (an entry point is missing)";
    dlclose(handle_);
    handle_ = nullptr;
    return false;
  }
  name_ = name;
  libmain_(1, 0, 0, "");
  return true;
}

int16_t FilterLibrary::Convert(const std::string &input, const std::string &output, ProgressProc progress,
                               int32_t option, int32_t secondOption) const {
  FilterParams params;
  std::memset(&params, 0, sizeof params);
  params.progress = progress;
  params.inputName = input.c_str();
  params.outputName = output.c_str();
  params.option = option;
  params.secondOption = secondOption;
  return nrvg_(&params);
}

int16_t FilterLibrary::ConvertEmbedded(const std::string &input, const std::string &output, int32_t option,
                                       int32_t secondOption) const {
  HGLOBAL in = FileNew(input.c_str());
  HGLOBAL out = FileNew(output.c_str());
  int16_t result = kNoMemory;
  if (in != 0 && out != 0) {
    // A name too long for the object leaves it unnamed with -43 recorded.
    result = FileLastError(in) != kNoErr || FileLastError(out) != kNoErr ? kFileNotFound
                                                                        : nrvgemb_(in, out, option, secondOption);
  }
  BlockFree(out);
  BlockFree(in);
  return result;
}

std::string DefaultFilterDirectory() {
  if (const char *env = std::getenv("KEELCONV_FILTERS"); env && *env) return env;
  return ProgramLibraryDirectory();
}

std::string ProgramLibraryDirectory() {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "../lib";
  self[n] = '\0';
  std::string dir(self);
  dir.erase(dir.find_last_of('/'));
  return dir + "/../lib";
}

std::string ResultMeaning(int16_t code, const std::string &filter) {
  bool exportFilter = filter.rfind("meta", 0) == 0;
  switch (code) {
    case kNoErr: return "converted";
    case kDiskFull: return "disk full";
    case kEndOfFile: return "unexpected end of file";
    case kFileNotFound: return "file not found or cannot be opened or created";
    case kIoError: return "file system call failed";
    case kWriteError: return "write failed or access denied";
    case kNoMemory: return "out of memory";
    case kBadSignature:
      if (exportFilter) return "not a placeable metafile";
      if (filter == "pcxmeta") return "not a PCX file";
      return "bad input signature";
    case kBadHeader: return "input header not accepted";
    case kNoPictVersion: return "no PICT version opcode";
    default: return "conversion cancelled";
  }
}
