#include <dlfcn.h>

#include "filter_library.h"
#include "svg_render.h"

bool RenderSvg(const RenderRequest &request, std::string *why, int *systemError) {
  *systemError = 0;
  // Never closed: librsvg keeps process-long caches, and the leak check
  // names them by a library that is still mapped.
  const std::string path = ProgramLibraryDirectory() + "/" + kRenderModule;
  void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char *reason = dlerror();
    *why = "cannot load the renderer " + path + ": " + (reason ? reason : "unknown error");
    return false;
  }
  auto render = reinterpret_cast<RenderSvgFn>(dlsym(module, kRenderEntry));
  if (render == nullptr) {
    *why = path + " is not the renderer (" + kRenderEntry + " is missing)";
    return false;
  }
  return render(request, why, systemError);
}
