// The generated data files, read back the way the demo reads them: pictures
// through load_pcx, the font through load_file, the texture, the circle
// images and the raw palettes with plain reads as their parts do.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "machine/control.h"
#include "machine/host.h"
#include "machine/pc.h"
#include "platform/files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Picture {
  Bytes pixels = Bytes(64000, 0);
  Bytes palette = Bytes(768, 0);  // 0..63, as load_pcx leaves it
  int at(int x, int y) const { return pixels[static_cast<size_t>(y * 320 + x)]; }
};

class AssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::power_on(&host);
    pc::set_data_dir(COBALT_DATA_DIR);
  }
  // The whole file as raw bytes, opened the way the parts open theirs.
  static Bytes raw(const char* name) {
    Bytes data;
    const pc::FileHandle f = pc::file_open(name);
    if (!f) return data;
    int c;
    while ((c = pc::file_read_byte(f)) >= 0) data.push_back(static_cast<std::uint8_t>(c));
    pc::file_close(f);
    return data;
  }
  static Picture picture(const char* name) {
    Picture p;
    EXPECT_EQ(load_pcx(name, p.pixels.data(), p.palette.data()), 1) << name;
    return p;
  }
  pc::Host host;
};

const char* const kPictures[] = {"zt.001", "zt.002", "zt.005", "zt.007", "zt.008",
                                 "zt.00a", "zt.00c", "zt.010", "zt.011", "zt.013",
                                 "zt.014", "zt.015", "zt.017"};
const char* const kRawPalettes[] = {"zt.004", "zt.006", "zt.009", "zt.00b", "zt.00f", "zt.016"};

double luma(const Bytes& pal, int i) {
  return pal[static_cast<std::size_t>(i * 3)] * 0.30 +
         pal[static_cast<std::size_t>(i * 3 + 1)] * 0.59 +
         pal[static_cast<std::size_t>(i * 3 + 2)] * 0.11;
}

int le16(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8;
}

// ---------------------------------------------------------------- PCX pictures

// Every picture is a standard 320 x 200 file: version 5, run-length encoded,
// 8 bits in one plane, 320 bytes a line; each row decodes to exactly 320
// pixels (no run crosses a row), the palette follows the rows directly and
// ends the file, and its 8-bit components are 6-bit values widened.
TEST_F(AssetsTest, PicturesAreStandardPcxOf320By200) {
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    Bytes f = raw(name);
    ASSERT_GT(f.size(), 128u + 769u);
    EXPECT_EQ(f[0], 0x0A);
    EXPECT_EQ(f[1], 5);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(f[3], 8);
    EXPECT_EQ(f[65], 1);
    EXPECT_EQ(le16(f, 4), 0);
    EXPECT_EQ(le16(f, 6), 0);
    EXPECT_EQ(le16(f, 8), 319);
    EXPECT_EQ(le16(f, 10), 199);
    EXPECT_EQ(le16(f, 66), 320);
    size_t at = 128;
    for (int y = 0; y < 200 && at < f.size(); ++y) {
      int count = 0;
      while (count < 320 && at < f.size()) {
        std::uint8_t b = f[at++];
        count += b >= 0xC0 ? (at++, b & 0x3F) : 1;
      }
      ASSERT_EQ(count, 320) << "row " << y;
    }
    ASSERT_EQ(f.size(), at + 769) << "the palette must follow the rows and end the file";
    EXPECT_EQ(f[at], 0x0C);
    for (size_t i = at + 1; i < f.size(); ++i) {
      int six = f[i] >> 2;
      ASSERT_EQ(f[i], (six << 2) | (six >> 4)) << "palette byte " << i - at - 1;
    }
    Picture p = picture(name);
    EXPECT_TRUE(std::all_of(p.palette.begin(), p.palette.end(), [](int c) { return c <= 63; }));
  }
}

TEST_F(AssetsTest, RawPalettesAre768SixBitComponents) {
  for (const char* name : kRawPalettes) {
    Bytes f = raw(name);
    ASSERT_EQ(f.size(), 768u) << name;
    EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](int c) { return c <= 63; })) << name;
  }
}

// Each still's second palette must differ from its first (the fade tells
// something), and a picture uses many colours of a smooth palette.
TEST_F(AssetsTest, StillsFadeToADifferentPalette) {
  const std::pair<const char*, const char*> stills[] = {{"zt.017", "zt.016"}, {"zt.005", "zt.004"},
                                                        {"zt.00a", "zt.009"}, {"zt.007", "zt.006"},
                                                        {"zt.010", "zt.00f"}, {"zt.00c", "zt.00b"}};
  for (auto [pic, pal] : stills) {
    SCOPED_TRACE(pic);
    Picture p = picture(pic);
    Bytes second = raw(pal);
    int changed = 0, used = 0;
    std::array<bool, 256> seen{};
    for (std::uint8_t v : p.pixels) seen[v] = true;
    for (int i = 0; i < 256; ++i) {
      if (!seen[static_cast<size_t>(i)]) continue;
      ++used;
      for (int c = 0; c < 3; ++c)
        if (p.palette[static_cast<size_t>(i * 3 + c)] != second[static_cast<size_t>(i * 3 + c)]) {
          ++changed;
          break;
        }
    }
    EXPECT_GE(used, 128);
    EXPECT_GE(changed, used / 4);
  }
}

// ---------------------------------------------------------------- the bear

// zt.000: the texture then its palette, read as the warp part does: two
// halves of 32,768 bytes and 768 palette bytes, nothing more.
TEST_F(AssetsTest, TextureTilesSeamlesslyAndCarriesThePalette) {
  Bytes f = raw("zt.000");
  ASSERT_EQ(f.size(), 65536u + 768u);
  Bytes pal(f.begin() + 65536, f.end());
  EXPECT_TRUE(std::all_of(pal.begin(), pal.end(), [](int c) { return c <= 63; }));
  auto texel = [&](int u, int v) {
    return luma(pal, f[static_cast<size_t>((v & 255) * 256 + (u & 255))]);
  };
  // Across the wrap the brightness changes no more than between neighbours
  // inside the texture.
  double inside = 0, seam_u = 0, seam_v = 0;
  for (int i = 0; i < 256; ++i) {
    inside += std::abs(texel(127, i) - texel(128, i)) + std::abs(texel(i, 127) - texel(i, 128));
    seam_u += std::abs(texel(255, i) - texel(0, i));
    seam_v += std::abs(texel(i, 255) - texel(i, 0));
  }
  inside /= 2;
  EXPECT_LE(seam_u, inside * 1.5 + 256);
  EXPECT_LE(seam_v, inside * 1.5 + 256);
}

// The portrait and its cells are shown in the texture's palette, and cell 0
// drawn over the window at (131, 24) gives the portrait back, so the
// animation starts without a jump; every cell is opaque over the window and
// the sheet is empty outside the eleven cells.
TEST_F(AssetsTest, BearCellsFitThePortraitWindow) {
  Bytes tex = raw("zt.000");
  ASSERT_EQ(tex.size(), 66304u);
  Bytes pal(tex.begin() + 65536, tex.end());
  Picture bear = picture("zt.001"), cells = picture("zt.011");
  EXPECT_EQ(bear.palette, pal);
  EXPECT_EQ(cells.palette, pal);
  std::vector<Bytes> cell(11);
  for (int k = 0; k < 11; ++k)
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 54; ++x)
        cell[static_cast<size_t>(k)].push_back(
            static_cast<std::uint8_t>(cells.at((k % 5) * 54 + x, (k / 5) * 24 + y)));
  Bytes window;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 54; ++x)
      window.push_back(static_cast<std::uint8_t>(bear.at(131 + x, 24 + y)));
  EXPECT_EQ(cell[0], window);
  int distinct = 0;
  for (int k = 0; k < 11; ++k) {
    const Bytes& c = cell[static_cast<size_t>(k)];
    EXPECT_EQ(std::count(c.begin(), c.end(), 0), 0) << "cell " << k;
    if (k > 0 && c != cell[static_cast<size_t>(k - 1)]) ++distinct;
  }
  EXPECT_GE(distinct, 6);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      bool in_cell = y < 72 && x < 270 && (y < 48 || x < 54);
      if (!in_cell) {
        ASSERT_EQ(cells.at(x, y), 0) << x << "," << y;
      }
    }
}

// ---------------------------------------------------------------- the other parts' pictures

// The star field takes DAC entries 0..63: the cockpit uses colour 0 for its
// windows and otherwise only 64..255.
TEST_F(AssetsTest, CockpitUsesOnlyWindowsAndUpperColours) {
  Picture p = picture("zt.008");
  long windows = 0;
  for (std::uint8_t v : p.pixels) {
    ASSERT_TRUE(v == 0 || v >= 64) << int{v};
    windows += v == 0;
  }
  EXPECT_GT(windows, 64000 / 5);
}

// The band lights colours 1..67 in turn: the logo's letters take 1..63 as a
// sweep from left to right, their bevels the greys 64..67, nothing above 67.
TEST_F(AssetsTest, TitleRevealSweepsAcrossTheLogo) {
  Picture p = picture("zt.013");
  std::array<double, 68> sum_x{};
  std::array<long, 68> count{};
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int v = p.at(x, y);
      ASSERT_LE(v, 67);
      sum_x[static_cast<size_t>(v)] += x;
      ++count[static_cast<size_t>(v)];
    }
  for (int k = 1; k <= 67; ++k) EXPECT_GT(count[static_cast<size_t>(k)], 0) << "colour " << k;
  for (int k = 2; k <= 63; ++k)
    EXPECT_GE(
        sum_x[static_cast<size_t>(k)] / static_cast<double>(count[static_cast<size_t>(k)]),
        sum_x[static_cast<size_t>(k - 1)] / static_cast<double>(count[static_cast<size_t>(k - 1)]))
        << "colour " << k;
}

TEST_F(AssetsTest, TitlePictureKeepsColourZeroBlack) {
  Picture p = picture("zt.014");
  EXPECT_EQ(p.palette[0] + p.palette[1] + p.palette[2], 0);
  std::array<bool, 256> seen{};
  for (std::uint8_t v : p.pixels) seen[v] = true;
  EXPECT_GE(std::count(seen.begin(), seen.end(), true), 128);
}

// Credits: colour 0 is the black of the panel, 255 the bright text; all 16
// tiles hold a picture and no two are the same.
TEST_F(AssetsTest, CreditTilesAndTextColour) {
  Picture p = picture("zt.002");
  EXPECT_EQ(p.palette[0] + p.palette[1] + p.palette[2], 0);
  EXPECT_GE(luma(p.palette, 255), 56.0);
  std::vector<Bytes> tiles(16);
  for (int n = 0; n < 16; ++n) {
    std::array<bool, 256> seen{};
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 80; ++x) {
        std::uint8_t v = static_cast<std::uint8_t>(p.at((n / 4) * 80 + x, (n % 4) * 50 + y));
        tiles[static_cast<size_t>(n)].push_back(v);
        seen[v] = true;
      }
    EXPECT_GE(std::count(seen.begin(), seen.end(), true), 12) << "tile " << n;
  }
  for (int a = 0; a < 16; ++a)
    for (int b = a + 1; b < 16; ++b)
      EXPECT_NE(tiles[static_cast<size_t>(a)], tiles[static_cast<size_t>(b)]);
}

// The greetings scroll over columns 35..285, rows 25..174 in colour 253 with
// a shadow in 254: the text is far brighter than anything there, the shadow
// no brighter than the darkest of it, and the area never uses those two.
TEST_F(AssetsTest, GreetingsAreaIsCalmUnderTheText) {
  Picture p = picture("zt.015");
  double lo = 1e9, hi = -1e9, sum = 0, sum2 = 0;
  long n = 0;
  for (int y = 25; y <= 174; ++y)
    for (int x = 35; x <= 285; ++x) {
      int v = p.at(x, y);
      ASSERT_TRUE(v != 253 && v != 254) << x << "," << y;
      double l = luma(p.palette, v);
      lo = std::min(lo, l), hi = std::max(hi, l);
      sum += l, sum2 += l * l, ++n;
    }
  double mean = sum / static_cast<double>(n),
         spread = std::sqrt(sum2 / static_cast<double>(n) - mean * mean);
  EXPECT_GE(luma(p.palette, 253) - hi, 25.0);
  EXPECT_LE(luma(p.palette, 254), lo + 1.0);
  EXPECT_LE(spread, 4.0);
}

// ---------------------------------------------------------------- circle images

TEST_F(AssetsTest, CircleBlocksArePreShiftedImages) {
  Bytes f = raw("zt.003");
  ASSERT_EQ(f.size(), 32u * 2048u);
  auto bit = [&](int block, int x, int y) {
    return (f[static_cast<size_t>(block * 2048 + y * 16 + x / 8)] >> (7 - x % 8)) & 1;
  };
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    long set = 0;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x) {
        set += bit(p, x, y);
        if (x >= 120) {
          ASSERT_EQ(bit(p, x, y), 0) << "column " << x << " must stay blank";
        }
      }
    EXPECT_GT(set, 128 * 128 / 10);
    for (int s = 1; s < 8; ++s)
      for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
          ASSERT_EQ(bit(s * 4 + p, x, y), x >= s ? bit(p, x - s, y) : 0)
              << "shift " << s << " at " << x << "," << y;
  }
}

// ---------------------------------------------------------------- the font

struct FontFile {
  Bytes bytes;
  int height() const { return static_cast<std::int8_t>(bytes[0]); }
  int advance(char ch) const {
    return static_cast<std::int8_t>(bytes[static_cast<size_t>(1 + (ch - 32) * (3 * height() + 1))]);
  }
  bool pixel(char ch, int x, int y) const {
    size_t rec = static_cast<size_t>(1 + (ch - 32) * (3 * height() + 1));
    return (bytes[rec + 1 + static_cast<size_t>(y) * 3 + static_cast<size_t>(x / 8)] >>
            (7 - x % 8)) &
           1;
  }
  int width(const std::string& text) const {
    int w = 0;
    for (char ch : text) w += advance(ch);
    return w;
  }
};

TEST_F(AssetsTest, FontMetrics) {
  std::uint8_t* block = load_file("zt.012");
  ASSERT_NE(block, nullptr);
  FontFile font;
  int h = static_cast<std::int8_t>(block[0]);
  ASSERT_GE(h, 8);
  ASSERT_LE(h, 19);
  size_t size = 1 + 91 * static_cast<size_t>(3 * h + 1);
  ASSERT_EQ(pc::farsize(block), size) << "a record for every code 32..122 and nothing more";
  font.bytes.assign(block, block + size);
  free_file(block);

  double total = 0;
  int letters = 0;
  for (char ch = 32; ch <= 122; ++ch) {
    SCOPED_TRACE(std::string(1, ch));
    int w = font.advance(ch);
    ASSERT_GE(w, 2);
    ASSERT_LE(w, 23);
    if (std::isalnum(static_cast<unsigned char>(ch))) total += w, ++letters;
    int set = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 24; ++x)
        if (font.pixel(ch, x, y)) {
          ++set;
          // The last column of a glyph is the first of the next one: keep it
          // clear so letters never touch.
          ASSERT_LT(x, w) << "row " << y;
        }
    if (ch != ' ') {
      EXPECT_GT(set, 0);
    }
  }
  // Letters and digits advance about 8..9 pixels on average.
  double average = total / letters;
  EXPECT_GE(average, 7.5);
  EXPECT_LE(average, 9.5);

  // Every line the demo draws fits where it is drawn: the intro's five lines
  // from x = 40 on the 320-pixel screen (within the plasma, which ends at 287),
  // the credits' lines (split at "/") in the 128-pixel panel, and any 24
  // characters in the 251-pixel greetings window.
  const char* intro[] = {"Zentoro Software Group", "          presents", " a very very short demo",
                         "     made in 11 days", "        and 6 hours"};
  for (const char* line : intro) EXPECT_LE(40 + font.width(line), 288) << line;
  const char* credits[] = {"Music by",      "Harl/Rust Falcon",
                           "Graphics by",   "TANZO/Harl",
                           "Coded by",      "(In order of/appearance)",
                           "DizuVovove/by", "VadurIdoz/by",
                           "StarField/by",  "RozudArora/by",
                           "VodaZozo/by",   "VarurOvad/by",
                           "RuzuViva/by",   "Title/by",
                           "Credits/by",    "Greetings/by",
                           "T-Shirts/by",   "/Harl",
                           "/Kex",          "/TANZO"};
  for (const char* text : credits) {
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line, '/')) EXPECT_LE(font.width(line), 128) << line;
  }
  int widest = 0;
  for (char ch = 32; ch <= 122; ++ch) widest = std::max(widest, font.advance(ch));
  EXPECT_LE(24 * widest, 251);
  EXPECT_LE(font.width("ANIME / MANGA"), 251);
  EXPECT_LE(font.width("Zentoro Software Group:"), 251);
}

}  // namespace
