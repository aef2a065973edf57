// keelconv's side of the renderer: the module is loaded the first time a
// picture is drawn, and stays for the rest of the process.
#include <dlfcn.h>

#include "filter_library.h"
#include "svg_render.h"

bool RenderSvg(const RenderRequest &request, std::string *why, int *systemError) {
  *systemError = 0;
  static RenderSvgEntry render = nullptr;
  if (render == nullptr) {
    // By its path: a search would go by the library that calls dlopen,
    // which under a sanitizer is not keelconv.
    const std::string path = ProgramLibraryDirectory() + "/" + kRenderModule;
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) render = reinterpret_cast<RenderSvgEntry>(dlsym(module, kRenderEntry));
    if (render == nullptr) {
      const char *error = dlerror();
      *why = std::string("the renderer cannot be loaded: ") + (error != nullptr ? error : kRenderModule);
      return false;
    }
  }
  return render(request, why, systemError);
}
