// The page around the machine: reads the address's parameters, fetches the
// data files, starts the WebAssembly module and serves its host (Module.page):
// the canvas, the 80x25 text screen, the keyboard and the audio output.
"use strict";

(function () {
  const kWidth = 320;
  const kHeight = 200;
  const kCols = 80;
  const kRows = 25;
  const kAudioRate = 44100;
  const kPlainMessage =
    "Cobaltrune needs a browser with WebAssembly and Web Audio; this one lacks ";

  const params = new URLSearchParams(window.location.search);
  const stage = document.getElementById("stage");
  const screenBox = document.getElementById("screen");
  const canvas = document.getElementById("picture");
  const textScreen = document.getElementById("text");
  const context2d = canvas.getContext("2d");
  let image = context2d.createImageData(kWidth, kHeight);

  // What tests and the curious can read: timings, the exit, the console.
  const state = {
    loadStartMs: 0,
    firstPictureMs: -1, // first graphics frame on the canvas
    firstTextMs: -1, // first text on the text screen
    exitCode: null,
    exitFrame: null, // frames displayed when the run ended
    endMs: -1, // when the run ended
    audioPlayed: () => (audio ? audio.played : 0), // sample frames
    audioStarved: () => (audio ? audio.starved : 0), // silence for want of sound
    framesShown: 0, // pictures drawn on the canvas
    transcript: "",
    audioState: "off",
  };
  window.cobaltrune = state;

  // ---------------------------------------------------------------- parameters

  // URL parameters become the native program's command line, so the same
  // parser checks them. A still frame is the page's own business.
  function commandLine() {
    const args = [];
    if (params.has("sound")) args.push("--sound", params.get("sound"));
    if (params.has("port")) args.push("--gus-port", params.get("port"));
    if (params.has("keys")) args.push("--keys", params.get("keys"));
    if (params.has("start")) args.push("--", params.get("start"));
    return args;
  }

  function wholeNumber(name) {
    const v = params.get(name);
    return v !== null && /^\d{1,9}$/.test(v) ? Number(v) : null;
  }

  const stillFrame = params.has("stop") ? wholeNumber("stop") : null;
  const scale = wholeNumber("scale");
  const scaled = scale !== null && scale >= 1;
  // scale=N: the picture at N CSS pixels a pixel, in the top-left corner.
  function sizeBox(width, height) {
    if (!scaled) return;
    screenBox.style.width = width * scale + "px";
    screenBox.style.height = height * scale + "px";
  }
  if (scaled) document.documentElement.classList.add("scaled");
  sizeBox(kWidth, kHeight);

  // ---------------------------------------------------------------- picture

  // The picture as the machine's colours made it: RGBA, 320x200 in the
  // graphics modes, 720x400 for a still frame of the text mode.
  function present(rgbaBytes, width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      image = context2d.createImageData(width, height);
      sizeBox(width, height);
    }
    image.data.set(rgbaBytes);
    context2d.putImageData(image, 0, 0);
    ++state.framesShown;
    if (state.firstPictureMs < 0) state.firstPictureMs = performance.now() - state.loadStartMs;
  }

  function showPicture(on) {
    canvas.hidden = !on;
    textScreen.hidden = on;
  }

  // ---------------------------------------------------------------- text screen

  // The console as DOS shows it: 80x25 characters, a line break returns the
  // cursor to the start of the next row, the bottom row scrolls the screen.
  const rows = [];
  let cursorX = 0;
  let cursorY = 0;
  let renderQueued = false;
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

  // A menu's choice ("2. Gravis UltraSound") is a link that types its number.
  function renderText() {
    renderQueued = false;
    const lines = document.createDocumentFragment();
    rows.forEach((row, y) => {
      const line = document.createElement("div");
      line.className = "row";
      let text = row.join("");
      const choice = /^(\d)\. /.exec(text);
      if (choice && reading) {
        const link = document.createElement("span");
        link.className = "choice";
        link.textContent = text;
        link.addEventListener("click", (e) => {
          e.stopPropagation();
          typeLine(choice[1]);
        });
        line.appendChild(link);
      } else if (y === cursorY && reading) {
        line.appendChild(document.createTextNode(text.padEnd(cursorX)));
        const cursor = document.createElement("span");
        cursor.className = "cursor";
        cursor.textContent = "_";
        line.appendChild(cursor);
      } else {
        line.textContent = text;
      }
      lines.appendChild(line);
    });
    textScreen.replaceChildren(lines);
    if (state.firstTextMs < 0) state.firstTextMs = performance.now() - state.loadStartMs;
  }

  // What is typed at the text screen: a line edited as a terminal does, and
  // given to the program when Enter ends it.
  let editLine = "";
  const input = [];
  let reading = false; // the program is waiting for an answer
  let readingSince = 0;

  function typeLine(text) {
    for (const ch of text) typeChar(ch);
    typeEnter();
  }
  function typeChar(ch) {
    editLine += ch;
    putText(ch);
  }
  function typeBackspace() {
    if (!editLine) return;
    editLine = editLine.slice(0, -1);
    cursorX = Math.max(0, cursorX - 1);
    rows[cursorY].length = cursorX;
    queueRender();
  }
  function typeEnter() {
    putText("\n");
    for (const b of new TextEncoder().encode(editLine + "\n")) input.push(b);
    editLine = "";
  }

  function consoleRead() {
    if (input.length > 0) {
      reading = false;
      return input.shift();
    }
    if (!reading) {
      reading = true;
      readingSince = performance.now();
      queueRender();
    }
    return -1;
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

  // The name of a key as the key script spells it, or null.
  function keyName(e) {
    if (/^[a-zA-Z]$/.test(e.key)) return e.key;
    const digit = /^(?:Digit|Numpad)(\d)$/.exec(e.code);
    if (digit) return digit[1];
    const fn = /^F(\d{1,2})$/.exec(e.key);
    if (fn && Number(fn[1]) >= 1 && Number(fn[1]) <= 10) return "f" + fn[1];
    return namedKeys[e.key] || null;
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }

  // The page's own keys (F11, and anything with Ctrl, Alt or Meta: the
  // browser's shortcuts) never reach the demo.
  function onKeyDown(e) {
    startAudio();
    if (e.key === "F11") {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    if (state.exitCode !== null) return;
    if (!canvas.hidden) {
      const name = keyName(e);
      if (name) {
        e.preventDefault();
        keys.push(name);
      }
      return;
    }
    // At the text screen the keyboard types, as at a terminal.
    if (e.key === "Enter") typeEnter();
    else if (e.key === "Backspace") typeBackspace();
    else if (e.key.length === 1 && e.key >= " " && e.key <= "~") typeChar(e.key);
    else return;
    e.preventDefault();
  }

  // ---------------------------------------------------------------- audio

  // Web Audio at 44.1 kHz, started by the first click or key (browsers allow
  // sound only after a gesture): an AudioWorklet where there is one, else a
  // script processor.
  let audio = null;

  function startAudio() {
    if (audio || stillFrame !== null || state.exitCode !== null) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    const ctx = new Context({ sampleRate: kAudioRate, latencyHint: "interactive" });
    audio = { ctx, ready: false, played: 0, starved: 0, send: null };
    state.audioState = "starting";
    const ready = ctx.audioWorklet ? startWorklet(ctx) : Promise.resolve(startScriptNode(ctx));
    ready
      .then(() => ctx.resume())
      .then(() => {
        audio.ready = true;
        state.audioState = ctx.state;
        document.getElementById("hint").textContent = "Keys go to the demo; F11: full screen.";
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
    node.connect(ctx.destination);
  }

  function audioRunning() {
    return audio !== null && audio.ready && audio.ctx.state === "running";
  }

  function audioPush(samples) {
    if (audioRunning()) audio.send(samples.slice());
  }

  // Played, less what is still on its way to the speaker.
  function audioHeard() {
    if (!audio) return 0;
    const latency = audio.ctx.outputLatency || audio.ctx.baseLatency || 0;
    return Math.max(0, audio.played - latency * kAudioRate);
  }

  // ---------------------------------------------------------------- the run

  function finished(code, stopped, frame) {
    state.exitCode = code;
    state.exitFrame = frame;
    state.endMs = performance.now() - state.loadStartMs;
    reading = false;
    renderText(); // the last screen is on the page when the end is announced
    if (stillFrame !== null)
      document.title = stopped ? "cobaltrune: frame " + frame : "cobaltrune: exit " + code;
    if (audio) setTimeout(() => audio.ctx.close(), 500);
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
      plainMessage("stop= needs a frame number.");
      document.title = "cobaltrune: exit 64";
      return;
    }
    document.addEventListener("keydown", onKeyDown);
    document.addEventListener("click", startAudio);
    document.getElementById("fullscreen").addEventListener("click", toggleFullscreen);
    // The module loads while the data files come; it waits for them.
    const data = fetchData();
    window.Module = {
      arguments: commandLine(),
      page: {
        stillFrame: () => (stillFrame === null ? -1 : stillFrame),
        present,
        showPicture,
        consoleWrite: (bytes, clear) => {
          if (clear) {
            clearScreen();
            showPicture(false);
          }
          putText(decode(bytes));
        },
        consoleRead,
        takeKey: () => (keys.length ? keys.shift() : null),
        audioRunning,
        audioPush,
        audioHeard,
        audioStarved: () => (audio ? audio.starved : 0),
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
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      onAbort: (what) => putText("\n" + what + "\n"),
    };
    const script = document.createElement("script");
    script.src = "cobaltrune.js";
    script.onerror = () => plainMessage("Cobaltrune could not load its program (cobaltrune.js).");
    document.body.appendChild(script);
  }

  start();
})();
