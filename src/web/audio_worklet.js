// The page's audio output: plays the machine's 44.1 kHz stereo sound as it
// arrives and counts the sample frames it has played, which paces the
// machine's clock. When the queue runs dry it plays silence and counts
// nothing, so the clock waits for the sound rather than running ahead; it
// counts that silence as starved. A seek drops what is queued.
//
// The sound comes through a ring in shared memory when the page has one
// (processorOptions.ring, audio_ring.js), and the counts go back the same
// way. Else it comes in messages, and the counts go back in a message every
// `reportEvery` render quanta (the page asks for one report a buffer of the
// output: the quanta of a buffer are made in one go).
import { audioRing, ringRead, ringStarved } from "./audio_ring.js";

class CobaltOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const given = (options && options.processorOptions) || {};
    this.reportEvery = given.reportEvery || 8;
    this.played = 0;
    this.starved = 0; // sample frames of silence played for want of sound
    this.sinceReport = 0;
    this.ring = given.ring ? audioRing(given.ringFrames, given.ring) : null;
    this.chunks = [];
    this.offset = 0; // in samples, into chunks[0]
    this.port.onmessage = (e) => (e.data === "drop" ? this.drop() : this.chunks.push(e.data));
  }

  // A seek: what is queued is left unplayed but counted as played, so the
  // count still tells where the machine's sound is heard.
  drop() {
    for (const c of this.chunks) this.played += c.length / 2;
    if (this.chunks.length > 0) this.played -= this.offset / 2;
    this.chunks = [];
    this.offset = 0;
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || outputs[0][0];
    const i = this.ring ? ringRead(this.ring, left, right) : this.fromChunks(left, right);
    this.played += i;
    if (this.played > 0) this.starved += left.length - i;
    for (let j = i; j < left.length; ++j) left[j] = right[j] = 0;
    if (this.ring) {
      ringStarved(this.ring, this.starved);
    } else if (++this.sinceReport >= this.reportEvery) {
      this.sinceReport = 0;
      this.port.postMessage([this.played, this.starved]);
    }
    return true;
  }

  // The frames played from the messages' chunks.
  fromChunks(left, right) {
    let i = 0;
    while (i < left.length && this.chunks.length > 0) {
      const c = this.chunks[0];
      while (i < left.length && this.offset < c.length) {
        left[i] = c[this.offset] / 32768;
        right[i] = c[this.offset + 1] / 32768;
        this.offset += 2;
        ++i;
      }
      if (this.offset >= c.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    return i;
  }
}

registerProcessor("cobalt-output", CobaltOutput);
