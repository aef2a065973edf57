// keelconv: converts pictures between PC and Macintosh formats by loading the
// filter library that handles the pair.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <getopt.h>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <system_error>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "drawing_check.h"
#include "file_layer.h"
#include "filter_library.h"
#include "kernel.h"
#include "output_file.h"
#include "picture_format.h"
#include "standard_metafile.h"
#include "svg_render.h"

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
    "found from the file's first bytes: a Windows metafile (placeable or not),\n"
    "PICT 1 or 2 (with or without the 512-byte leading block), WPG 1.0 or 2.0, PCX\n"
    "or BMP.  Every one of them becomes PICT, WPG 1.0, WPG 2.0, SVG, PNG or\n"
    "PDF, and every one but a metafile a placeable metafile (see the table\n"
    "below).  The output is replaced only when the conversion succeeds.\n"
    "\n"
    "Options:\n"
    "  -t, --to FORMAT   output format: pict, wpg, wpg2, wmf, svg, png or pdf;\n"
    "                    without it the OUTPUT's extension decides (.pct/.pict,\n"
    "                    .wpg, .wmf, .svg, .png, .pdf); WPG 2.0 is chosen only\n"
    "                    by --to wpg2\n"
    "  -o, --output-dir DIR\n"
    "                    batch form: convert every INPUT into DIR, named after\n"
    "                    the input with the output format's extension (DIR is\n"
    "                    made when missing)\n"
    "  -j, --jobs N      batch form: up to N conversions at once (default 1)\n"
    "  -e, --embedded    convert as an embedded picture, through the filter's\n"
    "                    file-object entry point: a PICT is read from offset 0,\n"
    "                    a PICT is written without its 512-byte leading block\n"
    "                    (a PICT that lacks the leading block is read this way\n"
    "                    without being asked)\n"
    "      --filter NAME use the filter library libNAME.so whatever the formats\n"
    "      --pict-dpi N  write PICT at N units per inch (72 to 32767) instead of\n"
    "                    the metafile's own resolution; 72 gives the fixed\n"
    "                    72-dpi header that every PICT reader knows\n"
    "      --dpi N       draw a PNG at N pixels per inch of the picture's size\n"
    "                    (1 to 9600); default 96, and 72 for a PCX or BMP\n"
    "                    input, which keeps its own pixels\n"
    "  -q, --quiet       no progress bar, notes or warnings\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "\n"
    "Filters are loaded from KEELCONV_FILTERS, or from ../lib beside keelconv.\n"
    "Exit status: 0 converted, 1 a conversion failed, 2 wrong usage.\n"
    "\n"
    "What converts to what, in how many steps: a filter of its own (1), or\n"
    "the input's filter into a private metafile and an export filter from it\n"
    "(2); PNG and PDF are drawn from the SVG in one step more.\n";

struct Options {
  std::optional<TargetFormat> target;
  std::string outputDir;
  int jobs = 1;
  bool embedded = false;
  bool quiet = false;
  int32_t pictDpi = 0;  // 0: the metafile's own resolution
  int pngDpi = 0;       // 0: the input's own default
  std::string filter;
  std::vector<std::string> inputs;
  std::string output;
  // Whether a conversion first clears its output folder of what killed
  // runs left (a batch does it once for all its jobs).
  bool sweepOutputFolder = true;
  // A batch's job writes every conversion into one private folder of its own,
  // and keeps each filter loaded once a step of its has run.
  PrivateFolder *keptFolder = nullptr;
  bool keepFiltersLoaded = false;
};

volatile sig_atomic_t gInterrupted = 0;  // the signal that asks us to stop, 0 while none has
bool gShowProgress = false;
int gLastDrawn = -1;
// The part of the one bar a conversion draws that the running step fills:
// from gStepFirst for gStepShare percent.
int gStepFirst = 0;
int gStepShare = 100;
// In the process that runs a filter: whether the filter asks the progress
// callback, through which alone it can be stopped cleanly.
volatile sig_atomic_t gFilterPolls = 0;
// The processes a parent waits for, to which it hands on a stop request
// (a batch's running jobs, or the one filter process of a conversion).
constexpr int kMaxChildren = 256;  // the largest job count
volatile pid_t gChildren[kMaxChildren] = {};
mode_t gUmask = 022;
// In a batch's job process: its end of the channel to the batch, which the
// processes it starts for the steps have no use for.
int gJobChannel = -1;

// Requests to stop that keelconv always answers by cleaning up first.
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Every other signal that would end the program and can be caught: it is
// a request to stop as well, unless keelconv was started with it ignored.
const int kOtherEndingSignals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,   SIGXCPU, SIGVTALRM,
                                   SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

// In a parent (the one keelconv a user started, or a batch job): remember
// the request and hand it on to the child, which stops its filter through
// the progress callback.  A signal from the terminal reached the whole
// process group already and is not sent twice.
void OnStopInParent(int sig, siginfo_t *info, void *) {
  gInterrupted = sig;
  bool fromTerminal = (sig == SIGINT || sig == SIGQUIT || sig == SIGHUP) && info != nullptr && info->si_code == SI_KERNEL;
  if (fromTerminal) return;
  for (int i = 0; i < kMaxChildren; ++i) {
    if (gChildren[i] <= 0) continue;
    ::kill(gChildren[i], sig);
    ::kill(gChildren[i], SIGCONT);  // a stopped child could not act on it
  }
}

void Track(pid_t child) {
  for (int i = 0; i < kMaxChildren; ++i)
    if (gChildren[i] == 0) {
      gChildren[i] = child;
      return;
    }
}

void Untrack(pid_t child) {
  for (int i = 0; i < kMaxChildren; ++i)
    if (gChildren[i] == child) gChildren[i] = 0;
}

// In the process that runs the filter: the first request is answered at the
// filter's next progress call; a filter that never asks, or a second
// request, ends the process at once (its parent removes what it left).
// A parent only hands on what the process group may have had already, so
// its repeat of the request is not a second request.
void OnStopInFilter(int sig, siginfo_t *info, void *) {
  bool repeatedByParent = info != nullptr && info->si_code == SI_USER && info->si_pid == ::getppid();
  if (gInterrupted == sig && repeatedByParent) return;
  if (gInterrupted != 0 || gFilterPolls == 0) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return;
  }
  gInterrupted = sig;
}

// Whether this process runs a step (set once it is forked for one): the
// handler keelconv installed at its start then answers as OnStopInFilter,
// which spares every step process installing its own for some forty signals.
volatile sig_atomic_t gRunsStep = 0;

void OnStop(int sig, siginfo_t *info, void *context) {
  if (gRunsStep)
    OnStopInFilter(sig, info, context);
  else
    OnStopInParent(sig, info, context);
}

void HandleStopSignals() {
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_sigaction = OnStop;
  sa.sa_flags = SA_SIGINFO;  // no SA_RESTART: waitpid returns to look at the request
  for (int sig : kStopSignals) sigaction(sig, &sa, nullptr);
  // One that was ignored when keelconv started stays ignored (nohup).
  auto unlessIgnored = [&sa](int sig) {
    struct sigaction was = {};
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) return;
    sigaction(sig, &sa, nullptr);
  };
  for (int sig : kOtherEndingSignals) unlessIgnored(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) unlessIgnored(sig);
}

// After its files are cleaned up, a process asked to stop ends by the same
// signal, so that its own parent (a shell, a batch) sees what happened.
void EndIfInterrupted() {
  int sig = gInterrupted;
  if (sig == 0) return;
  std::fflush(nullptr);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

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
  const int shown = gStepFirst + std::clamp<int>(percentage, 0, 100) * gStepShare / 100;
  if (gShowProgress && shown != gLastDrawn) {
    gLastDrawn = shown;
    DrawBar(shown);
  }
  return 0;
}

// Every line keelconv prints names files; what a name holds reaches the
// terminal only as printable text.
void Fail(const std::string &message) { std::fprintf(stderr, "keelconv: %s\n", Printable(message).c_str()); }

bool IsOutputCall(const char *call) {
  return std::strcmp(call, "_lcreat") == 0 || std::strcmp(call, "_lwrite") == 0 || std::strcmp(call, "_lclose") == 0;
}

// The line for a failed result: a failure to write names the output and
// the system's reason; everything else names the input.
std::string FailureLine(int16_t result, const std::string &filter, const std::string &input,
                        const std::string &output) {
  const char *call = "";
  int err = KernelLastFileError(&call);
  bool outputSide = result == kDiskFull || result == kWriteError ||
                    ((result == kFileNotFound || result == kIoError) && err != 0 && IsOutputCall(call));
  std::string code = " (" + std::to_string(result) + ")";
  if (outputSide && err != 0) return output + ": " + Cause(err) + code;
  if (outputSide) return output + ": " + ResultMeaning(result, filter) + code;
  return input + ": " + ResultMeaning(result, filter) + code;
}

// Where a step stands in its conversion, for the one bar and the messages.
struct StepPlace {
  size_t index = 0;
  size_t count = 1;
  bool last() const { return index + 1 == count; }
};

// What a failure line adds when the conversion has several steps: which
// one failed.
std::string StepSuffix(const ConversionStep &step, StepPlace place) {
  if (place.count == 1) return "";
  std::string what = step.filter.empty() ? "rendering the SVG into " + std::string(TargetName(step.produces))
                                         : step.filter + ", into " + std::string(TargetName(step.produces));
  return "; in step " + std::to_string(place.index + 1) + " of " + std::to_string(place.count) + " (" + what + ")";
}

void EnterStep(StepPlace place) {
  gRunsStep = 1;
  gLastDrawn = -1;
  gStepFirst = static_cast<int>(place.index * 100 / place.count);
  gStepShare = static_cast<int>((place.index + 1) * 100 / place.count) - gStepFirst;
}

// After a step in its process: the bar is cleared once the last step is
// done, and left for the error line below it when a step fails.
void LeaveStep(bool ok, StepPlace place) {
  if (gShowProgress && gLastDrawn >= 0 && (!ok || place.last())) std::fputs(ok ? "\r\033[K" : "\n", stderr);
}

// In the child: runs one filter step on the temporary names and gives the
// exit status; prints its own line on failure.  `input` and `output` are
// the user's names, which the messages use.
int RunFilter(const Options &opt, const ConversionStep &step, StepPlace place, bool embedded,
              const std::string &input, const std::string &stepInput, const std::string &output,
              const std::string &stepOutput) {
  EnterStep(place);
  FilterLibrary library;
  std::string why;
  if (!library.Load(DefaultFilterDirectory(), step.filter, &why)) {
    Fail(input + ": " + why + StepSuffix(step, place));
    return kExitFailure;
  }
  gFilterPolls = embedded ? 0 : 1;
  KernelTakeNotes();
  // The PICT resolution travels in the second option word, which only
  // metapict reads.
  const int32_t second = step.produces == TargetFormat::Pict ? opt.pictDpi : 0;
  int16_t result = embedded ? library.ConvertEmbedded(stepInput, stepOutput, 0, second)
                            : library.Convert(stepInput, stepOutput, Progress, 0, second);
  gFilterPolls = 0;
  LeaveStep(result == 0, place);
  if (result != 0) {
    Fail(FailureLine(result, step.filter, input, output) + StepSuffix(step, place));
    return kExitFailure;
  }
  // What the filter had to leave out of a picture it converted.
  if (!opt.quiet) {
    std::string notes = KernelTakeNotes();
    for (size_t at = 0, end; (end = notes.find('\n', at)) != std::string::npos; at = end + 1)
      Fail("warning: " + input + ": " + notes.substr(at, end - at));
  }
  // The last filter step's file is what the user gets (or is drawn from).
  const bool lastFilter = place.last() || (place.index + 2 == place.count && step.produces == TargetFormat::Svg);
  if (lastFilter && !opt.quiet && OutputDraws(stepOutput, step.produces) == false)
    Fail("warning: " + input + ": nothing in it could be drawn; " + output + " is an empty picture");
  return 0;
}

// In the child: draws the SVG the step before wrote into PNG or PDF.
int RunRendering(const ConversionStep &step, StepPlace place, double dpi, const std::string &svg,
                 const std::string &output, const std::string &stepOutput) {
  EnterStep(place);
  gFilterPolls = 0;  // nothing to poll: a stop request ends the process at once
  if (gShowProgress) DrawBar(gLastDrawn = gStepFirst);
  const RenderRequest request{svg, stepOutput,
                              step.produces == TargetFormat::Pdf ? RenderedFormat::Pdf : RenderedFormat::Png, dpi};
  std::string why;
  int err = 0;
  const bool ok = RenderSvg(request, &why, &err);
  LeaveStep(ok, place);
  if (!ok) {
    Fail(output + ": " + (err != 0 ? Cause(err) : why) + StepSuffix(step, place));
    return kExitFailure;
  }
  return 0;
}

// The name of the file one step writes and the next reads, beside the
// private output and never its own name.
std::string StepFileName(const std::string &privateOutput, size_t index, TargetFormat format) {
  std::string name = "step" + std::to_string(index + 1) + std::string(ExtensionFor(format));
  return name == BaseOf(privateOutput) ? "_" + name : name;
}

// Runs `run` in a process of its own and waits for it; the exit status, with
// the line for a step that a signal ended.
template <typename Run>
int RunInChild(const ConversionStep &step, StepPlace place, const std::string &input, const std::string &output,
               TemporaryFile *guards, size_t guardCount, Run run) {
  std::fflush(nullptr);
  const pid_t self = ::getpid();
  pid_t child = fork();
  if (child < 0) {
    Fail(std::string("cannot start a conversion: ") + std::strerror(errno));
    return kExitFailure;
  }
  if (child == 0) {
    // The step dies with us: killed, we cannot stop it, and it would go
    // on writing a picture no one renames.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != self) _exit(kExitFailure);
    if (gJobChannel >= 0) ::close(gJobChannel);
    for (size_t i = 0; i < guardCount; ++i) guards[i].Release();
    // exit, not _exit: the leak check of a sanitizer build covers the filter.
    std::exit(run());
  }
  Track(child);
  // A request that came before the child was tracked was handed on to no
  // one: hand it on now.
  if (gInterrupted != 0) ::kill(child, gInterrupted), ::kill(child, SIGCONT);
  int childStatus = 0;
  while (::waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
  }
  Untrack(child);
  // Asked to stop, we never go on or rename, even when the step finished first.
  if (gInterrupted != 0 && WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0) {
    if (gShowProgress) std::fputs("\r\033[K", stderr);
    Fail(input + ": conversion cancelled; " + output + " is left as it was");
    return kExitFailure;
  }
  if (WIFSIGNALED(childStatus)) {
    int sig = WTERMSIG(childStatus);
    if (gShowProgress) std::fputs("\r\033[K", stderr);  // the bar the step's process left
    const std::string who = step.filter.empty() ? "the rendering" : "the filter " + step.filter;
    if (gInterrupted == 0 || sig != gInterrupted)
      Fail(input + ": " + who + " was ended by signal " + std::to_string(sig) + " (" + strsignal(sig) + "); " +
           output + " is left as it was" + StepSuffix(step, place));
    else
      Fail(input + ": conversion cancelled; " + output + " is left as it was");
    return kExitFailure;
  }
  return WIFEXITED(childStatus) ? WEXITSTATUS(childStatus) : kExitFailure;
}

// Converts one file; prints its own error line and returns the exit status.
// `detected` is the input's format when the caller has already found it.
// Each step runs in a process of its own and writes a file in a private
// folder beside the output; the last one's replaces the output only when
// every step succeeded: whatever else happens (a result code, Ctrl-C, a
// crash of a filter, a full disk), a file that was there before stays as
// it was, and the folder goes with everything in it.
int ConvertOne(const Options &opt, const std::string &input, const std::string &output,
               std::optional<TargetFormat> target, std::optional<DetectedFormat> detected = std::nullopt) {
  std::string why;
  std::vector<ConversionStep> route;
  bool headerless = false;
  bool standardMetafile = false;
  bool ownPixels = false;  // a raster input, whose PNG keeps its pixels at 72 dpi
  if (opt.filter.empty()) {
    if (!detected) detected = DetectFormat(input, &why);
    if (!detected) {
      Fail(input + ": " + why);
      return kExitFailure;
    }
    if (!target) {
      Fail(output + ": cannot tell the output format from the name; use --to pict|wpg|wpg2|wmf|svg|png|pdf");
      return kExitUsage;
    }
    route = RouteFor(detected->format, *target);
    if (route.empty()) {
      Fail(input + ": no filter converts a " + std::string(FormatName(detected->format)) + " into that format");
      return kExitFailure;
    }
    headerless = detected->headerless;
    standardMetafile = detected->standardMetafile;
    ownPixels = detected->format == PictureFormat::Pcx || detected->format == PictureFormat::Bmp;
  } else if (!IsRegularInput(input, &why)) {
    Fail(input + ": " + why);
    return kExitFailure;
  } else {
    route.push_back({opt.filter, target.value_or(TargetFormat::Wmf)});
  }
  if (SameFile(input, output)) {
    Fail(output + ": output and input are the same file");
    return kExitFailure;
  }
  std::string finalPath;
  OutputAttributes attributes;
  if (!PlanOutput(output, gUmask, &finalPath, &attributes, &why)) {
    Fail(why);
    return kExitFailure;
  }

  int err = 0;
  if (opt.sweepOutputFolder) RemoveStalePrivateFolders(FolderOf(finalPath));
  const bool keptFolder = opt.keptFolder != nullptr && opt.keptFolder->Serves(FolderOf(finalPath));
  std::optional<PrivateOutput> privateOutput;
  if (!keptFolder) {
    privateOutput = MakePrivateOutput(FolderOf(finalPath), BaseOf(finalPath), &err);
  } else if (auto path = opt.keptFolder->FileFor(FolderOf(finalPath), BaseOf(finalPath), &err)) {
    privateOutput = PrivateOutput{*path};
  }
  if (!privateOutput) {
    // A full disk reads as the filter's own failure to write would.
    if (err == ENOSPC || err == EDQUOT)
      Fail(output + ": " + Cause(err) + " (" + std::to_string(kDiskFull) + ")");
    else
      Fail(output + ": cannot be created in " + FolderOf(finalPath) + ": " + Cause(err));
    return kExitFailure;
  }
  const std::string *temporaryName = &privateOutput->path;
  // guards[0] holds the private folder and goes last, once the files in it
  // are gone; then the placeable copy and the files between the steps.
  // The placeable copy lives in the private folder too, so that a killed
  // conversion leaves nothing anywhere that the next run cannot find.
  constexpr size_t kMostSteps = 3;
  TemporaryFile guards[2 + kMostSteps];
  guards[0] = TemporaryFile(privateOutput->path, !keptFolder, privateOutput->lock);

  std::string stepInput = input;
  if (standardMetafile) {
    auto name = MakeCompanion(*temporaryName, &err);
    if (!name) {
      Fail(input + ": cannot make its placeable copy in " + FolderOf(finalPath) + ": " + Cause(err));
      return kExitFailure;
    }
    guards[1] = TemporaryFile(*name, false);
    PlaceableBounds bounds;
    if (!WritePlaceableCopy(input, *name, &bounds, &why)) {
      Fail(input + ": " + why);
      return kExitFailure;
    }
    stepInput = *name;
    if (!opt.quiet) {
      char box[160];
      std::snprintf(box, sizeof box, "(%d,%d)-(%d,%d) %s and %u units per inch", bounds.left, bounds.top,
                    bounds.right, bounds.bottom,
                    bounds.source == PlaceableBounds::Source::Window    ? "of its window"
                    : bounds.source == PlaceableBounds::Source::Drawing ? "its drawing reaches"
                                                                        : "(it draws nothing)",
                    bounds.unitsPerInch);
      Fail(input + ": no placeable header; assumed one with the box " + box);
    }
  }

  const double dpi = opt.pngDpi != 0 ? opt.pngDpi : ownPixels ? 72.0 : 96.0;
  for (size_t i = 0; i < route.size() && i < kMostSteps; ++i) {
    const ConversionStep &step = route[i];
    const StepPlace place{i, route.size()};
    std::string stepOutput = *temporaryName;
    if (!place.last()) {
      auto name = MakeCompanion(*temporaryName, StepFileName(*temporaryName, i, step.produces), &err);
      if (!name) {
        Fail(output + ": cannot make a temporary file in " + FolderOf(finalPath) + ": " + Cause(err));
        return kExitFailure;
      }
      guards[2 + i] = TemporaryFile(*name, false);
      stepOutput = *name;
    }
    // A PICT without its leading block is read from offset 0; --embedded
    // asks every step for its embedded form.
    const bool embedded = opt.embedded || (i == 0 && headerless);
    int status = RunInChild(step, place, input, output, guards, std::size(guards), [&] {
      return step.filter.empty() ? RunRendering(step, place, dpi, stepInput, output, stepOutput)
                                 : RunFilter(opt, step, place, embedded, input, stepInput, output, stepOutput);
    });
    if (status != 0) return status;
    // Loaded only once a step process has run it, so that a library that
    // crashes as it loads takes only that process down.
    if (opt.keepFiltersLoaded && !step.filter.empty()) KeepFilterLoaded(DefaultFilterDirectory(), step.filter);
    stepInput = stepOutput;
  }

  // The filter recreates the file under the name it was given; what is
  // renamed must still be the regular file it wrote.
  struct stat st;
  if (::lstat(temporaryName->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Fail(output + ": the converted file vanished before it could take the name");
    return kExitFailure;
  }
  // What stands at the output's name may have changed while the filter
  // ran: a pipe, a link or a folder put there now is not replaced either.
  if (!StillReplaceable(output, finalPath, &why)) {
    Fail(why);
    return kExitFailure;
  }
  // A user converting over their own file already owns the new one; root
  // converting over someone else's gives it back to them.
  if (attributes.replaces) (void)!::chown(temporaryName->c_str(), attributes.owner, attributes.group);
  ::chmod(temporaryName->c_str(), attributes.mode);
  if (::rename(temporaryName->c_str(), finalPath.c_str()) != 0) {
    Fail(output + ": cannot be replaced: " + Cause(errno));
    return kExitFailure;
  }
  return 0;  // the temporary's folder, now empty, goes with guards[0]
}

std::string BatchOutputName(const Options &opt, const std::string &input) {
  std::string base = input.substr(input.find_last_of('/') + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return opt.outputDir + "/" + base + std::string(ExtensionFor(*opt.target));
}

// The batch's output folder, made with its parents when missing.
bool MakeFolder(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    Fail(path + ": exists and is not a folder");
    return false;
  }
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    std::string prefix = path.substr(0, at);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      Fail(path + ": the folder cannot be made: " + (errno == ENOENT ? std::string("no such folder") : Cause(errno)));
      return false;
    }
  }
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Fail(path + ": exists and is not a folder");
    return false;
  }
  return true;
}

// One input of a batch: where it goes, and what was found of it before
// anything was converted.
struct BatchJob {
  std::string input, output;
  std::optional<DetectedFormat> format;
  off_t size = 0;
};

// A batch's job process: it converts the inputs the batch hands it over
// its channel, one at a time, each through ConvertOne (whose steps each
// still run in a process of their own), and answers each with its exit
// status.  One process serves many inputs, so that the batch forks once per
// job and not once per file.
struct JobProcess {
  pid_t pid = -1;
  int channel = -1;  // the batch's end
  // The inputs it holds: the one it converts, then the one it takes next,
  // sent ahead so that a job never waits for the batch between two (at
  // most two: each answer is followed by one more).
  std::deque<uint32_t> held;
};

// What a job answers for an input it was handed after the request to stop
// had reached it: never started.
constexpr uint8_t kNotStarted = 0xFF;

bool ReadWhole(int fd, void *data, size_t size) {
  auto *p = static_cast<char *>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool SendWhole(int fd, const void *data, size_t size) {
  // MSG_NOSIGNAL: a gone peer is an answer, not the SIGPIPE that asks
  // keelconv to stop.
  return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

[[noreturn]] void ServeJobs(int channel, const Options &batchOptions, const std::vector<BatchJob> &work) {
  gJobChannel = channel;
  PrivateFolder folder;
  Options opt = batchOptions;
  opt.keptFolder = &folder;
  opt.keepFiltersLoaded = true;
  auto end = [&folder](int status) {
    folder.Remove();
    EndIfInterrupted();
    _exit(status);
  };
  for (;;) {
    uint32_t index = 0;
    // The batch closes the channel when it has nothing more to hand out.
    // Asked to stop, an idle job still waits for the batch's word: an input
    // may be on its way, which the batch must learn was never started.
    if (!ReadWhole(channel, &index, sizeof index) || index >= work.size()) end(0);
    if (gInterrupted != 0) {
      (void)SendWhole(channel, &kNotStarted, 1);
      end(kExitFailure);
    }
    const BatchJob &job = work[index];
    const int result = ConvertOne(opt, job.input, job.output, opt.target, job.format);
    // A conversion that was done when the request came counts as done.
    if (result != 0 && gInterrupted != 0) end(result);
    std::fflush(nullptr);
    const uint8_t answer = static_cast<uint8_t>(result);
    if (!SendWhole(channel, &answer, sizeof answer)) end(kExitFailure);
  }
}

// What a batch finds of one input before it converts anything: the file,
// its format (or why it has none) and what stands at its output's name.
struct InputLook {
  bool found = false;
  struct stat file = {};
  std::optional<DetectedFormat> format;
  std::string why;
  std::string output;
  bool outputFound = false;
  struct stat outputFile = {};
};

// Looks at every input, with up to `threads` threads: opening and reading
// the first bytes of thousands of files is what a batch does before any of
// its jobs can start.  The threads have ended when it returns, before
// anything is forked.
std::vector<InputLook> LookAtInputs(const Options &opt, size_t threads) {
  std::vector<InputLook> looks(opt.inputs.size());
  std::atomic<size_t> next{0};
  auto lookAtSome = [&] {
    for (size_t i; (i = next++) < looks.size();) {
      InputLook &look = looks[i];
      const std::string &input = opt.inputs[i];
      look.found = ::stat(input.c_str(), &look.file) == 0;
      if (opt.filter.empty()) look.format = DetectFormat(input, &look.why);
      look.output = BatchOutputName(opt, input);
      look.outputFound = ::stat(look.output.c_str(), &look.outputFile) == 0;
    }
  };
  constexpr size_t kInputsPerThread = 64;  // fewer are not worth a thread
  threads = std::min(threads, looks.size() / kInputsPerThread + 1);
  std::vector<std::thread> helpers;
  try {
    while (helpers.size() + 1 < threads) helpers.emplace_back(lookAtSome);
  } catch (const std::system_error &) {
    // Fewer threads, or this one alone, look at the rest.
  }
  lookAtSome();
  for (std::thread &helper : helpers) helper.join();
  return looks;
}

int RunBatch(const Options &opt) {
  const auto started = std::chrono::steady_clock::now();
  if (!MakeFolder(opt.outputDir)) return kExitFailure;
  RemoveStalePrivateFolders(opt.outputDir);
  Options jobOptions = opt;
  jobOptions.sweepOutputFolder = false;
  // Two inputs with one base name would write one output twice: the second
  // is refused rather than allowed to replace the first.
  std::map<std::string, std::string> claimed;
  std::vector<BatchJob> work;
  int status = 0;
  size_t converted = 0, failed = 0, cancelled = 0;
  // Every input, converted or not, is safe from the batch's outputs: an
  // output is compared with them as files (a link or another name of the
  // same file counts), before anything is converted.
  const std::vector<InputLook> looks = LookAtInputs(opt, static_cast<size_t>(opt.jobs));
  std::map<std::pair<dev_t, ino_t>, std::string> inputFiles;
  for (size_t i = 0; i < looks.size(); ++i)
    if (looks[i].found) inputFiles.emplace(std::make_pair(looks[i].file.st_dev, looks[i].file.st_ino), opt.inputs[i]);
  for (size_t i = 0; i < looks.size(); ++i) {
    const std::string &input = opt.inputs[i];
    const InputLook &look = looks[i];
    // An input that cannot be converted must not take an output name from
    // one that can, so formats are found before names are handed out.
    if (opt.filter.empty() && !look.format) {
      Fail(input + ": " + look.why);
      status = kExitFailure;
      ++failed;
      continue;
    }
    const std::string &output = look.output;
    auto same = look.outputFound ? inputFiles.find(std::make_pair(look.outputFile.st_dev, look.outputFile.st_ino))
                                 : inputFiles.end();
    if (same != inputFiles.end()) {
      Fail(input + ": not converted: its output " + output + " is the input " + same->second +
           " of this batch; it is left alone");
      status = kExitFailure;
      ++failed;
      continue;
    }
    auto [it, fresh] = claimed.emplace(output, input);
    if (!fresh) {
      // Said before anything is converted, so it must hold whether the
      // earlier input then converts or fails.
      Fail(input + ": not converted: " + output + " is also the output name of " + it->second +
           ", which comes first in the batch");
      status = kExitFailure;
      ++failed;
      continue;
    }
    work.push_back(BatchJob{input, output, look.format, look.found ? look.file.st_size : 0});
  }

  // The order inputs are handed out in.  Several jobs at once take the
  // largest inputs first, so that no long conversion starts when the rest
  // are nearly done; one job keeps the order of the command line, and with
  // it the order of the messages.
  std::vector<uint32_t> order(work.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  if (opt.jobs > 1)
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return work[a].size > work[b].size; });

  std::vector<JobProcess> jobs;
  size_t next = 0;                // in `order`
  std::vector<uint32_t> returned;  // handed out to a job that had been asked to stop
  auto startJob = [&]() -> bool {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      Fail(std::string("cannot start a conversion: ") + std::strerror(errno));
      status = kExitFailure;
      return false;
    }
    std::fflush(nullptr);
    const pid_t batch = ::getpid();
    pid_t child = fork();
    if (child < 0) {
      Fail(std::string("cannot start a conversion: ") + std::strerror(errno));
      status = kExitFailure;
      ::close(ends[0]);
      ::close(ends[1]);
      return false;
    }
    if (child == 0) {
      // A batch killed outright still has its jobs clean up after themselves.
      if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != batch) _exit(kExitFailure);
      for (auto &c : gChildren) c = 0;
      // The other jobs' channels are the batch's: a job that held them would
      // keep them from ending.
      for (const JobProcess &other : jobs)
        if (other.channel >= 0) ::close(other.channel);
      ::close(ends[0]);
      ServeJobs(ends[1], jobOptions, work);
    }
    ::close(ends[1]);
    jobs.push_back(JobProcess{child, ends[0], {}});
    Track(child);
    // A request that came before the job was tracked was handed on to no
    // one: hand it on now.
    if (gInterrupted != 0) ::kill(child, gInterrupted), ::kill(child, SIGCONT);
    return true;
  };
  // Gives the job the next input; a job left with none (there is no more
  // work, or a stop was asked for) has its channel closed, so that it ends.
  auto handOut = [&](JobProcess &job) {
    if (gInterrupted == 0 && (!returned.empty() || next < order.size())) {
      const uint32_t index = returned.empty() ? order[next] : returned.back();
      if (SendWhole(job.channel, &index, sizeof index)) {
        job.held.push_back(index);
        if (returned.empty())
          ++next;
        else
          returned.pop_back();
        return;
      }
    }
    if (job.held.empty()) {
      ::close(job.channel);
      job.channel = -1;
    }
  };
  // A job that ended: the input it converted failed, or was cancelled when
  // the request ended it (it named its input itself); the one it held next
  // was never started.
  auto ended = [&](JobProcess &job) {
    int jobStatus = 0;
    while (::waitpid(job.pid, &jobStatus, 0) < 0 && errno == EINTR) {
    }
    Untrack(job.pid);
    job.pid = -1;
    if (job.channel >= 0) ::close(job.channel);
    job.channel = -1;
    if (job.held.empty()) return;
    const BatchJob &lost = work[job.held.front()];
    returned.insert(returned.end(), job.held.rbegin(), job.held.rend() - 1);
    job.held.clear();
    status = kExitFailure;
    if (gInterrupted != 0 && WIFSIGNALED(jobStatus) && WTERMSIG(jobStatus) == gInterrupted) {
      ++cancelled;
      return;
    }
    // Killed from outside: no one else can say which input it took with it.
    ++failed;
    const std::string how = WIFSIGNALED(jobStatus) ? "was ended by signal " + std::to_string(WTERMSIG(jobStatus)) +
                                                         " (" + strsignal(WTERMSIG(jobStatus)) + ")"
                                                   : "ended before it was done";
    Fail(lost.input + ": the process of its conversion " + how + "; " + lost.output + " is left as it was");
  };

  // Every job gets its first input before any gets a second, so that the
  // first inputs are the ones that start.
  const size_t wanted = std::min(static_cast<size_t>(opt.jobs), work.size());
  while (jobs.size() < wanted && gInterrupted == 0 && startJob()) handOut(jobs.back());
  for (JobProcess &job : jobs)
    if (!job.held.empty()) handOut(job);

  std::vector<pollfd> waiting;
  for (;;) {
    waiting.clear();
    for (const JobProcess &job : jobs)
      if (!job.held.empty()) waiting.push_back(pollfd{job.channel, POLLIN, 0});
    if (waiting.empty()) break;
    if (::poll(waiting.data(), waiting.size(), -1) < 0) {
      if (errno != EINTR) break;
      // Asked to stop: the request is handed on (a terminal's reached them).
      continue;
    }
    for (const pollfd &p : waiting) {
      if (p.revents == 0) continue;
      auto job = std::find_if(jobs.begin(), jobs.end(), [&](const JobProcess &j) { return j.channel == p.fd; });
      if (job == jobs.end()) continue;
      uint8_t answer = 0;
      const bool answered = (p.revents & POLLIN) && ReadWhole(job->channel, &answer, 1);
      if (!answered || answer == kNotStarted) {
        // The job ends; what it was handed after the request is given back.
        if (answered) {
          returned.insert(returned.end(), job->held.rbegin(), job->held.rend());
          job->held.clear();
        }
        ended(*job);
        // Another takes its place while there is work for it.
        if (gInterrupted == 0 && (!returned.empty() || next < order.size()) && startJob()) {
          handOut(jobs.back());
          handOut(jobs.back());
        }
        continue;
      }
      job->held.pop_front();
      if (answer == 0) {
        ++converted;
      } else {
        status = kExitFailure;
        ++failed;
      }
      handOut(*job);
    }
    std::erase_if(jobs, [](const JobProcess &j) { return j.pid < 0; });
  }
  for (JobProcess &job : jobs) ended(job);

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (gInterrupted != 0) {
    // Said even with -q: the user must learn what was not converted.
    std::fprintf(stderr, "keelconv: %zu converted, %zu failed, %zu cancelled, %zu never started, %.2f s\n",
                 converted, failed, cancelled, work.size() - next + returned.size(), seconds);
  } else if (!opt.quiet) {
    std::fprintf(stderr, "keelconv: %zu converted, %zu failed, %.2f s\n", converted, failed, seconds);
  }
  return status;
}

// A whole decimal number from `lowest` to `highest`, and nothing else.
template <typename T>
bool ParseNumber(const char *text, long lowest, long highest, T *value) {
  char *end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < lowest || n > highest) return false;
  *value = static_cast<T>(n);
  return true;
}

// The table of --help: a row per input format, a column per output format,
// each cell the number of steps the conversion takes.
void PrintMatrix() {
  constexpr const char *kTargets[] = {"pict", "wpg", "wpg2", "wmf", "svg", "png", "pdf"};
  constexpr PictureFormat kSources[] = {PictureFormat::Metafile, PictureFormat::Pict, PictureFormat::Wpg1,
                                        PictureFormat::Wpg2,     PictureFormat::Pcx,  PictureFormat::Bmp};
  std::printf("\n  %-18s", "");
  for (const char *to : kTargets) std::printf("%6s", to);
  std::printf("\n");
  for (PictureFormat from : kSources) {
    std::printf("  %-18s", std::string(FormatName(from)).c_str());
    for (const char *to : kTargets) {
      const size_t steps = RouteFor(from, *TargetFromName(to)).size();
      std::printf("%6s", steps == 0 ? "-" : std::to_string(steps).c_str());
    }
    std::printf("\n");
  }
}

// The argument that holds the unknown short option `letter`: getopt's own
// position is no guide once it has moved operands aside or stopped inside
// a cluster such as "-x.pct".
std::string ArgumentWith(int argc, char **argv, int letter) {
  const std::string withValue = "toj";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') continue;
    for (size_t k = 1; k < arg.size(); ++k) {
      if (arg[k] == letter) return arg;
      if (withValue.find(arg[k]) == std::string::npos) continue;
      if (k + 1 == arg.size()) ++i;  // the value is the next argument
      break;
    }
  }
  return std::string("-") + static_cast<char>(letter);
}

int Usage(const std::string &message) {
  Fail(message);
  std::fputs("Try 'keelconv --help' for more information.\n", stderr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char **argv) {
  enum { kFilterOption = 1000, kPictDpiOption, kPngDpiOption };
  static const option longOptions[] = {
      {"to", required_argument, nullptr, 't'},       {"output-dir", required_argument, nullptr, 'o'},
      {"jobs", required_argument, nullptr, 'j'},     {"embedded", no_argument, nullptr, 'e'},
      {"quiet", no_argument, nullptr, 'q'},          {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},        {"filter", required_argument, nullptr, kFilterOption},
      {"pict-dpi", required_argument, nullptr, kPictDpiOption},
      {"dpi", required_argument, nullptr, kPngDpiOption},
      {nullptr, 0, nullptr, 0},
  };
  Options opt;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":t:o:j:eqhV", longOptions, nullptr)) != -1) {
    switch (c) {
      case 't':
        opt.target = TargetFromName(optarg);
        if (!opt.target)
          return Usage(std::string("unknown output format '") + optarg + "' (pict, wpg, wpg2, wmf, svg, png, pdf)");
        break;
      case 'o':
        opt.outputDir = optarg;
        // "out/" names the folder "out": its files are "out/NAME", not "out//NAME".
        while (opt.outputDir.size() > 1 && opt.outputDir.back() == '/') opt.outputDir.pop_back();
        break;
      case 'j':
        if (!ParseNumber(optarg, 1, kMaxChildren, &opt.jobs)) return Usage(std::string("bad job count '") + optarg + "'");
        break;
      case 'e': opt.embedded = true; break;
      case 'q': opt.quiet = true; break;
      case kFilterOption: opt.filter = optarg; break;
      case kPictDpiOption:
        if (!ParseNumber(optarg, 72, 32767, &opt.pictDpi))
          return Usage(std::string("bad PICT resolution '") + optarg + "' (72 to 32767)");
        break;
      case kPngDpiOption:
        if (!ParseNumber(optarg, 1, 9600, &opt.pngDpi))
          return Usage(std::string("bad PNG resolution '") + optarg + "' (1 to 9600)");
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        PrintMatrix();
        return 0;
      case 'V': std::printf("keelconv %s\n", kVersion); return 0;
      case ':': return Usage(std::string("option '") + argv[optind - 1] + "' needs a value");
      default: {
        if (optopt == 0) return Usage(std::string("unknown option '") + argv[optind - 1] + "'");
        std::string letter = std::string("-") + static_cast<char>(optopt);
        std::string arg = ArgumentWith(argc, argv, optopt);
        if (arg == letter) return Usage("unknown option '" + letter + "'");
        return Usage("unknown option '" + letter + "' in '" + arg + "' (a file named '" + arg +
                     "' is given as ./" + arg + " or after --)");
      }
    }
  }
  for (int i = optind; i < argc; ++i) opt.inputs.emplace_back(argv[i]);

  HandleStopSignals();
  // A file-size limit makes a write fail, as a full disk does, rather than
  // end the program with a partial file.
  ::signal(SIGXFSZ, SIG_IGN);
  gUmask = ::umask(0);
  ::umask(gUmask);

  if (!opt.outputDir.empty()) {
    if (!opt.target) return Usage("the batch form needs --to FORMAT");
    if (opt.inputs.empty()) return Usage("no input files");
    int status = RunBatch(opt);
    EndIfInterrupted();
    return status;
  }
  if (opt.inputs.empty()) return Usage("expected INPUT and OUTPUT");
  if (opt.inputs.size() == 1) return Usage("missing OUTPUT after '" + opt.inputs[0] + "'");
  if (opt.inputs.size() > 2)
    return Usage("unexpected argument '" + opt.inputs[2] +
                 "': one conversion takes INPUT and OUTPUT; several inputs need -o DIR");
  opt.output = opt.inputs[1];
  opt.inputs.pop_back();
  gShowProgress = !opt.quiet && isatty(STDERR_FILENO);
  auto target = opt.target ? opt.target : TargetFromExtension(opt.output);
  int status = ConvertOne(opt, opt.inputs[0], opt.output, target);
  EndIfInterrupted();
  return status;
}
