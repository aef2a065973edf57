// keelconv: converts pictures between PC and Macintosh formats by loading the
// filter library that handles the pair.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "filter_library.h"
#include "picture_format.h"

namespace {

constexpr const char *kVersion = "0.1.0";
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// What the progress callback answers after Ctrl-C: the filter stops, removes
// its partial output and returns this as the result.
constexpr int16_t kCancelled = 1;

constexpr const char *kUsage =
    "Usage: keelconv [OPTIONS] INPUT OUTPUT\n"
    "       keelconv --to FORMAT -o DIR [-j N] [OPTIONS] INPUT...\n"
    "\n"
    "Converts a picture between PC and Macintosh formats.  The input format is\n"
    "found from the file's first bytes: a placeable Windows metafile, PICT 1 or 2\n"
    "(with or without the 512-byte leading block), WPG 1.0 or 2.0, PCX or BMP.\n"
    "A metafile becomes PICT, WPG 1.0 or WPG 2.0; every other format becomes a\n"
    "placeable metafile.\n"
    "\n"
    "Options:\n"
    "  -t, --to FORMAT   output format: pict, wpg, wpg2 or wmf; without it the\n"
    "                    OUTPUT's extension decides (.pct/.pict, .wpg, .wmf);\n"
    "                    WPG 2.0 is chosen only by --to wpg2\n"
    "  -o, --output-dir DIR\n"
    "                    batch form: convert every INPUT into DIR, named after\n"
    "                    the input with the output format's extension\n"
    "  -j, --jobs N      batch form: up to N conversions at once (default 1)\n"
    "  -e, --embedded    convert as an embedded picture, through the filter's\n"
    "                    file-object entry point: a PICT is read from offset 0,\n"
    "                    a PICT is written without its 512-byte leading block\n"
    "                    (a PICT that lacks the leading block is read this way\n"
    "                    without being asked)\n"
    "      --filter NAME use the filter library libNAME.so whatever the formats\n"
    "  -q, --quiet       no progress bar\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "\n"
    "Filters are loaded from KEELCONV_FILTERS, or from ../lib beside keelconv.\n"
    "Exit status: 0 converted, 1 a conversion failed, 2 wrong usage.\n";

struct Options {
  std::optional<TargetFormat> target;
  std::string outputDir;
  int jobs = 1;
  bool embedded = false;
  bool quiet = false;
  std::string filter;
  std::vector<std::string> inputs;
  std::string output;
};

volatile sig_atomic_t gInterrupted = 0;
bool gShowProgress = false;
int gLastDrawn = -1;

void OnInterrupt(int) { gInterrupted = 1; }

void DrawBar(int percentage) {
  constexpr int kWidth = 40;
  int shown = std::clamp(percentage, 0, 100);
  int filled = shown * kWidth / 100;
  std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################", kWidth - filled, "",
               shown);
  std::fflush(stderr);
}

int16_t Progress(FilterParams *, int16_t percentage) {
  if (gInterrupted) return kCancelled;
  if (gShowProgress && percentage != gLastDrawn) {
    gLastDrawn = percentage;
    DrawBar(percentage);
  }
  return 0;
}

void Fail(const std::string &message) { std::fprintf(stderr, "keelconv: %s\n", message.c_str()); }

bool SameFile(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Converts one file; prints its own error line and returns the exit status.
// `detected` is the input's format when the caller has already found it.
int ConvertOne(const Options &opt, const std::string &input, const std::string &output,
               std::optional<TargetFormat> target, std::optional<DetectedFormat> detected = std::nullopt) {
  std::string why;
  std::string filter = opt.filter;
  bool embedded = opt.embedded;
  if (filter.empty()) {
    if (!detected) detected = DetectFormat(input, &why);
    if (!detected) {
      Fail(input + ": " + why);
      return kExitFailure;
    }
    if (!target) {
      Fail(output + ": cannot tell the output format from the name; use --to pict|wpg|wpg2|wmf");
      return kExitUsage;
    }
    auto chosen = FilterFor(detected->format, *target);
    if (!chosen) {
      Fail(input + ": no filter converts a " + std::string(FormatName(detected->format)) + " into that format" +
           (detected->format == PictureFormat::Metafile ? "" : "; it can only become a metafile (.wmf)"));
      return kExitFailure;
    }
    filter = *chosen;
    embedded = embedded || detected->headerless;
  } else if (::access(input.c_str(), R_OK) != 0) {
    Fail(input + ": no such file");
    return kExitFailure;
  }
  if (SameFile(input, output)) {
    Fail(output + ": output and input are the same file");
    return kExitFailure;
  }

  FilterLibrary library;
  if (!library.Load(DefaultFilterDirectory(), filter, &why)) {
    Fail(why);
    return kExitFailure;
  }
  gLastDrawn = -1;
  int16_t result = embedded ? library.ConvertEmbedded(input, output) : library.Convert(input, output, Progress);
  if (gShowProgress && gLastDrawn >= 0) std::fputs(result == 0 ? "\r\033[K" : "\n", stderr);
  if (result != 0) {
    Fail(input + ": " + ResultMeaning(result, filter) + " (" + std::to_string(result) + ")");
    return kExitFailure;
  }
  return 0;
}

std::string BatchOutputName(const Options &opt, const std::string &input) {
  std::string base = input.substr(input.find_last_of('/') + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return opt.outputDir + "/" + base + std::string(ExtensionFor(*opt.target));
}

int RunBatch(const Options &opt) {
  struct stat st;
  if (::stat(opt.outputDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Fail(opt.outputDir + ": not a folder");
    return kExitFailure;
  }
  // Two inputs with one base name would write one output twice: the second
  // is refused rather than allowed to replace the first.
  struct Job {
    std::string input, output;
    std::optional<DetectedFormat> format;
  };
  std::map<std::string, std::string> claimed;
  std::vector<Job> work;
  int status = 0;
  for (const auto &input : opt.inputs) {
    // An input that cannot be converted must not take an output name from
    // one that can, so formats are found before names are handed out.
    std::optional<DetectedFormat> format;
    if (opt.filter.empty()) {
      std::string why;
      format = DetectFormat(input, &why);
      if (!format) {
        Fail(input + ": " + why);
        status = kExitFailure;
        continue;
      }
    }
    std::string output = BatchOutputName(opt, input);
    auto [it, fresh] = claimed.emplace(output, input);
    if (!fresh) {
      Fail(input + ": " + output + " is already the output of " + it->second);
      status = kExitFailure;
      continue;
    }
    work.push_back(Job{input, output, format});
  }

  size_t next = 0;
  int running = 0;
  while (next < work.size() || running > 0) {
    while (running < opt.jobs && next < work.size()) {
      std::fflush(nullptr);
      pid_t child = fork();
      if (child < 0) {
        Fail(std::string("cannot start a conversion: ") + std::strerror(errno));
        return kExitFailure;
      }
      if (child == 0) _exit(ConvertOne(opt, work[next].input, work[next].output, opt.target, work[next].format));
      ++next;
      ++running;
    }
    int childStatus = 0;
    if (::wait(&childStatus) < 0) break;
    --running;
    if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) status = kExitFailure;
  }
  return status;
}

bool ParseJobs(const char *text, int *jobs) {
  char *end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < 1 || n > 256) return false;
  *jobs = static_cast<int>(n);
  return true;
}

int Usage(const std::string &message) {
  Fail(message);
  std::fputs("Try 'keelconv --help' for more information.\n", stderr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char **argv) {
  enum { kFilterOption = 1000 };
  static const option longOptions[] = {
      {"to", required_argument, nullptr, 't'},       {"output-dir", required_argument, nullptr, 'o'},
      {"jobs", required_argument, nullptr, 'j'},     {"embedded", no_argument, nullptr, 'e'},
      {"quiet", no_argument, nullptr, 'q'},          {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},        {"filter", required_argument, nullptr, kFilterOption},
      {nullptr, 0, nullptr, 0},
  };
  Options opt;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":t:o:j:eqhV", longOptions, nullptr)) != -1) {
    switch (c) {
      case 't':
        opt.target = TargetFromName(optarg);
        if (!opt.target) return Usage(std::string("unknown output format '") + optarg + "' (pict, wpg, wpg2, wmf)");
        break;
      case 'o': opt.outputDir = optarg; break;
      case 'j':
        if (!ParseJobs(optarg, &opt.jobs)) return Usage(std::string("bad job count '") + optarg + "'");
        break;
      case 'e': opt.embedded = true; break;
      case 'q': opt.quiet = true; break;
      case kFilterOption: opt.filter = optarg; break;
      case 'h': std::fputs(kUsage, stdout); return 0;
      case 'V': std::printf("keelconv %s\n", kVersion); return 0;
      case ':': return Usage(std::string("option '") + argv[optind - 1] + "' needs a value");
      default: return Usage(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  for (int i = optind; i < argc; ++i) opt.inputs.emplace_back(argv[i]);

  struct sigaction sa = {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  if (!opt.outputDir.empty()) {
    if (!opt.target) return Usage("the batch form needs --to FORMAT");
    if (opt.inputs.empty()) return Usage("no input files");
    return RunBatch(opt);
  }
  if (opt.inputs.size() != 2) return Usage("expected INPUT and OUTPUT");
  opt.output = opt.inputs[1];
  opt.inputs.pop_back();
  gShowProgress = !opt.quiet && isatty(STDERR_FILENO);
  auto target = opt.target ? opt.target : TargetFromExtension(opt.output);
  return ConvertOne(opt, opt.inputs[0], opt.output, target);
}
