// The metasvg library, loaded once for a test program through its real
// exports, and the SVG it makes of a metafile, parsed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../metaread/wmf_builder.h"
#include "filter_library.h"
#include "kernel.h"
#include "svg_document.h"
#include "test_support.h"

class MetasvgFixture : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(lib_.Load(KEEL_LIB_DIR, "metasvg", &error)) << error;
  }

  std::string Path(const std::string &name) const { return dir_ / name; }

  // The SVG of the metafile, or "" when the conversion failed.
  std::string ConvertToText(const WmfBuilder &wmf, const std::string &stem = "out", int16_t *result = nullptr,
                            int32_t option = 0) {
    wmf.WriteTo(Path(stem + ".wmf"));
    std::filesystem::remove(Path(stem + ".svg"));
    const uint32_t blocks = KernelLiveBlocks();
    const int16_t r = lib_.Convert(Path(stem + ".wmf"), Path(stem + ".svg"), nullptr, option);
    EXPECT_EQ(KernelLiveBlocks(), blocks) << "blocks leaked";
    if (result != nullptr) *result = r;
    else EXPECT_EQ(r, 0);
    return std::filesystem::exists(Path(stem + ".svg")) ? ReadText(Path(stem + ".svg")) : std::string();
  }
  // The same, parsed: the root element (a test fails when it is not XML).
  std::unique_ptr<XmlElement> Convert(const WmfBuilder &wmf, const std::string &stem = "out") {
    const std::string text = ConvertToText(wmf, stem);
    std::string error;
    auto root = ParseXml(text, &error);
    EXPECT_NE(root, nullptr) << error << "\n" << text;
    return root ? std::move(root) : std::make_unique<XmlElement>();
  }

  inline static FilterLibrary lib_;
  TempDir dir_;
};
