// The include graph of src/: no include runs from a layer up to a higher
// one, the hosts reach the demo only through its entry and each other's
// folders only where they are built on them (the page on the shared folder
// alone), the DOS program sees of the machine only pc.h, only the window
// includes SDL, and there is no loop.
// The checker is shown on small trees to catch each kind of wrong include.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "include_check.h"

namespace {

namespace fs = std::filesystem;

std::string all(const std::vector<std::string>& problems) {
  std::string s;
  for (const std::string& p : problems) s += p + "\n";
  return s;
}

TEST(Layers, TheSourceTreeKeepsItsLayers) {
  layers::CheckResult r = layers::check_includes(fs::path(SOURCE_DIR) / "src");
  EXPECT_GT(r.files, 0);
  EXPECT_TRUE(r.problems.empty()) << all(r.problems);
}

using Files = std::vector<std::pair<std::string, std::string>>;

// A tree in the shape of src/ that keeps its layers, the hosts' entry and a
// header beside its source included.
const Files kGoodTree = {
    {"machine/pc.h", "#pragma once\n"},
    {"machine/vga_state.h", "#include \"machine/pc.h\"\n"},
    {"machine/control.h", "#include \"machine/pc.h\"\n"},
    {"machine/vga.cpp", "#include \"vga_state.h\"\n#include <vector>\n"},
    {"platform/vga.h", "#include \"machine/pc.h\"\n"},
    {"music/player.h", "#include \"machine/pc.h\"\n"},
    {"ending/ending.h", "#include \"music/player.h\"\n#include \"platform/vga.h\"\n"},
    {"parts/title.h", "#pragma once\n"},
    {"parts/title.cpp", "#include \"ending/ending.h\"\n#include \"title.h\"\n"},
    {"demo/demo.h", "#pragma once\n"},
    {"demo/sequencer.h", "#pragma once\n"},
    {"demo/sequencer.cpp",
     "#include \"demo/demo.h\"\n#include \"demo/sequencer.h\"\n#include \"parts/title.h\"\n"},
    {"host/shared/options.h", "#include \"machine/control.h\"\n"},
    {"host/recorder/video.h", "#include \"host/shared/options.h\"\n"},
    {"host/window/window.h", "#include <SDL.h>\n#include \"host/recorder/video.h\"\n"},
    {"host/window/window.cpp", "#include \"window.h\"\n#include <SDL_opengl.h>\n"},
    {"host/cli/main.cpp",
     "#include \"demo/demo.h\"\n  #  include \"host/shared/options.h\"\n"
     "#include \"host/window/window.h\"\n"},
    {"web/main.cpp", "#include \"host/shared/options.h\"\n#include \"demo/demo.h\"\n"},
};

layers::CheckResult check_tree(const std::string& name, const Files& extra) {
  const fs::path root =
      fs::temp_directory_path() / ("cobalt-layers-" + std::to_string(getpid())) / name;
  fs::remove_all(root);
  Files files = kGoodTree;
  files.insert(files.end(), extra.begin(), extra.end());
  for (const auto& [path, text] : files) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  }
  layers::CheckResult r = layers::check_includes(root);
  fs::remove_all(root);
  return r;
}

TEST(Layers, TheCheckerPassesAGoodTree) {
  layers::CheckResult r = check_tree("good", {});
  EXPECT_EQ(r.files, static_cast<int>(kGoodTree.size()));
  EXPECT_TRUE(r.problems.empty()) << all(r.problems);
}

TEST(Layers, TheCheckerNamesEachWrongInclude) {
  const std::tuple<const char*, Files, const char*> cases[] = {
      {"music up to the demo",
       {{"music/sound.cpp", "#include \"machine/pc.h\"\n#include \"demo/demo.h\"\n"}},
       "music/sound.cpp:2: includes demo/demo.h: music is below demo"},
      {"a part up to the demo, by angle brackets",
       {{"parts/star.cpp", "#include <demo/sequencer.h>\n"}},
       "parts/star.cpp:1: includes demo/sequencer.h: parts is below demo"},
      {"the platform up, by a path beside it",
       {{"platform/files.cpp", "#include \"../parts/title.h\"\n"}},
       "platform/files.cpp:1: includes parts/title.h: platform is below parts"},
      {"the machine up to a host",
       {{"machine/clock.cpp", "#include \"host/shared/options.h\"\n"}},
       "machine/clock.cpp:1: includes host/shared/options.h: machine is below host/shared"},
      {"a host into a part",
       {{"host/cli/launcher.cpp", "#include \"parts/title.h\"\n"}},
       "host/cli/launcher.cpp:1: includes parts/title.h: a host reaches the demo's code only "
       "through demo/demo.h"},
      {"a host into the demo past its entry",
       {{"host/cli/launcher.cpp", "#include \"demo/sequencer.h\"\n"}},
       "through demo/demo.h"},
      {"the shared hosts' code up to the recorder",
       {{"host/shared/replay.cpp", "#include \"host/recorder/video.h\"\n"}},
       "host/shared/replay.cpp:1: includes host/recorder/video.h: host/shared is below "
       "host/recorder"},
      {"the page into the recorder",
       {{"web/web_host.cpp", "#include \"host/recorder/video.h\"\n"}},
       "web/web_host.cpp:1: includes host/recorder/video.h: web is not built on host/recorder"},
      {"the page into the window",
       {{"web/web_host.cpp", "#include \"host/window/window.h\"\n"}},
       "web is not built on host/window"},
      {"SDL in the machine",
       {{"machine/audio.cpp", "#include \"machine/pc.h\"\n#include <SDL.h>\n"}},
       "machine/audio.cpp:2: includes <SDL.h>: only host/window uses SDL"},
      {"SDL in a part, by its folder",
       {{"parts/fade.cpp", "#include \"SDL2/SDL_timer.h\"\n"}},
       "parts/fade.cpp:1: includes <SDL2/SDL_timer.h>: only host/window uses SDL"},
      {"SDL in the recorder",
       {{"host/recorder/audio.cpp", "#include <SDL_audio.h>\n"}},
       "host/recorder/audio.cpp:1: includes <SDL_audio.h>: only host/window uses SDL"},
      {"SDL in the page",
       {{"web/audio.cpp", "#include <SDL.h>\n"}},
       "web/audio.cpp:1: includes <SDL.h>: only host/window uses SDL"},
      {"a part into the machine past the program's header",
       {{"parts/fade.cpp", "#include \"machine/control.h\"\n"}},
       "parts/fade.cpp:1: includes machine/control.h: the program sees of the machine only "
       "machine/pc.h"},
      {"the platform into the machine's own files",
       {{"platform/vga.cpp", "#include \"machine/vga_state.h\"\n"}},
       "the program sees of the machine only machine/pc.h"},
      {"a folder in no layer",
       {{"stray/x.cpp", "#include \"machine/pc.h\"\n"}},
       "stray/x.cpp: src/stray is in no layer"},
      {"a host's file outside the hosts' folders",
       {{"host/x.cpp", "#include \"machine/pc.h\"\n"}},
       "host/x.cpp: src/host is in no layer"},
      {"a loop inside a layer",
       {{"platform/a.h", "#include \"platform/b.h\"\n"},
        {"platform/b.h", "#include \"platform/a.h\"\n"}},
       "include loop: platform/a.h -> platform/b.h -> platform/a.h"},
  };
  for (const auto& [what, extra, message] : cases) {
    layers::CheckResult r = check_tree("bad", extra);
    ASSERT_EQ(r.problems.size(), 1u) << what << "\n" << all(r.problems);
    EXPECT_NE(r.problems[0].find(message), std::string::npos) << what << "\n" << r.problems[0];
  }
}

}  // namespace
