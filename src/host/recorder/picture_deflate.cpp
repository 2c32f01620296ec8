// The picture compressor: greedy matches one pixel back or one row up, then
// for each block Huffman codes made from its own counts.
#include "host/recorder/picture_deflate.h"

#include <immintrin.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace host {

namespace {

// Blocks of this many input bytes, the most a stored block takes.
constexpr std::size_t kBlockBytes = 65535;
constexpr std::size_t kMaxDistance = 32768;
constexpr std::size_t kMinMatch = 3, kMaxMatch = 258;
constexpr int kLitLenSymbols = 286, kDistSymbols = 30, kLengthSymbols = 19;
constexpr int kEndOfBlock = 256;

// A length's symbol and extra bits.
struct LengthCode {
  std::uint16_t symbol = 0;
  std::uint8_t extra_bits = 0;
  std::uint8_t extra = 0;
};
struct LengthCodes {
  std::array<LengthCode, kMaxMatch + 1> of{};
  LengthCodes() {
    for (std::size_t len = kMinMatch; len <= kMaxMatch; ++len) {
      const unsigned l = static_cast<unsigned>(len - kMinMatch);
      LengthCode c;
      if (len == kMaxMatch) {
        c.symbol = 285;
      } else if (l < 8) {
        c.symbol = static_cast<std::uint16_t>(257 + l);
      } else {
        const int bits = 31 - __builtin_clz(l);  // 3..7
        c.symbol = static_cast<std::uint16_t>(257u + 4u * static_cast<unsigned>(bits - 1) +
                                              ((l >> (bits - 2)) & 3u));
        c.extra_bits = static_cast<std::uint8_t>(bits - 2);
        c.extra = static_cast<std::uint8_t>(l & ((1u << (bits - 2)) - 1));
      }
      of[len] = c;
    }
  }
};
const LengthCodes kLengths;

struct DistanceCode {
  int symbol = 0;
  int extra_bits = 0;
  std::uint32_t extra = 0;
};
DistanceCode distance_code(std::size_t distance) {
  if (distance <= 4) return {static_cast<int>(distance - 1), 0, 0};
  const auto d = static_cast<std::uint32_t>(distance - 1);
  const int bits = 31 - __builtin_clz(d);
  return {2 * bits + static_cast<int>((d >> (bits - 1)) & 1), bits - 1,
          d & ((1u << (bits - 1)) - 1)};
}

// Huffman code lengths for `n` symbols of frequencies `freq`, none longer
// than `limit` (frequencies are halved until the tree is shallow enough).
// A symbol that does not occur gets 0; at least two symbols must occur.
void code_lengths(const std::uint32_t* freq_in, int n, int limit, std::uint8_t* lengths) {
  std::array<std::uint32_t, kLitLenSymbols> freq{};
  std::copy(freq_in, freq_in + n, freq.begin());
  std::array<int, kLitLenSymbols> order{};
  std::array<std::uint32_t, 2 * kLitLenSymbols> weight{};
  std::array<int, 2 * kLitLenSymbols> parent{}, depth{};
  for (;;) {
    int m = 0;
    for (int s = 0; s < n; ++s)
      if (freq[static_cast<std::size_t>(s)]) order[static_cast<std::size_t>(m++)] = s;
    std::sort(order.begin(), order.begin() + m, [&](int a, int b) {
      return freq[static_cast<std::size_t>(a)] < freq[static_cast<std::size_t>(b)];
    });
    for (int i = 0; i < m; ++i)
      weight[static_cast<std::size_t>(i)] =
          freq[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
    // Two queues, both in increasing weight: the leaves, and the nodes made.
    int leaf = 0, node = m;
    auto smallest = [&](int made) {
      if (leaf < m && (node >= made || weight[static_cast<std::size_t>(leaf)] <=
                                           weight[static_cast<std::size_t>(node)]))
        return leaf++;
      return node++;
    };
    for (int k = m; k < 2 * m - 1; ++k) {
      const int a = smallest(k), b = smallest(k);
      weight[static_cast<std::size_t>(k)] =
          weight[static_cast<std::size_t>(a)] + weight[static_cast<std::size_t>(b)];
      parent[static_cast<std::size_t>(a)] = parent[static_cast<std::size_t>(b)] = k;
    }
    int deepest = 0;
    depth[static_cast<std::size_t>(2 * m - 2)] = 0;
    for (int k = 2 * m - 3; k >= 0; --k) {
      depth[static_cast<std::size_t>(k)] =
          depth[static_cast<std::size_t>(parent[static_cast<std::size_t>(k)])] + 1;
      deepest = std::max(deepest, depth[static_cast<std::size_t>(k)]);
    }
    if (deepest <= limit) {
      std::fill(lengths, lengths + n, std::uint8_t{0});
      for (int i = 0; i < m; ++i)
        lengths[order[static_cast<std::size_t>(i)]] =
            static_cast<std::uint8_t>(depth[static_cast<std::size_t>(i)]);
      return;
    }
    for (int s = 0; s < n; ++s)
      if (freq[static_cast<std::size_t>(s)])
        freq[static_cast<std::size_t>(s)] = (freq[static_cast<std::size_t>(s)] + 1) / 2;
  }
}

// The canonical codes of the lengths, bit-reversed, as deflate sends them
// (first bit lowest).
void canonical_codes(const std::uint8_t* lengths, int n, std::uint16_t* codes) {
  int count[16] = {}, next[16] = {};
  for (int s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  for (int len = 1, code = 0; len < 16; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  for (int s = 0; s < n; ++s) {
    const int len = lengths[s];
    if (!len) continue;
    unsigned code = static_cast<unsigned>(next[len]++), reversed = 0;
    for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
    codes[s] = static_cast<std::uint16_t>(reversed);
  }
}

// Makes sure at least two symbols occur, as a complete code needs.
void at_least_two(std::uint32_t* freq, int n) {
  int used = 0;
  for (int s = 0; s < n; ++s) used += freq[s] != 0;
  for (int s = 0; s < n && used < 2; ++s)
    if (!freq[s]) {
      freq[s] = 1;
      ++used;
    }
}

// Bits, first bit lowest, into memory sized for them beforehand (with 8
// bytes to spare: each put stores a whole word, without a branch).
struct BitWriter {
  std::uint8_t* at;
  std::uint64_t bits = 0;
  int count = 0;                          // bits not yet passed by `at`, at most 7 between puts
  void put(std::uint32_t value, int n) {  // n <= 32
    bits |= static_cast<std::uint64_t>(value) << count;
    count += n;
    std::memcpy(at, &bits, 8);  // little-endian, as the machines we build for
    at += count >> 3;
    bits >>= count & ~7;
    count &= 7;
  }
  // Pads to a whole byte.
  void align() {
    if (count > 0) {
      *at++ = static_cast<std::uint8_t>(bits);
      bits = 0;
      count = 0;
    }
  }
};

// The zlib stream's check of its data. zlib's own goes a byte at a time;
// with AVX2, 32 bytes a step.
constexpr std::uint32_t kAdlerModulus = 65521;
// The most bytes before the sums must be reduced (as zlib's NMAX), in steps of 32.
constexpr std::size_t kAdlerRun = 5536;

__attribute__((target("avx2"))) std::uint32_t adler32_avx2(const std::uint8_t* p, std::size_t n) {
  std::uint32_t a = 1, b = 0;
  const __m256i weights =
      _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                       13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1), zero = _mm256_setzero_si256();
  while (n >= 32) {
    const std::size_t run = std::min(n, kAdlerRun) & ~std::size_t{31};
    // Per lane: the bytes' sum, the weighted sums, and the byte sums before
    // each step (each later counts 32 times more in b).
    __m256i sum = zero, weighted = zero, before = zero;
    for (std::size_t i = 0; i < run; i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      before = _mm256_add_epi32(before, sum);
      sum = _mm256_add_epi32(sum, _mm256_sad_epu8(v, zero));
      weighted =
          _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
    }
    weighted = _mm256_add_epi32(weighted, _mm256_slli_epi32(before, 5));
    alignas(32) std::uint32_t s[8], w[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(s), sum);
    _mm256_store_si256(reinterpret_cast<__m256i*>(w), weighted);
    std::uint64_t bytes = 0, weights_sum = 0;
    for (int i = 0; i < 8; ++i) {
      bytes += s[i];
      weights_sum += w[i];
    }
    b = static_cast<std::uint32_t>((b + static_cast<std::uint64_t>(a) * run + weights_sum) %
                                   kAdlerModulus);
    a = static_cast<std::uint32_t>((a + bytes) % kAdlerModulus);
    p += run;
    n -= run;
  }
  for (std::size_t i = 0; i < n; ++i) {
    a += p[i];
    b += a;
  }
  return (b % kAdlerModulus) << 16 | (a % kAdlerModulus);
}

std::uint32_t adler32_of(const std::uint8_t* p, std::size_t n) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return adler32_avx2(p, n);
  return static_cast<std::uint32_t>(adler32_z(1, p, n));
}

// The distances a match may have: one, two and four pixels back, one and two
// rows up (a run, a dither, a pattern; the same picture a row lower).
constexpr int kDistances = 5;
struct Distances {
  std::size_t of[kDistances];
  DistanceCode code[kDistances];
  std::size_t largest = 0;
  Distances(std::size_t stride, std::size_t pixel_bytes) {
    const std::size_t d[kDistances] = {pixel_bytes, 2 * pixel_bytes, 4 * pixel_bytes, stride,
                                       2 * stride};
    for (int k = 0; k < kDistances; ++k) {
      // One a picture cannot reach (a row wider than deflate's window)
      // becomes one pixel back, so that it never matches better.
      of[k] = d[k] <= kMaxDistance ? d[k] : pixel_bytes;
      code[k] = distance_code(of[k]);
      largest = std::max(largest, of[k]);
    }
  }
};

// A token: a literal byte (below 256), or a match of `length` at distance
// `k`: (k + 1) << 16 | length.
constexpr std::uint32_t match_token(int k, std::size_t length) {
  return static_cast<std::uint32_t>(k + 1) << 16 | static_cast<std::uint32_t>(length);
}

// How many bytes from a equal those from b, at most `limit`.
inline std::size_t match_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t n = 0;
  for (; n + 8 <= limit; n += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<std::size_t>(__builtin_ctzll(x ^ y)) / 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

struct Block {
  std::vector<std::uint32_t> tokens;  // grown, never shrunk: `count` of them are the block's
  std::size_t count = 0;
  std::array<std::uint32_t, kLitLenSymbols> lit_freq{};
  std::array<std::uint32_t, kDistSymbols> dist_freq{};
};

// Bit j set: the 3 bytes from a + j equal those from b + j, for j < 30.
inline std::uint32_t match_starts(const std::uint8_t* a, const std::uint8_t* b) {
  const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16));
  const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16));
  const auto equal = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a0, b0))) |
                     static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a1, b1))) << 16;
  return equal & equal >> 1 & equal >> 2 & ((1u << 30) - 1);
}

// The tokens of bytes [begin, end) of `data`, and their counts: at each
// byte the longest match at one of the distances, else a literal.
void find_matches(const std::uint8_t* data, std::size_t begin, std::size_t end,
                  const Distances& distances, Block* block) {
  if (block->tokens.size() < end - begin) block->tokens.resize(end - begin);
  block->lit_freq.fill(0);
  block->dist_freq.fill(0);
  std::uint32_t* out = block->tokens.data();
  std::uint32_t* const lit = block->lit_freq.data();
  auto literals = [&](std::size_t from, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
      const std::uint8_t b = data[from + j];
      out[j] = b;
      ++lit[b];
    }
    out += n;
  };
  std::size_t i = begin;
  while (i < end) {
    // The distances to try here: all, but where every distance reaches back
    // and 32 bytes lie ahead, literals are skipped 30 at a time to the next
    // place a match starts, and only the distances that match there are tried.
    unsigned candidates = (1u << kDistances) - 1;
    if (i >= distances.largest && i + 32 <= end) {
      std::uint32_t starts[kDistances], any = 0;
      for (int k = 0; k < kDistances; ++k) {
        starts[k] = match_starts(data + i, data + i - distances.of[k]);
        any |= starts[k];
      }
      if (!any) {
        literals(i, 30);
        i += 30;
        continue;
      }
      const int j = __builtin_ctz(any);
      candidates = 0;
      for (int k = 0; k < kDistances; ++k) candidates |= (starts[k] >> j & 1u) << k;
      literals(i, static_cast<std::size_t>(j));
      i += static_cast<std::size_t>(j);
    }
    const std::size_t limit = std::min(kMaxMatch, end - i);
    std::size_t best = 0;
    int best_k = 0;
    for (; candidates && best < limit; candidates &= candidates - 1) {
      const int k = __builtin_ctz(candidates);
      const std::size_t d = distances.of[k];
      if (d > i) continue;
      const std::size_t len = match_length(data + i, data + i - d, limit);
      if (len > best) {
        best = len;
        best_k = k;
      }
    }
    if (best >= kMinMatch) {
      *out++ = match_token(best_k, best);
      ++lit[kLengths.of[best].symbol];
      ++block->dist_freq[static_cast<std::size_t>(distances.code[best_k].symbol)];
      i += best;
    } else {
      literals(i, 1);
      ++i;
    }
  }
  block->count = static_cast<std::size_t>(out - block->tokens.data());
  ++lit[kEndOfBlock];
}

// The code lengths of both codes as deflate sends them: runs of a length as
// 16 (repeat the last 3..6 times), runs of zeros as 17 (3..10) and 18 (11..138).
struct LengthRun {
  std::uint8_t symbol, extra;
};
int run_length_code(const std::uint8_t* lengths, int n, LengthRun* out) {
  int k = 0;
  for (int i = 0; i < n;) {
    const std::uint8_t v = lengths[i];
    int run = 1;
    while (i + run < n && lengths[i + run] == v) ++run;
    i += run;
    if (v == 0) {
      while (run >= 11) {
        const int r = std::min(run, 138);
        out[k++] = {18, static_cast<std::uint8_t>(r - 11)};
        run -= r;
      }
      if (run >= 3) {
        out[k++] = {17, static_cast<std::uint8_t>(run - 3)};
        run = 0;
      }
    } else {
      out[k++] = {v, 0};
      --run;
      while (run >= 3) {
        const int r = std::min(run, 6);
        out[k++] = {16, static_cast<std::uint8_t>(r - 3)};
        run -= r;
      }
    }
    for (; run > 0; --run) out[k++] = {v, 0};
  }
  return k;
}

constexpr int kLengthOrder[kLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};
constexpr int kLengthExtraBits[kLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 2, 3, 7};

// Writes one block of bytes [begin, end), with its own Huffman codes or
// stored, whichever is smaller.
void write_block(const std::uint8_t* data, std::size_t begin, std::size_t end, bool last,
                 const Block& block, const Distances& distances, BitWriter* w,
                 std::vector<std::uint8_t>* out, std::size_t* out_at) {
  std::array<std::uint32_t, kLitLenSymbols> lit_freq = block.lit_freq;
  std::array<std::uint32_t, kDistSymbols> dist_freq = block.dist_freq;
  at_least_two(lit_freq.data(), kLitLenSymbols);
  at_least_two(dist_freq.data(), kDistSymbols);
  std::uint8_t lengths[kLitLenSymbols + kDistSymbols];
  std::uint8_t* const lit_len = lengths;
  std::uint8_t* const dist_len = lengths + kLitLenSymbols;
  code_lengths(lit_freq.data(), kLitLenSymbols, 15, lit_len);
  code_lengths(dist_freq.data(), kDistSymbols, 15, dist_len);
  int lit_count = kLitLenSymbols, dist_count = kDistSymbols;
  while (lit_count > 257 && lit_len[lit_count - 1] == 0) --lit_count;
  while (dist_count > 1 && dist_len[dist_count - 1] == 0) --dist_count;
  // Both lengths in one sequence, as the header sends them.
  std::uint8_t sequence[kLitLenSymbols + kDistSymbols];
  std::copy(lit_len, lit_len + lit_count, sequence);
  std::copy(dist_len, dist_len + dist_count, sequence + lit_count);
  LengthRun runs[kLitLenSymbols + kDistSymbols];
  const int run_count = run_length_code(sequence, lit_count + dist_count, runs);
  std::uint32_t run_freq[kLengthSymbols] = {};
  for (int i = 0; i < run_count; ++i) ++run_freq[runs[i].symbol];
  at_least_two(run_freq, kLengthSymbols);
  std::uint8_t run_len[kLengthSymbols];
  code_lengths(run_freq, kLengthSymbols, 7, run_len);
  int order_count = kLengthSymbols;
  while (order_count > 4 && run_len[kLengthOrder[order_count - 1]] == 0) --order_count;

  // The block's size either way, in bits.
  std::uint64_t coded = 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(order_count);
  for (int s = 0; s < kLengthSymbols; ++s)
    coded += static_cast<std::uint64_t>(run_freq[s]) *
             static_cast<std::uint64_t>(run_len[s] + kLengthExtraBits[s]);
  for (int s = 0; s < kLitLenSymbols; ++s) {
    const int extra = s >= 265 && s < 285 ? (s - 261) / 4 : 0;
    coded += static_cast<std::uint64_t>(block.lit_freq[static_cast<std::size_t>(s)]) *
             static_cast<std::uint64_t>(lit_len[s] + extra);
  }
  for (int s = 0; s < kDistSymbols; ++s) {
    const int extra = s >= 4 ? s / 2 - 1 : 0;
    coded += static_cast<std::uint64_t>(block.dist_freq[static_cast<std::size_t>(s)]) *
             static_cast<std::uint64_t>(dist_len[s] + extra);
  }
  const std::size_t bytes = end - begin;
  const std::uint64_t stored = 3 + 7 + 32 + 8 * static_cast<std::uint64_t>(bytes);

  // Room for the block, and the writer pointed at it again.
  const std::size_t written = static_cast<std::size_t>(w->at - (out->data() + *out_at));
  *out_at += written;
  out->resize(*out_at + static_cast<std::size_t>(std::min(coded, stored) / 8) + 16);
  w->at = out->data() + *out_at;

  if (stored <= coded) {
    w->put(last ? 1 : 0, 3);  // BFINAL, BTYPE 00
    w->align();
    const auto n = static_cast<std::uint16_t>(bytes);
    const std::uint8_t head[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                  static_cast<std::uint8_t>(~n),
                                  static_cast<std::uint8_t>(~n >> 8)};
    std::memcpy(w->at, head, 4);
    std::memcpy(w->at + 4, data + begin, bytes);
    w->at += 4 + bytes;
    return;
  }

  std::uint16_t lit_code[kLitLenSymbols] = {}, dist_code[kDistSymbols] = {},
                run_code[kLengthSymbols] = {};
  canonical_codes(lit_len, kLitLenSymbols, lit_code);
  canonical_codes(dist_len, kDistSymbols, dist_code);
  canonical_codes(run_len, kLengthSymbols, run_code);
  w->put((last ? 1u : 0u) | 2u << 1, 3);  // BFINAL, BTYPE 10
  w->put(static_cast<std::uint32_t>(lit_count - 257), 5);
  w->put(static_cast<std::uint32_t>(dist_count - 1), 5);
  w->put(static_cast<std::uint32_t>(order_count - 4), 4);
  for (int i = 0; i < order_count; ++i) w->put(run_len[kLengthOrder[i]], 3);
  for (int i = 0; i < run_count; ++i) {
    const LengthRun r = runs[i];
    w->put(run_code[r.symbol], run_len[r.symbol]);
    if (kLengthExtraBits[r.symbol]) w->put(r.extra, kLengthExtraBits[r.symbol]);
  }
  // Each match's length and distance as one word of at most 20 and 28 bits.
  std::uint32_t dist_word[kDistances + 1] = {}, dist_bits[kDistances + 1] = {};
  for (int k = 0; k < kDistances; ++k) {
    const DistanceCode& d = distances.code[k];
    dist_word[k + 1] = dist_code[d.symbol] | d.extra << dist_len[d.symbol];
    dist_bits[k + 1] = static_cast<std::uint32_t>(dist_len[d.symbol] + d.extra_bits);
  }
  for (std::size_t i = 0; i < block.count; ++i) {
    const std::uint32_t t = block.tokens[i];
    const std::uint32_t kind = t >> 16, value = t & 0xFFFF;
    if (kind == 0) {
      w->put(lit_code[value], lit_len[value]);
      continue;
    }
    const LengthCode& l = kLengths.of[value];
    w->put(lit_code[l.symbol] | static_cast<std::uint32_t>(l.extra) << lit_len[l.symbol],
           lit_len[l.symbol] + l.extra_bits);
    w->put(dist_word[kind], static_cast<int>(dist_bits[kind]));
  }
  w->put(lit_code[kEndOfBlock], lit_len[kEndOfBlock]);
}

}  // namespace

void deflate_picture(const std::uint8_t* data, std::size_t size, std::size_t stride,
                     std::size_t pixel_bytes, std::vector<std::uint8_t>* out) {
  // Each thread keeps its tokens' memory from one picture to the next.
  thread_local Block block;
  std::size_t at = out->size();
  out->resize(at + 2);
  (*out)[at] = 0x78;      // deflate, a 32 KB window
  (*out)[at + 1] = 0x01;  // the fastest level; the check bits
  at += 2;
  const Distances distances(stride, pixel_bytes);
  BitWriter w{out->data() + at};
  std::size_t begin = 0;
  do {
    const std::size_t end = std::min(size, begin + kBlockBytes);
    find_matches(data, begin, end, distances, &block);
    write_block(data, begin, end, end == size, block, distances, &w, out, &at);
    begin = end;
  } while (begin < size);
  w.align();
  at = static_cast<std::size_t>(w.at - out->data());
  const std::uint32_t adler = adler32_of(data, size);
  out->resize(at + 4);
  for (int i = 0; i < 4; ++i)
    (*out)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(adler >> (24 - 8 * i));
}

}  // namespace host
