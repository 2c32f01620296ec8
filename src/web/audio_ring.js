// The ring in shared memory through which the page's sound crosses to its
// audio worklet when the page is cross-origin isolated: a header of counts,
// then the samples (16-bit stereo). The page writes samples and `written`;
// the worklet reads them and writes `read` (sample frames played or dropped)
// and `starved`; a seek sets `dropTo`, the frame the worklet goes on from.
// The counts are 32-bit and wrap, so differences are taken modulo 2^32.
const kWritten = 0;
const kRead = 1;
const kStarved = 2;
const kDropTo = 3;
const kHeaderWords = 4;

// A ring of `frames` sample frames, over `buffer` when given (the worklet's
// view of the page's), else over a new SharedArrayBuffer.
export function audioRing(frames, buffer) {
  const shared = buffer || new SharedArrayBuffer(4 * kHeaderWords + 4 * frames);
  return {
    buffer: shared,
    frames,
    counts: new Uint32Array(shared, 0, kHeaderWords),
    samples: new Int16Array(shared, 4 * kHeaderWords, 2 * frames),
  };
}

// Frames written and not yet read.
export function ringQueued(ring) {
  return (Atomics.load(ring.counts, kWritten) - Atomics.load(ring.counts, kRead)) >>> 0;
}

// The page: as many frames of `lr` as the ring has room for, and their
// count; `written` goes up after the samples are in.
export function ringWrite(ring, lr) {
  const written = Atomics.load(ring.counts, kWritten);
  const frames = Math.min(lr.length / 2, ring.frames - ringQueued(ring));
  const at = written % ring.frames;
  const first = Math.min(frames, ring.frames - at);
  ring.samples.set(lr.subarray(0, 2 * first), 2 * at);
  ring.samples.set(lr.subarray(2 * first, 2 * frames), 0);
  Atomics.store(ring.counts, kWritten, (written + frames) >>> 0);
  return frames;
}

// The page, at a seek: what is written so far is not to be played.
export function ringDrop(ring) {
  Atomics.store(ring.counts, kDropTo, Atomics.load(ring.counts, kWritten));
}

// The page: the worklet's counts, the frames it has read (played or
// dropped) and the silence it has played for want of sound.
export function ringFramesRead(ring) {
  return Atomics.load(ring.counts, kRead);
}

export function ringFramesStarved(ring) {
  return Atomics.load(ring.counts, kStarved);
}

// The worklet: up to left.length frames into `left` and `right` as floats,
// after skipping to a drop's frame if the page asked for one since (that
// frame lies between what is read and what is written); the frames played.
export function ringRead(ring, left, right) {
  const counts = ring.counts;
  const written = Atomics.load(counts, kWritten);
  let read = Atomics.load(counts, kRead);
  const skip = (Atomics.load(counts, kDropTo) - read) >>> 0;
  if (skip > 0 && skip <= ((written - read) >>> 0)) read = Atomics.load(counts, kDropTo);
  const frames = Math.min(left.length, (written - read) >>> 0);
  const samples = ring.samples;
  let at = 2 * (read % ring.frames);
  for (let i = 0; i < frames; ++i) {
    if (at === samples.length) at = 0;
    left[i] = samples[at] / 32768;
    right[i] = samples[at + 1] / 32768;
    at += 2;
  }
  Atomics.store(counts, kRead, (read + frames) >>> 0);
  return frames;
}

// The worklet: the silence it played for want of sound, so far.
export function ringStarved(ring, starved) {
  Atomics.store(ring.counts, kStarved, starved >>> 0);
}
