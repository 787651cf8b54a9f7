/*
 * Checks which entries in a device folder count as a hardware graphics device. Each table row
 * lists files to make in a temporary folder and the expected answer, and the parameterised test
 * creates them and asks once. The files are ordinary ones, so the answers rest on names and
 * places, not on the kind of file. A separate test covers a folder that does not exist.
 */
#include "platform/shell/graphics_device.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/temp_dir.hpp"

namespace postwren::platform::shell {
namespace {

namespace fs = std::filesystem;

struct DeviceCase {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits and
  // underscores.
  std::string name;
  // Files made under the fake /dev, relative to it.
  std::vector<std::string> files;
  bool has_device;
};

class GraphicsDeviceTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(GraphicsDeviceTest, FindsHardwareRenderDevices) {
  test_support::TempDir dev;
  for (const auto& file : GetParam().files) {
    // Opening a stream does not create folders, so names such as "dri/nested/renderD128" need
    // theirs made first.
    fs::create_directories((dev.path() / file).parent_path());
    std::ofstream(dev.path() / file).put('\0');
  }
  EXPECT_EQ(has_graphics_device(dev.path()), GetParam().has_device);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, GraphicsDeviceTest,
    ::testing::Values(DeviceCase{"Nothing", {"null", "tty0"}, false},
                      DeviceCase{"RenderNode", {"dri/renderD128"}, true},
                      DeviceCase{"RenderNodeBesideCard", {"dri/card0", "dri/renderD129"}, true},
                      // A display controller without a render node (simpledrm): software GL.
                      DeviceCase{"CardOnly", {"dri/card0", "dri/by-path/platform-simple-framebuffer.0-card"}, false},
                      DeviceCase{"RenderNodeWithoutNumber", {"dri/renderD"}, false},
                      DeviceCase{"RenderNodeNameWithSuffix", {"dri/renderD128.bak"}, false},
                      DeviceCase{"NvidiaDevice", {"nvidiactl", "nvidia0"}, true},
                      DeviceCase{"NvidiaControlOnly", {"nvidiactl", "nvidia-modeset", "nvidia-uvm"}, false},
                      // Only /dev itself and its dri folder are looked at.
                      DeviceCase{"RenderNodeElsewhere", {"other/renderD128", "dri/nested/renderD128"}, false}),
    [](const auto& info) { return info.param.name; });

TEST(GraphicsDevice, MissingFolderHoldsNoDevice) {
  test_support::TempDir dev;
  // A missing folder is an ordinary "no", not an error or an exception.
  EXPECT_FALSE(has_graphics_device(dev.path() / "absent"));
}

}  // namespace
}  // namespace postwren::platform::shell
