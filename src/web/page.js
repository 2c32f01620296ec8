// The page around the machine: checks the address's parameters, fetches the
// data files, starts the WebAssembly module and serves its host (Module.page):
// the canvas (the pictures and the text screen, drawn in time with the
// display), the keyboard and the player's controls. The text over the canvas
// (text_screen.js), the sound output (audio_output.js), the player bar's
// read-outs (player_bar.js) and the run's timeline (timeline.js) are modules
// of their own. What the page shares with the curious and with tests is
// window.cobaltrune (and the module, window.Module).
import { createAudioOutput } from "./audio_output.js";
import { createPlayerBar, minutesSeconds } from "./player_bar.js";
import { createTextScreen } from "./text_screen.js";
import { createTimeline, loadTimelines, timelineKey } from "./timeline.js";

{
  const kFrameRate = 70.086;
  // Frames the page holds before it drops the oldest (the sound's lead is at
  // most about 0.3 s, 21 frames).
  const kMaxQueued = 40;
  const kBarHideMs = 2500;
  // A seek that takes longer than this shows how far it has come.
  const kSeekProgressMs = 500;
  // The address's parameters: those the machine takes (it checks them) and
  // the page's own.
  const kMachineParams = ["sound", "port", "machine", "keys", "start", "t"];
  const kPageParams = ["stop", "scale"];
  const kMaxScale = 16;
  const kPlainMessage =
    "Cobaltrune needs a browser with WebAssembly and Web Audio; this one lacks ";

  const params = new URLSearchParams(window.location.search);
  const stage = document.getElementById("stage");
  const screenBox = document.getElementById("screen");
  const canvas = document.getElementById("picture");
  const textScreen = document.getElementById("text");
  const bar = document.getElementById("bar");
  const hint = document.getElementById("hint");
  const playButton = document.getElementById("play");
  const seekBar = document.getElementById("seek");
  const context2d = canvas.getContext("2d");

  // What tests and the curious can read: timings, the exit, the console.
  const state = {
    loadStartMs: 0,
    firstPictureMs: -1, // first graphics frame on the canvas
    firstTextMs: -1, // first text screen on the canvas
    firstPictureTimeline: null, // {length, parts} the bar knew at the first picture
    exitCode: null,
    exitFrame: null, // frames displayed when the run ended
    endMs: -1, // when the run ended
    audioPlayed: () => sound.played(), // sample frames
    audioStarved: () => sound.starved(), // silence for want of sound
    framesShown: 0, // pictures drawn on the canvas
    shownSeconds: 0, // virtual time of the picture on the canvas
    paused: () => paused,
    ended: false, // the program ended and its last screen stays; a seek plays again
    keyWait: false, // the demo waits for a key with its picture still
    note: "", // what the page said of the address (t= beyond the run)
    transcript: "",
    audioState: "off",
    addressError: null,
    screenshot: (fourThree) => playerBar.screenshotBlob(fourThree),
    seek: (seconds) => seekTo(seconds),
    seeking: false, // a seek's replay runs
    seekStartMs: -1, // when the seek in hand was asked for
    lastSeekMs: -1, // how long the last seek took to its first frame
    lastSeekSeconds: -1, // and that frame's moment
    resumedSeconds: -1, // the moment of the first frame drawn after the last pause
    seekTarget: -1,
    parts: () => playerBar.parts().map((p) => [p.t, p.name]),
    runLength: () => timeline.runEnd(), // 0 while not known
    // A scan of the run in a worker, for the address given as NAME=VALUE
    // arguments: resolves to {parts, end}.
    scan: (args) => scanOnce(args),
  };
  window.cobaltrune = state;
  const screen = createTextScreen(textScreen, state, (digit) => {
    // A choice clicked is a gesture, so it starts the sound too (the
    // document's handler does); while paused it types nothing.
    if (!paused) keys.push(digit, "enter");
  });
  // The sound output writes on the hint line when sound fails and clears it
  // when sound starts; a wait for a key and the end's note stay said (a
  // click on an ended run starts the sound too).
  const soundHint = {
    get textContent() {
      return hint.textContent;
    },
    set textContent(text) {
      if (text !== "" || !(state.keyWait || state.ended)) hint.textContent = text;
    },
  };
  const sound = createAudioOutput(state, { playing, paused: () => paused }, soundHint);
  const timeline = createTimeline();
  const playerBar = createPlayerBar(state, timeline, kFrameRate);
  timeline.onChange(() => {
    playerBar.readParts();
    playerBar.showTime();
    clampToEnd();
  });

  // ---------------------------------------------------------------- parameters

  // The parameters the machine takes, as NAME=VALUE arguments; it checks
  // them. A still frame and the scale are the page's own business. `moment`
  // replaces the address's t= (a moment beyond the run's end opens at it).
  function machineArguments(moment = null) {
    const args = [];
    for (const name of kMachineParams)
      if (params.has(name)) args.push(name + "=" + (name === "t" && moment !== null ? moment : params.get(name)));
    // A frame to stop at plays at once: the menus take their defaults (as
    // they do for a moment to open at).
    if (params.has("stop")) args.push("defaults");
    return args;
  }

  // What is wrong with the page's own parameters and the names, or null.
  function addressProblem() {
    const known = kMachineParams.concat(kPageParams);
    const seen = new Set();
    for (const name of params.keys()) {
      if (!known.includes(name))
        return (
          name + "= is not one of the page's settings: use " +
          known.slice(0, -1).join(", ") + " or " + known[known.length - 1]
        );
      if (seen.has(name)) return name + "= is given twice";
      seen.add(name);
    }
    if (params.has("start") && !/^[0-5]$/.test(params.get("start")))
      return (
        "start=" + params.get("start") + " is not a start part: use a whole number from 0 to 5"
      );
    if (params.has("stop") && stillFrame === null) return "stop= needs a frame number, e.g. stop=2000";
    if (params.has("scale") && !scaled)
      return "scale=" + params.get("scale") + " is not a size: use a whole number from 1 to " + kMaxScale;
    return null;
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
  const scaled = scale !== null && scale >= 1 && scale <= kMaxScale;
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

  // The bar names the machine the demo runs on, once it has powered on.
  const machineName = document.getElementById("machine");
  function showMachine() {
    if (machineName.textContent || !window.Module._cobalt_machine_title) return;
    machineName.textContent = window.Module.UTF8ToString(window.Module._cobalt_machine_title());
  }

  // A picture, or with none only the moment of the one before (unchanged).
  function present(rgbaBytes, width, height, seconds, audioClock, due) {
    showMachine();
    let image = null;
    if (rgbaBytes) {
      image = takeImage(width, height);
      image.data.set(rgbaBytes);
    }
    queue.push({ image, seconds, audioClock, due });
    if (queue.length > kMaxQueued) dropOldest();
    // Still mode, a frame step, a seek's first frame and the frames due at
    // once (up to the first picture) are drawn as they come.
    const atOnce = stillFrame !== null || stepRunning || state.seekStartMs >= 0;
    if (atOnce || (!audioClock && due === 0)) {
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

  // The oldest frame goes; its picture stays for the moment after it if
  // that one has none of its own.
  function dropOldest() {
    const old = queue.shift();
    if (!old.image) return;
    if (queue.length && !queue[0].image) queue[0].image = old.image;
    else spareImages.push(old.image);
  }

  function isDue(frame, now, heard) {
    return frame.audioClock ? heard >= frame.due : now >= frame.due;
  }

  // At each of the display's frames: the latest frame that is due.
  function drawDue() {
    drawQueued = false;
    if (paused) return;
    const now = performance.now();
    const heard = sound.heard();
    let latest = -1;
    queue.forEach((f, i) => {
      if (isDue(f, now, heard)) latest = i;
    });
    if (latest >= 0) drawLatest(latest);
    if (queue.length > 0) queueDraw();
  }

  // Shows queue[index] and drops the frames before it: the latest picture
  // among them is drawn, and the clock goes to queue[index]'s moment.
  function drawLatest(index) {
    const frames = queue.splice(0, index + 1);
    let picture = null;
    for (const f of frames) {
      if (!f.image) continue;
      if (picture) spareImages.push(picture);
      picture = f.image;
    }
    draw(picture, frames[frames.length - 1].seconds);
  }

  function draw(image, seconds) {
    if (image) {
      const { width, height } = image;
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        sizeBox(width, height);
        // The console's text lies over the text screen only.
        textScreen.hidden = width === 320;
      }
      context2d.putImageData(image, 0, 0);
      spareImages.push(image);
      ++state.framesShown;
    }
    state.shownSeconds = seconds;
    if (keyWaitFrom >= 0 && seconds >= keyWaitFrom) {
      keyWaitFrom = -1;
      showKeyWait(true);
    }
    noteWaitAtTheEnd(seconds);
    if (paused) followInAddress();
    if (resuming) {
      resuming = false;
      state.resumedSeconds = seconds;
    }
    if (playWhenShown) {
      playWhenShown = false;
      playOnFirstGesture();
    }
    if (state.seekStartMs >= 0) {
      state.lastSeekMs = performance.now() - state.seekStartMs;
      state.lastSeekSeconds = seconds;
      state.seekStartMs = -1;
      if (hint.textContent.startsWith(kSeeking))
        hint.textContent = waitingForGesture ? momentHint() : "";
    }
    const since = performance.now() - state.loadStartMs;
    if (image && image.width === 320 && state.firstPictureMs < 0) {
      state.firstPictureMs = since;
      readReached();
      state.firstPictureTimeline = { length: timeline.runEnd(), parts: timeline.parts().length };
    }
    if (image && image.width !== 320 && state.firstTextMs < 0) state.firstTextMs = since;
    playerBar.showTime();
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
    Slash: (e) => playerBar.saveScreenshot(e.shiftKey),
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
    sound.start();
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
    else if (!paused) typeKey(name);
  }

  // A key for the demo. Once it plays, a key may take the run another way:
  // the timeline forgets what it foresaw after now and scans the run again
  // with the keys typed so far, at the scan's moments (once the time the
  // menus took is known; until then the scan that learns it starts the new
  // one).
  // The key the demo waits for at its end ends the run where it was foreseen.
  const typedKeys = [];
  function typeKey(name) {
    keys.push(name);
    if (state.keyWait) endKeyTyped = true;
    if (state.firstPictureMs < 0 || state.ended || state.keyWait) return;
    const t = state.shownSeconds;
    timeline.forgetAfter(t);
    typedKeys.push(t.toFixed(6) + ":" + name);
    const shift = timeline.shift();
    if (shift !== null) startScan(shift);
  }

  // ---------------------------------------------------------------- player

  // ---------------------------------------------------------------- seeking

  let machineStarted = false; // the module's functions can be called
  function machineReady() {
    return machineStarted;
  }

  // A seek replays the run from power-on with no output up to the moment;
  // the frames and the sound queued for the moment left are dropped. While
  // paused, the page shows the frame at the moment and stays paused.
  // Not beyond the run's end, once it is known. After the end a seek plays
  // the run again; one to the end or beyond stays on the end screen.
  function seekTo(seconds) {
    if (!playing() || !machineReady()) return;
    endKeyTyped = false;
    const end = timeline.runEnd();
    if (state.ended && end > 0 && seconds >= end) {
      showBar();
      return;
    }
    seconds = Math.max(0, end > 0 ? Math.min(seconds, end) : seconds);
    for (const f of queue.splice(0)) if (f.image) spareImages.push(f.image);
    sound.drop();
    if (state.ended) playAgain();
    seekFrom = seconds > state.shownSeconds ? state.shownSeconds : 0;
    state.seekStartMs = performance.now();
    state.seekTarget = seconds;
    state.shownSeconds = seconds;
    if (paused) stepRunning = true;
    window.Module._cobalt_seek(seconds);
    playerBar.showTime();
    showBar();
  }

  // A seek's replay that takes a while shows how far it has come, in the
  // hint and on the seek bar.
  const kSeeking = "Seeking to ";
  let seekFrom = 0;
  function showSeekProgress() {
    if (state.seekStartMs < 0 || performance.now() - state.seekStartMs < kSeekProgressMs) return;
    const at = window.Module._cobalt_replay_now();
    if (at < 0) return;
    const span = state.seekTarget - seekFrom;
    const done = span > 0 ? Math.min(1, Math.max(0, (at - seekFrom) / span)) : 1;
    hint.textContent =
      kSeeking + minutesSeconds(state.seekTarget) + ": " + Math.round(100 * done) + " %";
    playerBar.showTime(at);
    showBar();
  }

  // t= beyond the run's end opens at the end, and says so; a seek beyond it
  // (asked before the end was known) goes back to it.
  let momentClamped = false;
  function clampToEnd() {
    const end = timeline.runEnd();
    if (end <= 0 || !machineReady()) return;
    if (openedAtMoment && !momentClamped && wantedMoment() > end) {
      momentClamped = true;
      seekTo(end);
      noteMoment(end);
    } else if (state.seekTarget > end && state.seekStartMs >= 0) {
      seekTo(end);
    }
  }

  function noteMoment(end) {
    state.note =
      "The run ends at " + minutesSeconds(end) + ": t=" + params.get("t") + " opens at its end.";
    hint.textContent = momentHint();
  }

  // What the hint says of the moment the page opened at (or was taken to),
  // until it plays.
  function momentHint() {
    if (!waitingForGesture) return state.note;
    if (state.note) return state.note + " Click to play.";
    return "Click to play from " + minutesSeconds(state.shownSeconds) + ".";
  }

  function seekBy(seconds) {
    seekTo(state.shownSeconds + seconds);
  }

  // To the start of the next part, or of this one (the one before, within a
  // second of this one's start).
  function seekToPart(direction) {
    playerBar.readParts();
    const now = state.shownSeconds;
    if (direction > 0) {
      const next = playerBar.parts().find((p) => p.t > now + 1e-3);
      if (next) seekTo(next.t);
      return;
    }
    const before = playerBar.parts().filter((p) => p.t < now - 1);
    seekTo(before.length ? before[before.length - 1].t : 0);
  }

  function stepBack() {
    if (paused) seekTo(state.shownSeconds - 1 / kFrameRate);
  }

  function seekBarAt(e) {
    const r = seekBar.getBoundingClientRect();
    const length = playerBar.runLength();
    if (length > 0 && r.width > 0) seekTo(((e.clientX - r.left) / r.width) * length);
  }

  let barTimer = 0;
  function showBar() {
    bar.classList.add("shown");
    clearTimeout(barTimer);
    // It stays while the demo waits for a key: its hint says which goes on.
    barTimer = setTimeout(() => {
      if (!paused && !state.keyWait && !bar.matches(":hover")) bar.classList.remove("shown");
    }, kBarHideMs);
  }

  // The player's controls work while the run plays and after its end.
  function playing() {
    return stillFrame === null && state.addressError === null;
  }

  // Pausing stops the sound where it is, and with it the clock the frames
  // are due by; when silent, the frames due by the page's clock move on by
  // the time the pause took.
  function setPaused(on) {
    if (on === paused || !playing() || (on && state.ended)) return;
    if (on) {
      paused = true;
      pausedAtMs = performance.now();
      sound.suspend();
      followInAddress();
    } else {
      waitingForGesture = false;
      const pausedFor = performance.now() - pausedAtMs;
      for (const f of queue) if (!f.audioClock) f.due += pausedFor;
      stepAsked = stepRunning = false;
      const resumed = sound.resume();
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

  // The parts the run has reached, from the machine.
  function readReached() {
    const M = window.Module;
    const reached = [];
    for (let i = 0, n = M._cobalt_part_count(); i < n; ++i)
      reached.push({ t: M._cobalt_part_time(i), name: M.UTF8ToString(M._cobalt_part_name(i)) });
    timeline.reach(reached);
  }

  function wireBar() {
    playButton.addEventListener("click", togglePause);
    document.getElementById("step").addEventListener("click", step);
    document
      .getElementById("shot")
      .addEventListener("click", () => playerBar.saveScreenshot(false));
    document
      .getElementById("shot43")
      .addEventListener("click", () => playerBar.saveScreenshot(true));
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
      if (!machineReady()) return;
      readReached();
      state.seeking = window.Module._cobalt_seeking() === 1;
      showSeekProgress();
    }, 100);
    if (paused) {
      playButton.textContent = "Play";
      hint.textContent = "Click to play from " + minutesSeconds(wantedMoment()) + ".";
    }
    document.addEventListener("visibilitychange", onVisibility);
    showBar();
  }

  // ---------------------------------------------------------------- the run

  // The program ended. In still mode that is all; else its last screen
  // stays, the clock says so, and a seek (Home: the start) plays it again.
  let endTimer = 0;
  function finished(code, stopped, frame) {
    state.exitCode = code;
    state.exitFrame = frame;
    state.endMs = performance.now() - state.loadStartMs;
    keyWait(false);
    hint.textContent = state.note;
    screen.finish(); // the last screen is on the page when the end is announced
    if (stillFrame !== null) {
      document.title = stopped ? "cobaltrune: frame " + frame : "cobaltrune: exit " + code;
      return;
    }
    if (paused) setPaused(false);
    state.ended = true;
    // The sound still queued plays out and the frames due meanwhile are
    // drawn; then the last frame stays, whatever the sound did.
    endTimer = setTimeout(() => {
      if (queue.length > 0) drawLatest(queue.length - 1);
      sound.suspend();
      hint.textContent = (state.note || "The end.") + " Home plays it again.";
      playerBar.showTime();
      showBar();
    }, 600);
    playerBar.showTime();
  }

  function playAgain() {
    clearTimeout(endTimer);
    state.ended = false;
    state.exitCode = null;
    hint.textContent = "";
    sound.resume();
  }

  // The demo waits for a key with its picture still (at its end): any key
  // goes on. Said when the frame of that moment is shown.
  const kKeyWait = "Press any key to go on.";
  let keyWaitFrom = -1;
  function keyWait(on) {
    keyWaitFrom = on ? (queue.length ? queue[queue.length - 1].seconds : state.shownSeconds) : -1;
    if (!on) showKeyWait(false);
  }

  // The run's length is its length with the key the demo waits for at its
  // end pressed at once: a run that plays at or past it with its picture
  // still on (not the end screen's text) waits for that key. Said at once,
  // where the machine's own watch needs seconds of a still picture after a
  // seek (or an address that opens at the end) to tell it.
  let waitAtTheEnd = false;
  let endKeyTyped = false; // the key it waits for is on its way
  function noteWaitAtTheEnd(seconds) {
    const end = timeline.runEnd();
    const there =
      end > 0 && seconds >= end && canvas.width === 320 && !state.ended && !endKeyTyped;
    if (there && !state.keyWait && !paused && !waitingForGesture) {
      waitAtTheEnd = true;
      showKeyWait(true);
    } else if (!there && waitAtTheEnd) {
      waitAtTheEnd = false;
      if (keyWaitFrom < 0) showKeyWait(false);
    }
  }

  function showKeyWait(on) {
    state.keyWait = on;
    playerBar.showTime();
    if (on) {
      hint.textContent = kKeyWait;
      showBar();
    } else if (hint.textContent === kKeyWait) {
      hint.textContent = "";
      showBar();  // hides in its time again
    }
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

  // The program's table of the parts' names: {entry: name in words}.
  function partTitles(M) {
    const table = {};
    for (let i = 0, n = M._cobalt_part_names(); i < n; ++i)
      table[M.UTF8ToString(M._cobalt_part_names_entry(i))] = M.UTF8ToString(
        M._cobalt_part_names_title(i),
      );
    return table;
  }

  // The scan of the run in a worker (when the build's timelines do not have
  // it, or after a key typed into the run): the address's scripted keys and
  // the keys typed so far, at the scan's moments, `shift` earlier than the
  // page's run's (the time the menus took in the page; 0 when the address
  // answers them). A new scan replaces the one before.
  let scanWorker = null;
  let dataFiles = [];
  function startScan(shift = 0) {
    scanWorker = timeline.scan(scanArguments(keysForScan(shift)), dataFiles, shift);
  }

  // The scripted and typed keys `shift` earlier, as one key script (in a
  // list, empty when none is left); a key that comes while the page's menus
  // were being answered is left out.
  function keysForScan(shift) {
    const scripted = params.has("keys") ? params.get("keys").split(",") : [];
    const keys = [];
    for (const entry of scripted.concat(typedKeys)) {
      const i = entry.indexOf(":");
      const t = Number(entry.slice(0, i)) - shift;
      if (t >= 0) keys.push(t.toFixed(9).replace(/\.?0+$/, "") + entry.slice(i));
    }
    return keys.length ? [keys.join(",")] : [];
  }

  // The address's arguments for a scan, with these keys (a list of key
  // scripts) and the menus answered at the start.
  function scanArguments(keyScripts) {
    if (scanWorker) scanWorker.terminate();
    const args = machineArguments().filter((a) => !a.startsWith("t=") && !a.startsWith("keys="));
    if (keyScripts.length) args.push("keys=" + keyScripts.join(","));
    if (!args.includes("defaults") && !params.has("sound") && !params.has("port"))
      args.push("defaults");
    return args;
  }

  // The menus answered in the page: the run is later than a run answered at
  // its start by as long as they took, learnt when its first part begins.
  // Whatever the answers, the sound keeps the run's timing, so a scan with
  // the menus' defaults foresees the run. Scripted and typed keys come at the
  // page's run's moments: once the shift is known, they are scanned that
  // much earlier.
  function scanAnsweredInPage() {
    scanWorker = timeline.scan(scanArguments([]), dataFiles, null, (shift) => {
      if (params.has("keys") || typedKeys.length) startScan(shift);
    });
  }

  function scanOnce(args) {
    return new Promise((resolve) => {
      const worker = new Worker("scan_worker.js", { type: "module" });
      const parts = [];
      worker.onmessage = (e) => {
        if (e.data.part) parts.push(e.data.part);
        if (e.data.end !== undefined || e.data.failed) {
          worker.terminate();
          resolve({ parts, end: e.data.end === undefined ? null : e.data.end });
        }
      };
      worker.postMessage({ args, files: dataFiles });
    });
  }

  // The menus are answered by the address (t= and stop= take the defaults).
  const answersMenus =
    params.has("sound") || params.has("port") || params.has("t") || params.has("stop");

  // The run's timeline from the build's, else from a scan; and the moment
  // t= asks for, not beyond the run's end.
  function knowTimeline(timelines) {
    if (stillFrame !== null) return null;
    const key = timelineKey(params);
    if (key && timelines[key]) {
      timeline.foresee(timelines[key], answersMenus);
      const end = timelines[key].end;
      if (openedAtMoment && wantedMoment() > end) {
        momentClamped = true;
        noteMoment(end);
        return end.toFixed(6);
      }
    } else if (answersMenus) {
      startScan(0);
    } else {
      scanAnsweredInPage();
    }
    return null;
  }

  function start() {
    state.loadStartMs = 0; // performance.now() counts from the page's load
    const lacking = missingFeature();
    if (lacking) {
      plainMessage(kPlainMessage + lacking + ".");
      return;
    }
    const problem = addressProblem();
    if (problem) {
      addressError(problem);
      return;
    }
    if (stillFrame !== null) document.documentElement.classList.add("still");
    document.addEventListener("keydown", onKeyDown);
    document.addEventListener("click", (e) => {
      sound.start();
      if (!bar.contains(e.target)) playOnFirstGesture();
    });
    wireBar();
    // The module loads while the data files and the timelines come.
    const data = fetchData();
    const timelines = stillFrame === null ? loadTimelines() : Promise.resolve({});
    const moduleArg = {
      noInitialRun: true,
      page: {
        stillFrame: () => (stillFrame === null ? -1 : stillFrame),
        present,
        consoleWrite: screen.write,
        consoleReading: screen.reading,
        takeKey: () => (keys.length ? keys.shift() : null),
        paused: () => paused,
        stepWanted: takeStep,
        audioRunning: sound.running,
        audioPush: sound.push,
        audioHeard: sound.heard,
        audioStarved: sound.starved,
        addressError,
        finished,
        keyWait,
      },
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      onAbort: (what) => plainMessage("Cobaltrune stopped: " + what),
    };
    window.Module = moduleArg;
    const program = import("./cobaltrune.js").then((m) => m.default(moduleArg));
    Promise.all([program, data, timelines]).then(
      ([M, files, known]) => {
        dataFiles = files;
        M.FS.mkdir("/data");
        for (const f of files)
          if (f.bytes) M.FS.writeFile("/data/" + f.name, new Uint8Array(f.bytes));
        playerBar.setTitles(partTitles(M));
        const moment = knowTimeline(known);
        machineStarted = true;
        M.callMain(machineArguments(moment));
      },
      () => plainMessage("Cobaltrune could not load its program (cobaltrune.js)."),
    );
  }

  start();
}
