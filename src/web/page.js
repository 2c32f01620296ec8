// The page around the machine: reads the address's parameters, fetches the
// data files, starts the WebAssembly module and serves its host (Module.page):
// the canvas (the pictures and the text screen, drawn in time with the
// display), the menu choices over it, the keyboard, the audio output and the
// player's controls.
"use strict";

(function () {
  const kCols = 80;
  const kRows = 25;
  const kAudioRate = 44100;
  const kFrameRate = 70.086;
  // Frames the page holds before it drops the oldest (the sound's lead is at
  // most about 0.3 s, 21 frames).
  const kMaxQueued = 40;
  const kBarHideMs = 2500;
  // How far the sound heard may run on beyond what the output last reported.
  const kMaxAhead = 1024;
  const kPlainMessage =
    "Cobaltrune needs a browser with WebAssembly and Web Audio; this one lacks ";

  const params = new URLSearchParams(window.location.search);
  const stage = document.getElementById("stage");
  const screenBox = document.getElementById("screen");
  const canvas = document.getElementById("picture");
  const textScreen = document.getElementById("text");
  const bar = document.getElementById("bar");
  const hint = document.getElementById("hint");
  const clock = document.getElementById("clock");
  const playButton = document.getElementById("play");
  const seekBar = document.getElementById("seek");
  const seekFill = document.getElementById("seek-fill");
  const seekMarks = document.getElementById("seek-marks");
  const context2d = canvas.getContext("2d");

  // What tests and the curious can read: timings, the exit, the console.
  const state = {
    loadStartMs: 0,
    firstPictureMs: -1, // first graphics frame on the canvas
    firstTextMs: -1, // first text screen on the canvas
    exitCode: null,
    exitFrame: null, // frames displayed when the run ended
    endMs: -1, // when the run ended
    audioPlayed: () => (audio ? audio.played : 0), // sample frames
    audioStarved: () => (audio ? audio.starved : 0), // silence for want of sound
    framesShown: 0, // pictures drawn on the canvas
    shownSeconds: 0, // virtual time of the picture on the canvas
    paused: () => paused,
    transcript: "",
    audioState: "off",
    addressError: null,
    screenshot: (fourThree) => screenshotBlob(fourThree),
    seek: (seconds) => seekTo(seconds),
    seeking: false, // a seek's replay runs
    seekStartMs: -1, // when the seek in hand was asked for
    lastSeekMs: -1, // how long the last seek took to its first frame
    lastSeekSeconds: -1, // and that frame's moment
    resumedSeconds: -1, // the moment of the first frame drawn after the last pause
    seekTarget: -1,
    parts: () => parts.map((p) => [p.t, p.name]),
  };
  window.cobaltrune = state;

  // ---------------------------------------------------------------- parameters

  // The parameters the machine takes, as NAME=VALUE arguments; it checks
  // them. A still frame and the scale are the page's own business.
  function machineArguments() {
    const args = [];
    for (const name of ["sound", "port", "keys", "start", "t"])
      if (params.has(name)) args.push(name + "=" + params.get(name));
    // A frame to stop at plays at once: the menus take their defaults (as
    // they do for a moment to open at).
    if (params.has("stop")) args.push("defaults");
    return args;
  }

  function wholeNumber(name) {
    const v = params.get(name);
    return v !== null && /^\d{1,9}$/.test(v) ? Number(v) : null;
  }

  const stillFrame = params.has("stop") ? wholeNumber("stop") : null;
  // t=: the page opens on the frame of that moment, paused; the first click
  // or key plays it, with sound.
  const openedAtMoment = params.has("t") && stillFrame === null;
  const scale = wholeNumber("scale");
  const scaled = scale !== null && scale >= 1;
  // scale=N: the picture at N CSS pixels a pixel, in the top-left corner.
  function sizeBox(width, height) {
    if (!scaled) return;
    screenBox.style.width = width * scale + "px";
    screenBox.style.height = height * scale + "px";
  }
  if (scaled) document.documentElement.classList.add("scaled");
  sizeBox(320, 200);

  // ---------------------------------------------------------------- picture

  // Frames the machine sent ahead of time, oldest first, each drawn when it
  // is due: by the sound heard, or by the page's clock when silent.
  const queue = [];
  const spareImages = [];
  let drawQueued = false;
  let paused = openedAtMoment;
  let pausedAtMs = 0;
  let resuming = false; // the next frame drawn is the first after a pause
  let stepAsked = false; // the machine is to run one frame for a step
  let stepRunning = openedAtMoment; // and the frame it sends is shown at once

  function takeImage(width, height) {
    const i = spareImages.findIndex((img) => img.width === width && img.height === height);
    if (i >= 0) return spareImages.splice(i, 1)[0];
    return context2d.createImageData(width, height);
  }

  function present(rgbaBytes, width, height, seconds, audioClock, due) {
    const image = takeImage(width, height);
    image.data.set(rgbaBytes);
    queue.push({ image, seconds, audioClock, due });
    if (queue.length > kMaxQueued) spareImages.push(queue.shift().image);
    if (stillFrame !== null || stepRunning) {
      stepRunning = false;
      drawLatest(queue.length - 1);
      return;
    }
    queueDraw();
  }

  function queueDraw() {
    if (drawQueued) return;
    drawQueued = true;
    requestAnimationFrame(drawDue);
  }

  function isDue(frame, now, heard) {
    return frame.audioClock ? heard >= frame.due : now >= frame.due;
  }

  // At each of the display's frames: the latest frame that is due.
  function drawDue() {
    drawQueued = false;
    if (paused) return;
    const now = performance.now();
    const heard = audioHeard();
    let latest = -1;
    queue.forEach((f, i) => {
      if (isDue(f, now, heard)) latest = i;
    });
    if (latest >= 0) drawLatest(latest);
    if (queue.length > 0) queueDraw();
  }

  // Draws queue[index] and drops the frames before it.
  function drawLatest(index) {
    const frames = queue.splice(0, index + 1);
    const f = frames.pop();
    for (const old of frames) spareImages.push(old.image);
    draw(f);
  }

  function draw(f) {
    const { width, height } = f.image;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      sizeBox(width, height);
      // The console's text lies over the text screen only.
      textScreen.hidden = width === 320;
    }
    context2d.putImageData(f.image, 0, 0);
    spareImages.push(f.image);
    ++state.framesShown;
    state.shownSeconds = f.seconds;
    if (paused) followInAddress();
    if (resuming) {
      resuming = false;
      state.resumedSeconds = f.seconds;
    }
    if (playWhenShown) {
      playWhenShown = false;
      playOnFirstGesture();
    }
    if (state.seekStartMs >= 0) {
      state.lastSeekMs = performance.now() - state.seekStartMs;
      state.lastSeekSeconds = f.seconds;
      state.seekStartMs = -1;
    }
    const since = performance.now() - state.loadStartMs;
    if (width === 320 && state.firstPictureMs < 0) state.firstPictureMs = since;
    if (width !== 320 && state.firstTextMs < 0) state.firstTextMs = since;
    showTime();
  }

  // ---------------------------------------------------------------- text screen

  // A copy of what the console wrote, as DOS shows it (80x25 characters; a
  // line break returns to the start of the next row, the bottom row scrolls
  // the screen), laid over the canvas as invisible text: it can be selected
  // and read aloud, and a menu's choice ("2. Gravis UltraSound") is a link
  // that types its number. The canvas shows the screen itself.
  const rows = [];
  let cursorX = 0;
  let cursorY = 0;
  let renderQueued = false;
  let reading = false; // the program is waiting for an answer
  // Code page 437's upper half, as the VGA's font draws it.
  const kCp437 =
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

  function decode(bytes) {
    let text = "";
    for (const b of bytes) text += b < 128 ? String.fromCharCode(b) : kCp437[b - 128];
    return text;
  }

  function clearScreen() {
    rows.length = 0;
    for (let y = 0; y < kRows; ++y) rows.push([]);
    cursorX = cursorY = 0;
  }
  clearScreen();

  function newLine() {
    cursorX = 0;
    if (++cursorY >= kRows) {
      rows.shift();
      rows.push([]);
      cursorY = kRows - 1;
    }
  }

  function putText(text) {
    state.transcript += text;
    for (const ch of text) {
      if (ch === "\n") newLine();
      else if (ch === "\r") cursorX = 0;
      else if (ch === "\b") cursorX = Math.max(0, cursorX - 1);
      else if (ch === "\t") cursorX = Math.min(kCols - 1, (cursorX + 8) & ~7);
      else {
        const row = rows[cursorY];
        while (row.length < cursorX) row.push(" ");
        row[cursorX] = ch;
        if (++cursorX >= kCols) newLine();
      }
    }
    queueRender();
  }

  function queueRender() {
    if (renderQueued) return;
    renderQueued = true;
    requestAnimationFrame(renderText);
  }

  function renderText() {
    renderQueued = false;
    const lines = document.createDocumentFragment();
    for (const row of rows) {
      const line = document.createElement("div");
      line.className = "row";
      const text = row.join("").trimEnd();
      const choice = /^(\d)\. /.exec(text);
      if (choice && reading) {
        const link = document.createElement("span");
        link.className = "choice";
        link.textContent = text;
        link.style.width = (100 * text.length) / kCols + "%";
        link.addEventListener("click", () => typeChoice(choice[1]));
        line.appendChild(link);
      } else {
        line.textContent = text;
      }
      lines.appendChild(line);
    }
    textScreen.replaceChildren(lines);
  }

  // A click on a choice types its number and Enter, as a person would; it is
  // a gesture, so it starts the sound too (the document's handler does).
  function typeChoice(digit) {
    if (!reading || paused) return;
    keys.push(digit, "enter");
  }

  function consoleReading(on) {
    if (reading === on) return;
    reading = on;
    queueRender();
  }

  // ---------------------------------------------------------------- keyboard

  const namedKeys = {
    " ": "space",
    Enter: "enter",
    Escape: "esc",
    Tab: "tab",
    Backspace: "backspace",
    ArrowUp: "up",
    ArrowDown: "down",
    ArrowLeft: "left",
    ArrowRight: "right",
  };
  const keys = [];

  // The name of a key as the key script spells it, or null: such keys go to
  // the demo; no other does.
  function keyName(e) {
    if (/^[a-zA-Z]$/.test(e.key)) return e.key;
    const digit = /^(?:Digit|Numpad)(\d)$/.exec(e.code);
    if (digit) return digit[1];
    const fn = /^F(\d{1,2})$/.exec(e.key);
    if (fn && Number(fn[1]) >= 1 && Number(fn[1]) <= 10) return "f" + fn[1];
    return namedKeys[e.key] || null;
  }

  // The player's keys: none of them has a name the demo could be given.
  const playerKeys = {
    Pause: () => togglePause(),
    Backquote: () => togglePause(),
    Period: () => step(),
    Comma: () => stepBack(),
    Slash: (e) => saveScreenshot(e.shiftKey),
    BracketLeft: () => seekBy(-5),
    BracketRight: () => seekBy(5),
    PageUp: () => seekToPart(-1),
    PageDown: () => seekToPart(1),
    Home: () => seekTo(0),
  };
  const repeatingKeys = new Set(["Period", "Comma", "BracketLeft", "BracketRight"]);

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }

  // The page's own keys (F11, and anything with Ctrl, Alt or Meta: the
  // browser's shortcuts) never reach the demo, nor do the player's; while
  // paused no key does.
  function onKeyDown(e) {
    startAudio();
    if (e.key === "F11") {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const action = playerKeys[e.key === "Pause" ? "Pause" : e.code];
    if (action) {
      e.preventDefault();
      if (!e.repeat || repeatingKeys.has(e.code)) action(e);
      return;
    }
    if (state.exitCode !== null) return;
    const name = keyName(e);
    if (!name) return;
    e.preventDefault();
    if (waitingForGesture) playOnFirstGesture();
    else if (!paused) keys.push(name);
  }

  // ---------------------------------------------------------------- player

  function minutesSeconds(seconds) {
    const s = Math.floor(seconds);
    return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
  }

  // The time as m:ss of the run's length, the part's name, and the seek
  // bar's thumb; written only when they change (a change lays the bar out).
  function showTime() {
    const part = partAt(state.shownSeconds);
    const length = runLength();
    let text = minutesSeconds(state.shownSeconds);
    if (length > 0) text += " / " + minutesSeconds(length);
    if (part) text += "  " + part.title;
    if (clock.textContent !== text) clock.textContent = text;
    if (length > 0) {
      const at = Math.min(100, (100 * state.shownSeconds) / length).toFixed(1) + "%";
      if (seekFill.style.width !== at) seekFill.style.width = at;
    }
  }

  // ---------------------------------------------------------------- seeking

  const kPartTitles = {
    run_doom_plasma: "Plasma",
    run_crazy_logo: "Orbiting circles",
    run_star_field: "Star field",
    run_cross_fader: "Slide show",
    run_warp_bear: "Warp",
    run_zoom_bear: "Zoom",
    run_title: "Title",
    run_credits: "Credits",
    run_greetings: "Greetings",
  };
  let parts = []; // {t, name, title}, in time order
  let markedParts = "";

  let machineStarted = false; // the module's functions can be called
  function machineReady() {
    return machineStarted;
  }

  // The parts' starts as the machine knows them: from its scan of the whole
  // run before it began, else as the run reaches them.
  function readParts() {
    if (!machineReady()) return;
    const M = window.Module;
    const found = [];
    for (let i = 0, n = M._cobalt_part_count(); i < n; ++i) {
      const name = M.UTF8ToString(M._cobalt_part_name(i));
      found.push({ t: M._cobalt_part_time(i), name, title: kPartTitles[name] || name });
    }
    parts = found;
    const key = JSON.stringify(found) + runLength();
    if (key !== markedParts) {
      markedParts = key;
      markParts();
    }
  }

  // The seek bar's length: where the run shows its end screen, else the
  // furthest moment known.
  function runLength() {
    const end = machineReady() ? window.Module._cobalt_run_end() : 0;
    if (end > 0) return end;
    const last = parts.length ? parts[parts.length - 1].t : 0;
    return Math.max(last, state.shownSeconds);
  }

  function partAt(seconds) {
    let found = null;
    for (const p of parts) if (p.t <= seconds + 1e-6) found = p;
    return found;
  }

  function markParts() {
    const length = runLength();
    const marks = document.createDocumentFragment();
    if (length > 0)
      for (const p of parts) {
        const mark = document.createElement("span");
        mark.className = "mark";
        mark.style.left = ((100 * p.t) / length).toFixed(2) + "%";
        mark.title = p.title + " (" + minutesSeconds(p.t) + ")";
        marks.appendChild(mark);
      }
    seekMarks.replaceChildren(marks);
  }

  // A seek replays the run from power-on with no output up to the moment;
  // the frames and the sound queued for the moment left are dropped. While
  // paused, the page shows the frame at the moment and stays paused.
  function seekTo(seconds) {
    if (!playing() || !machineReady()) return;
    seconds = Math.max(0, seconds);
    for (const f of queue.splice(0)) spareImages.push(f.image);
    if (audio && audio.ready) audio.drop();
    state.seekStartMs = performance.now();
    state.seekTarget = seconds;
    state.shownSeconds = seconds;
    if (paused) stepRunning = true;
    window.Module._cobalt_seek(seconds);
    showTime();
    showBar();
  }

  function seekBy(seconds) {
    seekTo(state.shownSeconds + seconds);
  }

  // To the start of the next part, or of this one (the one before, within a
  // second of this one's start).
  function seekToPart(direction) {
    readParts();
    const now = state.shownSeconds;
    if (direction > 0) {
      const next = parts.find((p) => p.t > now + 1e-3);
      if (next) seekTo(next.t);
      return;
    }
    const before = parts.filter((p) => p.t < now - 1);
    seekTo(before.length ? before[before.length - 1].t : 0);
  }

  function stepBack() {
    if (paused) seekTo(state.shownSeconds - 1 / kFrameRate);
  }

  function seekBarAt(e) {
    const r = seekBar.getBoundingClientRect();
    const length = runLength();
    if (length > 0 && r.width > 0) seekTo(((e.clientX - r.left) / r.width) * length);
  }

  let barTimer = 0;
  function showBar() {
    bar.classList.add("shown");
    clearTimeout(barTimer);
    barTimer = setTimeout(() => {
      if (!paused && !bar.matches(":hover")) bar.classList.remove("shown");
    }, kBarHideMs);
  }

  function playing() {
    return stillFrame === null && state.exitCode === null && state.addressError === null;
  }

  // Pausing stops the sound where it is, and with it the clock the frames
  // are due by; when silent, the frames due by the page's clock move on by
  // the time the pause took.
  function setPaused(on) {
    if (on === paused || !playing()) return;
    if (on) {
      paused = true;
      pausedAtMs = performance.now();
      if (audio && audio.ready) audio.ctx.suspend();
      followInAddress();
    } else {
      waitingForGesture = false;
      const pausedFor = performance.now() - pausedAtMs;
      for (const f of queue) if (!f.audioClock) f.due += pausedFor;
      stepAsked = stepRunning = false;
      const resumed = audio && audio.ready ? audio.ctx.resume() : Promise.resolve();
      resumed.then(() => {
        paused = false;
        resuming = true;
        queueDraw();
        playButton.textContent = "Pause";
      });
      history.replaceState(null, "", addressWith(null));
    }
    playButton.textContent = paused ? "Play" : "Pause";
    playButton.title = (paused ? "Play" : "Pause") + " (Pause or `)";
    showBar();
  }

  function togglePause() {
    setPaused(!paused);
  }

  // A page opened at a moment plays at the first click or key.
  let waitingForGesture = openedAtMoment;
  // A gesture before the moment's frame came plays it as soon as it comes.
  let playWhenShown = false;
  function playOnFirstGesture() {
    if (!waitingForGesture) return;
    if (state.framesShown === 0) {
      playWhenShown = true;
      return;
    }
    waitingForGesture = false;
    setPaused(false);
  }

  // One frame on while paused: the next one the page holds, else the
  // machine runs to its next.
  function step() {
    if (!paused || !playing()) return;
    if (queue.length > 0) drawLatest(0);
    else stepAsked = true;
  }

  function takeStep() {
    if (!stepAsked) return false;
    stepAsked = false;
    stepRunning = true;
    return true;
  }

  // The address with t= set to the given seconds (null: without it).
  function addressWith(seconds) {
    const p = new URLSearchParams(window.location.search);
    if (seconds === null) p.delete("t");
    else p.set("t", seconds.toFixed(3));
    const query = p.toString();
    return window.location.pathname + (query ? "?" + query : "") + window.location.hash;
  }

  // While paused, the address names the frame shown, so a copied link opens it.
  function followInAddress() {
    if (paused) history.replaceState(null, "", addressWith(state.shownSeconds));
  }

  // The moment the address opens at (t=, seconds or m:ss), for the hint.
  function wantedMoment() {
    const m = /^(?:(\d+):)?(\d+(?:\.\d*)?)$/.exec(params.get("t") || "");
    return m ? Number(m[1] || 0) * 60 + Number(m[2]) : 0;
  }

  // The tab hidden pauses the page; shown again, it plays on where it was.
  let pausedByHiding = false;
  function onVisibility() {
    if (document.hidden && !paused) {
      pausedByHiding = true;
      setPaused(true);
    } else if (!document.hidden && pausedByHiding) {
      pausedByHiding = false;
      setPaused(false);
    }
  }

  function screenshotName(fourThree) {
    const frame = Math.round(state.shownSeconds * kFrameRate);
    return "cobaltrune-" + String(frame).padStart(6, "0") + (fourThree ? "-4x3" : "") + ".png";
  }

  // The frame on the canvas as a PNG: at its own size (320x200, or 720x400
  // for the text screen), or at 4:3, first enlarged by whole pixels and then
  // smoothed to the height, so that the pixels stay sharp.
  function screenshotBlob(fourThree) {
    let source = canvas;
    if (fourThree) {
      const text = canvas.width !== 320;
      const big = document.createElement("canvas");
      big.width = canvas.width * (text ? 2 : 4);
      big.height = canvas.height * (text ? 3 : 5);
      const b = big.getContext("2d");
      b.imageSmoothingEnabled = false;
      b.drawImage(canvas, 0, 0, big.width, big.height);
      source = document.createElement("canvas");
      source.width = big.width;
      source.height = (big.width * 3) / 4;
      const s = source.getContext("2d");
      s.imageSmoothingQuality = "high";
      s.drawImage(big, 0, 0, source.width, source.height);
    }
    return new Promise((resolve) => source.toBlob(resolve, "image/png"));
  }

  function saveScreenshot(fourThree) {
    if (state.framesShown === 0) return;
    const name = screenshotName(fourThree);
    screenshotBlob(fourThree).then((blob) => {
      const a = document.createElement("a");
      a.href = URL.createObjectURL(blob);
      a.download = name;
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    });
  }

  function wireBar() {
    playButton.addEventListener("click", togglePause);
    document.getElementById("step").addEventListener("click", step);
    document.getElementById("shot").addEventListener("click", () => saveScreenshot(false));
    document.getElementById("shot43").addEventListener("click", () => saveScreenshot(true));
    document.getElementById("fullscreen").addEventListener("click", toggleFullscreen);
    // The bar's buttons take no keyboard focus: Space and Enter go to the demo.
    for (const b of bar.querySelectorAll("button"))
      b.addEventListener("mousedown", (e) => e.preventDefault());
    document.addEventListener("mousemove", showBar);
    seekBar.addEventListener("mousedown", (e) => {
      e.preventDefault();
      seekBarAt(e);
    });
    setInterval(() => {
      readParts();
      state.seeking = machineReady() && window.Module._cobalt_seeking() === 1;
    }, 250);
    if (paused) {
      playButton.textContent = "Play";
      hint.textContent = "Click to play from " + minutesSeconds(wantedMoment()) + ".";
    }
    document.addEventListener("visibilitychange", onVisibility);
    showBar();
  }

  // ---------------------------------------------------------------- audio

  // Web Audio at 44.1 kHz, started by the first click or key (browsers allow
  // sound only after a gesture): an AudioWorklet where there is one, else a
  // script processor.
  let audio = null;

  function startAudio() {
    if (audio || !playing()) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    const ctx = new Context({ sampleRate: kAudioRate, latencyHint: "playback" });
    audio = { ctx, ready: false, played: 0, starved: 0, heard: 0, heardMs: 0, send: null, drop: null };
    state.audioState = "starting";
    const ready = ctx.audioWorklet ? startWorklet(ctx) : Promise.resolve(startScriptNode(ctx));
    ready
      .then(() => ctx.resume())
      .then(() => {
        audio.ready = true;
        if (paused) ctx.suspend();
        state.audioState = ctx.state;
        if (playing()) hint.textContent = "";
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

  // ---------------------------------------------------------------- the run

  function finished(code, stopped, frame) {
    state.exitCode = code;
    state.exitFrame = frame;
    state.endMs = performance.now() - state.loadStartMs;
    paused = false;
    reading = false;
    hint.textContent = "";
    renderText(); // the last screen is on the page when the end is announced
    if (stillFrame !== null)
      document.title = stopped ? "cobaltrune: frame " + frame : "cobaltrune: exit " + code;
    // The sound still queued plays out and the frames due meanwhile are
    // drawn; then the last frame stays, whatever the sound did.
    setTimeout(() => {
      if (queue.length > 0) drawLatest(queue.length - 1);
      if (audio) audio.ctx.close();
    }, 600);
  }

  function addressError(text) {
    state.addressError = text;
    plainMessage(text);
    document.title = "cobaltrune: exit 64";
  }

  function plainMessage(text) {
    document.body.replaceChildren();
    const p = document.createElement("p");
    p.className = "message";
    p.textContent = text;
    document.body.appendChild(p);
  }

  function missingFeature() {
    if (typeof WebAssembly !== "object") return "WebAssembly";
    if (stillFrame === null && !(window.AudioContext || window.webkitAudioContext))
      return "Web Audio";
    return null;
  }

  // The data files the build put beside the page; one that cannot be had is
  // left out, and the demo says so itself when it opens it.
  function fetchData() {
    return fetch("data/files.txt")
      .then((r) => (r.ok ? r.text() : ""))
      .then((list) => {
        const names = list.split("\n").filter((n) => /^[\w.]+$/.test(n));
        return Promise.all(
          names.map((name) =>
            fetch("data/" + name)
              .then((r) => (r.ok ? r.arrayBuffer() : null))
              .catch(() => null)
              .then((bytes) => ({ name, bytes })),
          ),
        );
      });
  }

  function start() {
    state.loadStartMs = 0; // performance.now() counts from the page's load
    const lacking = missingFeature();
    if (lacking) {
      plainMessage(kPlainMessage + lacking + ".");
      return;
    }
    if (stillFrame !== null) document.documentElement.classList.add("still");
    if (params.has("stop") && stillFrame === null) {
      addressError("stop= needs a frame number, e.g. stop=2000");
      return;
    }
    document.addEventListener("keydown", onKeyDown);
    document.addEventListener("click", (e) => {
      startAudio();
      if (!bar.contains(e.target)) playOnFirstGesture();
    });
    wireBar();
    // The module loads while the data files come; it waits for them.
    const data = fetchData();
    window.Module = {
      arguments: machineArguments(),
      page: {
        stillFrame: () => (stillFrame === null ? -1 : stillFrame),
        present,
        consoleWrite: (bytes, clear) => {
          if (clear) clearScreen();
          putText(decode(bytes));
        },
        consoleReading,
        takeKey: () => (keys.length ? keys.shift() : null),
        paused: () => paused,
        stepWanted: takeStep,
        audioRunning,
        audioPush,
        audioHeard,
        audioStarved: () => (audio ? audio.starved : 0),
        addressError,
        finished,
      },
      preRun: [
        () => {
          const M = window.Module;
          M.addRunDependency("data");
          data.then((files) => {
            M.FS.mkdir("/data");
            for (const f of files)
              if (f.bytes) M.FS.writeFile("/data/" + f.name, new Uint8Array(f.bytes));
            M.removeRunDependency("data");
          });
        },
      ],
      onRuntimeInitialized: () => (machineStarted = true),
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      onAbort: (what) => plainMessage("Cobaltrune stopped: " + what),
    };
    const script = document.createElement("script");
    script.src = "cobaltrune.js";
    script.onerror = () => plainMessage("Cobaltrune could not load its program (cobaltrune.js).");
    document.body.appendChild(script);
  }

  start();
})();
