#include "peer_pictures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

bool ProgramsOnPath(const std::vector<std::string> &programs) {
  const char *path = std::getenv("PATH");
  for (const auto &program : programs) {
    bool found = false;
    std::stringstream dirs(path ? path : "");
    for (std::string dir; !found && std::getline(dirs, dir, ':');)
      found = ::access(((dir.empty() ? "." : dir) + "/" + program).c_str(), X_OK) == 0;
    if (!found) return false;
  }
  return true;
}

CommandResult RenderWithLibreOffice(const std::string &dir, const std::vector<std::string> &files) {
  std::vector<std::string> argv = {"soffice", "-env:UserInstallation=file://" + dir + "/lo", "--headless",
                                   "--convert-to", "png", "--outdir", dir + "/png"};
  argv.insert(argv.end(), files.begin(), files.end());
  return RunCommand(argv);
}

std::vector<std::string> UndrawnByLibreOffice(const std::string &dir, const std::vector<std::string> &files) {
  const CommandResult r = RenderWithLibreOffice(dir, files);
  std::vector<std::string> undrawn;
  for (const auto &file : files) {
    const std::string name = file.substr(file.find_last_of('/') + 1);
    if (!FileExists(dir + "/png/" + name.substr(0, name.find_last_of('.')) + ".png")) undrawn.push_back(file);
  }
  if (r.status != 0) undrawn.push_back("soffice: " + r.out + r.err);
  return undrawn;
}

CommandResult DrawWithWpg2svg(const std::string &wpg, const std::string &out) {
  CommandResult r = RunCommand({"wpg2svg", wpg});
  if (r.status != 0) return r;
  WriteText(out + ".svg", r.out);
  CommandResult drawn = RunCommand({"convert", out + ".svg", out + ".png"});
  if (drawn.status != 0) return drawn;
  return r;
}

Wmf2svgDrawing DrawWithWmf2svg(const std::string &wmf, const std::string &out) {
  Wmf2svgDrawing d;
  d.run = RunCommand({"wmf2svg", "-o", out + ".svg", wmf});
  if (d.run.status != 0) return d;
  d.svg = ReadText(out + ".svg");
  for (size_t at = d.svg.find("<image"); at != std::string::npos; at = d.svg.find("<image", at + 1)) {
    const size_t end = d.svg.find("/>", at);
    d.elements.push_back(d.svg.substr(at, end == std::string::npos ? std::string::npos : end - at));
    const std::string &e = d.elements.back();
    const std::string key = "xlink:href=\"";
    const size_t href = e.find(key);
    if (href == std::string::npos) continue;
    const size_t from = href + key.size();
    d.images.push_back(e.substr(from, e.find('"', from) - from));
  }
  return d;
}

Bytes MagickPixels(const std::string &file) {
  CommandResult r = RunCommand({"convert", file, "-depth", "8", "rgb:-"});
  if (r.status != 0) return {};
  return Bytes(r.out.begin(), r.out.end());
}

double DifferentPixels(const std::string &a, const std::string &b, int fuzzPercent) {
  // compare exits 1 when the pictures differ, 2 when it cannot compare.
  CommandResult r =
      RunCommand({"compare", "-metric", "AE", "-fuzz", std::to_string(fuzzPercent) + "%", a, b, "null:"});
  const char *text = r.err.c_str();
  char *end = nullptr;
  const double pixels = std::strtod(text, &end);
  if (r.status > 1 || end == text) return std::nan("");
  return pixels;
}

CommandResult NormaliseRendering(const std::string &png, const std::string &out) {
  return RunCommand({"convert", png, "-trim", "+repage", "-resize", "48x24!", "-flatten", out});
}

double NormalisedDifference(const std::string &a, const std::string &b) {
  return DifferentPixels(a, b, 30) / (48.0 * 24.0);
}

double RenderingsDiffer(const std::string &a, const std::string &b) {
  auto blurred = [](const std::string &png) {
    std::string soft = png + ".soft.png";
    RunCommand({"convert", png, "-blur", "0x2", soft});
    return soft;
  };
  return DifferentPixels(blurred(a), blurred(b), 25);
}

double InkPixels(const std::string &png) {
  const std::string white = png + ".white.png";
  RunCommand({"convert", png, "-fill", "white", "-colorize", "100%", white});
  return DifferentPixels(png, white, 10);
}

double InkAmount(const std::string &png) {
  CommandResult r = RunCommand({"convert", png, "-background", "white", "-flatten", "-colorspace", "gray", "-format",
                                "%[fx:(1-mean)*w*h]", "info:"});
  double ink = 0;
  if (r.status != 0 || std::sscanf(r.out.c_str(), "%lf", &ink) != 1) return std::nan("");
  return ink;
}

PixelSize TrimmedSize(const std::string &png) {
  CommandResult r =
      RunCommand({"convert", png, "-background", "white", "-flatten", "-trim", "+repage", "-format", "%w %h", "info:"});
  PixelSize size;
  if (r.status != 0 || std::sscanf(r.out.c_str(), "%d %d", &size.width, &size.height) != 2) return PixelSize{};
  return size;
}

std::string CutToSizeOf(const std::string &page, const std::string &sized) {
  CommandResult size = RunCommand({"identify", "-format", "%wx%h", sized});
  const std::string cut = page + ".cut.png";
  RunCommand({"convert", page, "-gravity", "center", "-crop", size.out + "+0+0", "+repage", cut});
  return cut;
}

InkLayout InkLayoutOf(const std::string &png) {
  InkLayout layout;
  const std::vector<std::string> trimmed = {"convert", png, "-background", "white", "-flatten", "-trim", "+repage"};
  const PixelSize size = TrimmedSize(png);
  const int width = size.width, height = size.height;
  if (height <= 1) return layout;
  std::vector<std::string> grid = trimmed;
  grid.insert(grid.end(), {"-colorspace", "gray", "-resize", "16x4!", "-threshold", "97%", "-compress", "none", "pbm:-"});
  CommandResult r = RunCommand(grid);
  if (r.status != 0) return layout;
  // Plain PBM: "P1", the size, then 1 for black, 0 for white.
  std::string cells;
  const size_t body = r.out.find("16 4");
  for (size_t i = body == std::string::npos ? r.out.size() : body + 4; i < r.out.size(); ++i)
    if (r.out[i] == '0' || r.out[i] == '1') cells += r.out[i];
  if (cells.size() != 64) return layout;
  layout.aspect = double(width) / height;
  layout.cells = cells;
  return layout;
}

int LayoutCellsDiffer(const InkLayout &a, const InkLayout &b) {
  if (a.cells.size() != 64 || b.cells.size() != 64) return 64;
  int n = 0;
  for (size_t i = 0; i < 64; ++i) n += a.cells[i] != b.cells[i];
  return n;
}
