// Every filter library lets out exactly its four entry points, and
// keelconv's renderer module its one: nothing of the core or of their own
// code can clash with another library in one host.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "test_support.h"

TEST(ExportTable, EveryFilterLibraryExportsExactlyTheFourEntryPoints) {
  int filters = 0;
  for (const auto &entry : std::filesystem::directory_iterator(KEEL_LIB_DIR)) {
    std::string name = entry.path().filename();
    if (name.rfind("lib", 0) != 0 || entry.path().extension() != ".so" || name == "libkernel.so") continue;
    const bool renderer = name == "libkeelrender.so";
    if (!renderer) ++filters;
    auto nm = RunCommand({"nm", "-D", "--defined-only", entry.path()});
    ASSERT_EQ(nm.status, 0) << nm.err;
    std::set<std::string> symbols;
    std::istringstream lines(nm.out);
    for (std::string address, kind, symbol; lines >> address >> kind >> symbol;) symbols.insert(symbol);
    const std::set<std::string> entries =
        renderer ? std::set<std::string>{"KeelRenderSvg"} : std::set<std::string>{"LIBMAIN", "NRVG", "NRVGEMB", "WEP"};
    EXPECT_EQ(symbols, entries) << name;
  }
  EXPECT_GT(filters, 0) << "no filter library was built";
}
