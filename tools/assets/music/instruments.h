// The instruments of both modules, each a builder of its sample.
#pragma once

#include <functional>

#include "score.h"

namespace music {

using Builder = std::function<Sample(const SynthContext&)>;
// A builder whose sample is `f`'s, saturated by `drive` (not at 0) and then
// scaled to peak at `peak`: the instruments' balance lives in the samples,
// so that it is the same in every player.
Builder at_level(Builder f, double peak, double drive = 0);

// Drums, unpitched (played at one note).
Sample make_kick(const SynthContext& c, double punch, double length_s);
Sample make_snare(const SynthContext& c, double tone, double length_s);
Sample make_hat(const SynthContext& c, double length_s, std::uint32_t seed);
Sample make_crash(const SynthContext& c, double length_s);
Sample make_tom(const SynthContext& c);
Sample make_boom(const SynthContext& c);
Sample make_shaker(const SynthContext& c);
Sample make_riser(const SynthContext& c, double length_s);
// Two one-shots played together (a kick under a snare, a hat over a kick).
Sample mix_samples(const Sample& a, double ga, const Sample& b, double gb);

// Pitched, looped.
Sample make_bass(const SynthContext& c, double brightness, double sub);
// A chord in one sample: semitone offsets from the root, chorused.
Sample make_pad(const SynthContext& c, std::vector<int> chord, double brightness,
                std::uint32_t seed);
Sample make_lead(const SynthContext& c, double brightness, double hollow);

// Pitched, one-shot.
Sample make_pluck(const SynthContext& c, double brightness, double length_s);
Sample make_bell(const SynthContext& c, double length_s);
Sample make_epiano(const SynthContext& c, double length_s);

}  // namespace music
