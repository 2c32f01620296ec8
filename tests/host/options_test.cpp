// The command line and the key script.
#include "host/shared/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/shared/key_script.h"

namespace {

using host::Options;
using host::ParsedCommandLine;

ParsedCommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "cobaltrune");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return host::parse_command_line(static_cast<int>(argv.size()), argv.data());
}

struct GoodCase {
  std::vector<std::string> args;
  std::function<bool(const Options&)> check;
};

TEST(CommandLine, AcceptsGoodOptions) {
  const GoodCase cases[] = {
      {{}, [](const Options& o) { return !o.headless && o.demo_args.size() == 1 && o.scale == 3; }},
      {{"--headless", "3"},
       [](const Options& o) { return o.headless && o.demo_args.back() == "3"; }},
      // The demo's own argument keeps its text, a leading minus included.
      {{"-1"}, [](const Options& o) { return o.demo_args.size() == 2 && o.demo_args[1] == "-1"; }},
      {{"--", "--headless"},
       [](const Options& o) { return !o.headless && o.demo_args[1] == "--headless"; }},
      // Short-option look-alikes stay whole and in order; a value may start with '-'.
      {{"-12", "--headless", "-", "-\xc3\xa9", "--", "--", "-q"},
       [](const Options& o) {
         return o.headless && o.demo_args == std::vector<std::string>{"cobaltrune", "-12", "-",
                                                                      "-\xc3\xa9",  "--",  "-q"};
       }},
      {{"--record", "-1", "--events", "--"},
       [](const Options& o) {
         return o.record_dir == "-1" && o.events_file == "--" && o.demo_args.size() == 1;
       }},
      // An unambiguous abbreviation names its option.
      {{"--head", "--gus=230"}, [](const Options& o) { return o.headless && o.gus_port == 0x230; }},
      {{"--data=/x", "--record", "r"},
       [](const Options& o) { return o.data_dir == "/x" && o.record_dir == "r"; }},
      {{"--png", "p", "--every", "35"},
       [](const Options& o) { return o.png_dir == "p" && o.every == 35 && !o.png_rgb; }},
      {{"--png", "p", "--png-rgb"}, [](const Options& o) { return o.png_rgb; }},
      {{"--time-limit", "12.5"}, [](const Options& o) { return o.time_limit == 12'500'000'000; }},
      {{"--sound", "none"}, [](const Options& o) { return o.sound == host::SoundChoice::None; }},
      {{"--gus-port", "240"},
       [](const Options& o) { return o.sound == host::SoundChoice::Gus && o.gus_port == 0x240; }},
      {{"--gus-port=0x210"}, [](const Options& o) { return o.gus_port == 0x210; }},
      {{"--sound=gus", "--gus-port", "260h"}, [](const Options& o) { return o.gus_port == 0x260; }},
      {{"--keys", "2:esc", "--keys", "1:a"},
       [](const Options& o) { return o.keys.size() == 2 && o.keys[0].key.ascii == 'a'; }},
      {{"--fullscreen", "--scale", "5"},
       [](const Options& o) { return o.fullscreen && o.scale == 5; }},
      {{"--renderer", "software", "--verbose"},
       [](const Options& o) { return o.renderer == host::RendererChoice::Software && o.verbose; }},
      {{"--renderer=gpu"},
       [](const Options& o) { return o.renderer == host::RendererChoice::Gpu; }},
      {{"--report", "r", "--page-url", "https://example.org/demo/?scale=2"},
       [](const Options& o) { return o.page_url == "https://example.org/demo/?scale=2"; }},
      {{"--wav", "a.wav", "--video", "b.mkv", "--events", "e", "--trace-ports", "t"},
       [](const Options& o) {
         return o.wav_file == "a.wav" && o.video_file == "b.mkv" && o.events_file == "e" &&
                o.trace_file == "t";
       }},
  };
  for (const GoodCase& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    ParsedCommandLine r = parse(c.args);
    ASSERT_TRUE(r.run) << line << r.err;
    EXPECT_TRUE(c.check(r.options)) << line;
  }
}

TEST(CommandLine, RefusesBadOptionsWithOneLineAndAHint) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--headless=yes"}, "takes no value"},
      {{"--record"}, "needs a value"},
      {{"--record="}, "needs a folder"},
      {{"--every", "0", "--png", "p"}, "--every '0'"},
      {{"--every", "3"}, "only with --png"},
      {{"--png-rgb"}, "only with --png"},
      {{"--time-limit", "soon"}, "--time-limit 'soon'"},
      {{"--time-limit", "0"}, "above 0"},
      {{"--time-limit", "-5"}, "--time-limit '-5'"},
      {{"--sound", "sb"}, "needs none or gus"},
      {{"--gus-port", "280"}, "210, 220"},
      {{"--gus-port", "225"}, "210, 220"},
      {{"--sound", "none", "--gus-port", "220"}, "needs --sound gus"},
      {{"--scale", "0"}, "1 to 16"},
      {{"--scale", "2x"}, "1 to 16"},
      {{"--renderer", "vulkan"}, "needs auto, gpu or software"},
      {{"--keys", "5:warp"}, "unknown key 'warp'"},
      {{"--video", "out.avi"}, ".mp4"},
      {{"--help=me"}, "takes no value"},
      {{"--s", "gus"}, "option '--s' is ambiguous"},
      {{"--=3"}, "unknown option '--=3'"},
      {{"--report", "r", "--page-url", "javascript:alert(1)"}, "web address"},
      {{"--report", "r", "--page-url", "http://a b/"}, "without spaces"},
      {{"--report", "r", "--page-url", "http://h/\"><b>"}, "without spaces"},
      {{"--page-url", "http://127.0.0.1:8000/"}, "only with --report"},
  };
  for (const auto& [args, message] : cases) {
    ParsedCommandLine r = parse(args);
    EXPECT_FALSE(r.run) << args[0];
    EXPECT_EQ(r.exit_code, 64) << args[0];
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
  }
}

TEST(CommandLine, HelpAndVersionGoToStdout) {
  ParsedCommandLine help = parse({"--headless", "--help", "--bogus"});
  EXPECT_FALSE(help.run);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.err.empty());
  for (const char* option :
       {"--headless", "--data", "--record", "--events", "--png", "--every", "--png-rgb", "--keys",
        "--time-limit", "--trace-ports", "--sound", "--gus-port", "--wav", "--video",
        "--fullscreen", "--scale", "--renderer", "--verbose", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  ParsedCommandLine version = parse({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("cobaltrune ", 0), 0u);
  // -h alone is the help; other short forms stay the demo's argument.
  ParsedCommandLine h = parse({"-h"});
  EXPECT_FALSE(h.run);
  EXPECT_EQ(h.out, help.out);
  EXPECT_TRUE(parse({"-h5"}).run);
}

TEST(CommandLine, StartPartsAreListedAndNamedInTheHelp) {
  ParsedCommandLine list = parse({"--list-parts"});
  EXPECT_FALSE(list.run);
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.out,
            "0  intro\n1  orbiting circles\n2  star field\n3  slide show, warp and zoom\n"
            "4  title\n5  credits and greetings\n");
  const std::string help = parse({"--help"}).out;
  for (const char* name : {"intro", "orbiting", "star field", "slide show, warp and zoom", "title",
                           "credits", "--list-parts"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
}

TEST(CommandLine, MachinesAreListedChosenByNameAndRefusedWithTheirNames) {
  ParsedCommandLine list = parse({"--list-machines"});
  EXPECT_FALSE(list.run);
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.out,
            "386sx-16    386SX-16, 16-bit ISA VGA\n"
            "486dx2-66   486DX2-66, local-bus VGA (the default)\n"
            "pentium-90  Pentium-90, PCI VGA\n");
  EXPECT_EQ(&host::options_machine(parse({}).options), &pc::default_machine());
  ParsedCommandLine slow = parse({"--machine", "386SX-16"});
  ASSERT_TRUE(slow.run);
  EXPECT_STREQ(host::options_machine(slow.options).name, "386sx-16");
  ParsedCommandLine bad = parse({"--machine", "486"});
  EXPECT_FALSE(bad.run);
  EXPECT_EQ(bad.exit_code, host::kExitUsage);
  EXPECT_NE(bad.err.find("386sx-16, 486dx2-66, pentium-90"), std::string::npos) << bad.err;
  EXPECT_NE(parse({"--help"}).out.find("--machine NAME"), std::string::npos);
}

// What the demo will make of a start part that is not 0..5, as it reads it.
TEST(CommandLine, OddStartPartsGetAWarningThatSaysWhatHappens) {
  auto demo_reading = [](const char* s) {
    return static_cast<std::int16_t>(std::strtol(s, nullptr, 10));
  };
  struct Case {
    const char* argument;
    const char* warning;  // the part after the common start, or "" for none
  };
  const Case cases[] = {
      {"0", ""},
      {"5", ""},
      {"03", ""},
      {"abc", "the demo reads it as 0 (intro)"},
      {"5x", "the demo reads it as 5 (credits and greetings)"},
      {"9", "the demo reads it as 9 and will end with \"Cannot start there\" after the menus"},
      {"-1", "the demo reads it as -1 and will end with \"Cannot start there\" after the menus"},
  };
  for (const Case& c : cases) {
    const std::string w = host::start_part_warning(c.argument, demo_reading);
    if (!*c.warning) {
      EXPECT_EQ(w, "") << c.argument;
      continue;
    }
    EXPECT_EQ(w, std::string("cobaltrune: warning: start part '") + c.argument +
                     "' is not a whole number from 0 to 5; " + c.warning + "\n");
  }
  EXPECT_EQ(host::start_part_warning("abc", nullptr), "");  // a program that takes no part
}

TEST(KeyScript, ParsesTimesAndNames) {
  std::vector<host::ScriptedKey> keys;
  std::string error;
  ASSERT_TRUE(host::parse_key_script(
      "61:right,12.5:space,90:esc,0.000000001:F10,3:Q,4:7,5:0,6:enter", &keys, &error))
      << error;
  // Sorted by time; extended keys have ASCII 0.
  const std::tuple<pc::Nanos, int, int> expected[] = {
      {1, 0, 0x44},
      {3'000'000'000, 'Q', 0x10},
      {4'000'000'000, '7', 0x08},
      {5'000'000'000, '0', 0x0B},
      {6'000'000'000, 13, 0x1C},
      {12'500'000'000, ' ', 0x39},
      {61'000'000'000, 0, 0x4D},
      {90'000'000'000, 27, 0x01},
  };
  ASSERT_EQ(keys.size(), std::size(expected));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].t, std::get<0>(expected[i])) << i;
    EXPECT_EQ(keys[i].key.ascii, std::get<1>(expected[i])) << i;
    EXPECT_EQ(keys[i].key.scan, std::get<2>(expected[i])) << i;
  }
}

TEST(KeyScript, NamesEveryKeyTheDemoCanGet) {
  const std::tuple<const char*, int, int> names[] = {
      {"a", 'a', 0x1E},   {"z", 'z', 0x2C}, {"m", 'm', 0x32},  {"1", '1', 0x02},
      {"9", '9', 0x0A},   {"up", 0, 0x48},  {"down", 0, 0x50}, {"left", 0, 0x4B},
      {"Right", 0, 0x4D}, {"f1", 0, 0x3B},  {"esc", 27, 0x01}, {"space", ' ', 0x39},
  };
  for (const auto& [name, ascii, scan] : names) {
    std::optional<host::BiosKey> k = host::key_by_name(name);
    ASSERT_TRUE(k) << name;
    EXPECT_EQ(k->ascii, ascii) << name;
    EXPECT_EQ(k->scan, scan) << name;
  }
  for (const char* bad : {"", "f11", "f0", "!", "spacebar", "ctrl"})
    EXPECT_FALSE(host::key_by_name(bad)) << bad;
}

TEST(KeyScript, RefusesMalformedEntries) {
  for (const char* bad :
       {"", "5", "5:", ":esc", "5:esc,", "1.:a", "1e3:a", "-1:a", "1.0000000001:a", "2:esc;3:up"}) {
    std::vector<host::ScriptedKey> keys;
    std::string error;
    EXPECT_FALSE(host::parse_key_script(bad, &keys, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    EXPECT_TRUE(keys.empty()) << bad;
  }
}

}  // namespace
