// The page's audio output: plays the machine's 44.1 kHz stereo sound as it
// arrives and reports how many sample frames it has played, which paces the
// machine's clock. When the queue runs dry it plays silence and counts
// nothing, so the clock waits for the sound rather than running ahead; it
// counts that silence as starved. A seek drops what is queued. It reports
// its counts every `reportEvery` render quanta (the page asks for one report
// a buffer of the output: the quanta of a buffer are made in one go).
class CobaltOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.reportEvery = (options && options.processorOptions && options.processorOptions.reportEvery) || 8;
    this.chunks = [];
    this.offset = 0; // in samples, into chunks[0]
    this.played = 0;
    this.starved = 0; // sample frames of silence played for want of sound
    this.sinceReport = 0;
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
    this.played += i;
    if (this.played > 0) this.starved += left.length - i;
    for (; i < left.length; ++i) left[i] = right[i] = 0;
    if (++this.sinceReport >= this.reportEvery) {
      this.sinceReport = 0;
      this.port.postMessage([this.played, this.starved]);
    }
    return true;
  }
}

registerProcessor("cobalt-output", CobaltOutput);
