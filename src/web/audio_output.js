// The page's sound output: Web Audio at 44.1 kHz, started by the first click
// or key (browsers allow sound only after a gesture): an AudioWorklet where
// there is one, else a script processor. page.js makes one with
// cobaltAudioOutput(); `player` says whether the run plays and is paused, and
// `hint` is the page's hint line.
window.cobaltAudioOutput = function (state, player, hint) {
  const kAudioRate = 44100;
  // How far the sound heard may run on beyond what the output last reported.
  const kMaxAhead = 1024;
  let audio = null;

  function startAudio() {
    if (audio || !player.playing()) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    const ctx = new Context({ sampleRate: kAudioRate, latencyHint: "playback" });
    audio = { ctx, ready: false, played: 0, starved: 0, heard: 0, heardMs: 0, send: null, drop: null };
    state.audioState = "starting";
    const ready = ctx.audioWorklet ? startWorklet(ctx) : Promise.resolve(startScriptNode(ctx));
    ready
      .then(() => ctx.resume())
      .then(() => {
        audio.ready = true;
        if (player.paused()) ctx.suspend();
        state.audioState = ctx.state;
        if (player.playing()) hint.textContent = "";
        ctx.onstatechange = () => (state.audioState = ctx.state);
      })
      .catch((err) => {
        console.warn("cobaltrune: no sound: " + err);
        state.audioState = "failed";
      });
  }

  function startWorklet(ctx) {
    return ctx.audioWorklet.addModule("audio_worklet.js").then(() => {
      const node = new AudioWorkletNode(ctx, "cobalt-output", {
        numberOfInputs: 0,
        outputChannelCount: [2],
      });
      node.port.onmessage = (e) => ([audio.played, audio.starved] = e.data);
      audio.send = (chunk) => node.port.postMessage(chunk, [chunk.buffer]);
      audio.drop = () => node.port.postMessage("drop");
      node.connect(ctx.destination);
    });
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
    return audio !== null && audio.ready && audio.ctx.state === "running";
  }

  function audioPush(samples) {
    if (audio !== null && audio.ready && audio.ctx.state !== "closed") audio.send(samples.slice());
  }

  // Played, less what is still on its way to the speaker. The output says
  // what it played every 12 ms or so, unevenly; the count heard runs on
  // smoothly with the page's clock in between, never further than
  // kMaxAhead beyond the last report, nor behind it.
  function audioHeard() {
    if (!audio) return 0;
    const now = performance.now();
    let heard = audio.heard;
    if (audio.ctx.state === "running" && audio.played > 0)
      heard += ((now - audio.heardMs) * kAudioRate) / 1000;
    heard = Math.min(Math.max(heard, audio.played), audio.played + kMaxAhead);
    audio.heard = heard;
    audio.heardMs = now;
    const latency = audio.ctx.outputLatency || audio.ctx.baseLatency || 0;
    return Math.max(0, heard - latency * kAudioRate);
  }

  const ready = () => audio !== null && audio.ready;
  return {
    start: startAudio,
    running: audioRunning,
    push: audioPush,
    heard: audioHeard,
    played: () => (audio ? audio.played : 0), // sample frames
    starved: () => (audio ? audio.starved : 0), // silence for want of sound
    drop: () => ready() && audio.drop(),
    suspend: () => ready() && audio.ctx.suspend(),
    resume: () => (ready() ? audio.ctx.resume() : Promise.resolve()),
    close: () => audio && audio.ctx.close(),
  };
};
