// The page's sound output: Web Audio at 44.1 kHz, the machine's own rate (no
// resampling on the way when the device runs at it too), started by the
// first click or key (browsers allow sound only after a gesture): an
// AudioWorklet where there is one, else a script processor. When the page
// is cross-origin isolated (its server sends the headers for it), the sound
// crosses to the worklet through a ring in shared memory and the worklet's
// counts come back the same way: no message either way, which spares both
// threads a task at each crossing. `player` says whether the run plays
// and is paused, and `hint` is the page's hint line. Sound that has not
// started 2 s after the gesture is given up: the page says so and its run
// goes on by the page's own clock.
import {
  audioRing,
  ringDrop,
  ringFramesRead,
  ringFramesStarved,
  ringWrite,
} from "./audio_ring.js";

export function createAudioOutput(state, player, hint) {
  const kAudioRate = 44100;
  const kStartWithinMs = 2000;
  const kNoSound =
    "No sound: the browser's audio output did not start. The demo plays on without it.";
  // The output's buffer, asked for in seconds: the audio threads wake once a
  // buffer (about 2300 sample frames here), not every 1024 as "playback"
  // asks, which halves what the sound costs the computer; the machine's
  // lead covers it.
  const kLatencyHint = 0.05;
  // A render quantum of Web Audio, in sample frames.
  const kQuantum = 128;
  // The shared ring's size: about 1.5 s, beyond the machine's greatest lead.
  const kRingFrames = 1 << 16;
  let audio = null;

  function startAudio() {
    if (audio || !player.playing()) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    const ctx = new Context({ sampleRate: kAudioRate, latencyHint: kLatencyHint });
    // The output takes its sound a buffer at a time and says what it played
    // once a buffer (at least every 8 quanta).
    const buffer = Math.round((ctx.baseLatency || 0) * kAudioRate);
    const reportEvery = Math.min(Math.max(Math.round(buffer / kQuantum), 8), 32);
    audio = {
      ctx,
      reportEvery,
      // How far the sound heard may run on beyond what the output last
      // reported: a report's worth.
      maxAhead: reportEvery * kQuantum,
      ready: false,
      played: 0,
      starved: 0,
      heard: 0,
      heardMs: 0,
      ring: null, // the shared ring, when the page is cross-origin isolated
      send: null,
      drop: null,
    };
    state.audioState = "starting";
    const ready = ctx.audioWorklet ? startWorklet(ctx) : Promise.resolve(startScriptNode(ctx));
    const started = audio;
    within(ready.then(() => ctx.resume()), kStartWithinMs)
      .then(() => {
        if (ctx.state !== "running") throw new Error("its state is " + ctx.state);
        audio.ready = true;
        if (player.paused()) ctx.suspend();
        state.audioState = ctx.state;
        if (player.playing()) hint.textContent = "";
        ctx.onstatechange = () => (state.audioState = ctx.state);
      })
      .catch(() => {
        if (audio !== started) return;
        // The run paces itself by the page's clock while no output runs.
        state.audioState = "failed";
        started.failed = true;
        ctx.close().catch(() => {});
        hint.textContent = kNoSound;
      });
  }

  // The promise, or a failure if it takes longer than `ms`.
  function within(promise, ms) {
    return Promise.race([
      promise,
      new Promise((_, fail) => setTimeout(() => fail(new Error("timed out")), ms)),
    ]);
  }

  function startWorklet(ctx) {
    return ctx.audioWorklet.addModule("audio_worklet.js").then(() => {
      const ring = sharedRing();
      const node = new AudioWorkletNode(ctx, "cobalt-output", {
        numberOfInputs: 0,
        outputChannelCount: [2],
        processorOptions: {
          reportEvery: audio.reportEvery,
          ring: ring && ring.buffer,
          ringFrames: kRingFrames,
        },
      });
      if (ring) {
        audio.ring = ring;
      } else {
        node.port.onmessage = (e) => ([audio.played, audio.starved] = e.data);
        audio.send = (chunk) => node.port.postMessage(chunk, [chunk.buffer]);
        audio.drop = () => node.port.postMessage("drop");
      }
      node.connect(ctx.destination);
    });
  }

  function sharedRing() {
    if (!self.crossOriginIsolated || typeof SharedArrayBuffer !== "function") return null;
    return audioRing(kRingFrames);
  }

  // The worklet's counts, as it left them in the ring.
  function readCounts() {
    if (!audio || !audio.ring) return;
    audio.played = ringFramesRead(audio.ring);
    audio.starved = ringFramesStarved(audio.ring);
  }

  function startScriptNode(ctx) {
    const chunks = [];
    let offset = 0;
    const node = ctx.createScriptProcessor(2048, 0, 2);
    node.onaudioprocess = (e) => {
      const left = e.outputBuffer.getChannelData(0);
      const right = e.outputBuffer.getChannelData(1);
      let i = 0;
      while (i < left.length && chunks.length > 0) {
        const c = chunks[0];
        for (; i < left.length && offset < c.length; ++i, offset += 2) {
          left[i] = c[offset] / 32768;
          right[i] = c[offset + 1] / 32768;
        }
        if (offset >= c.length) {
          chunks.shift();
          offset = 0;
        }
      }
      audio.played += i;
      if (audio.played > 0) audio.starved += left.length - i;
      for (; i < left.length; ++i) left[i] = right[i] = 0;
    };
    audio.send = (chunk) => chunks.push(chunk);
    audio.drop = () => {
      for (const c of chunks.splice(0)) audio.played += c.length / 2;
      audio.played -= offset / 2;
      offset = 0;
    };
    node.connect(ctx.destination);
  }

  function audioRunning() {
    return audio !== null && audio.ready && !audio.failed && audio.ctx.state === "running";
  }

  // The machine hands over sound in many small pieces: into the shared ring
  // as they come, else they cross to the output in one message when the
  // machine's turn is over.
  let pending = [];
  let pendingLength = 0;
  function audioPush(samples) {
    if (audio === null || !audio.ready || audio.ctx.state === "closed") return;
    if (audio.ring) {
      if (!audio.failed) ringWrite(audio.ring, samples);
      return;
    }
    pending.push(samples.slice());
    pendingLength += samples.length;
    if (pending.length === 1) queueMicrotask(flush);
  }

  function flush() {
    if (!pending.length) return;
    const all = new Int16Array(pendingLength);
    let at = 0;
    for (const piece of pending) {
      all.set(piece, at);
      at += piece.length;
    }
    pending = [];
    pendingLength = 0;
    if (ready()) audio.send(all);
  }

  // Played, less what is still on its way to the speaker. The output says
  // what it played once a buffer or so, unevenly; the count heard runs on
  // smoothly with the page's clock in between, never further than a
  // report's worth beyond the last report, nor behind it.
  function audioHeard() {
    if (!audio) return 0;
    readCounts();
    const now = performance.now();
    let heard = audio.heard;
    if (audio.ctx.state === "running" && audio.played > 0)
      heard += ((now - audio.heardMs) * kAudioRate) / 1000;
    heard = Math.min(Math.max(heard, audio.played), audio.played + audio.maxAhead);
    audio.heard = heard;
    audio.heardMs = now;
    const latency = audio.ctx.outputLatency || audio.ctx.baseLatency || 0;
    return Math.max(0, heard - latency * kAudioRate);
  }

  const ready = () => audio !== null && audio.ready && !audio.failed;
  // A resume the browser does not honour in time leaves the sound off.
  function resume() {
    if (!ready()) return Promise.resolve();
    const started = audio;
    return within(audio.ctx.resume(), kStartWithinMs).catch(() => {
      started.failed = true;
      state.audioState = "failed";
      hint.textContent = kNoSound;
    });
  }
  return {
    start: startAudio,
    running: audioRunning,
    push: audioPush,
    heard: audioHeard,
    played: () => (readCounts(), audio ? audio.played : 0), // sample frames
    starved: () => (readCounts(), audio ? audio.starved : 0), // silence for want of sound
    drop: () => {
      pending = [];
      pendingLength = 0;
      if (!ready()) return;
      if (audio.ring) ringDrop(audio.ring);
      else audio.drop();
    },
    suspend: () => ready() && audio.ctx.suspend(),
    resume,
    close: () => audio && audio.ctx.close(),
  };
}
