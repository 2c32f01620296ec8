// The player bar's read-outs: the time as m:ss of the run's length and the
// part's name, the seek bar's fill and its marks at the parts' starts, and
// the screenshots its buttons save. page.js makes one with cobaltPlayerBar();
// `machineReady` says whether the module's functions can be called.
window.cobaltPlayerBar = function (state, machineReady, frameRate) {
  const canvas = document.getElementById("picture");
  const clock = document.getElementById("clock");
  const seekFill = document.getElementById("seek-fill");
  const seekMarks = document.getElementById("seek-marks");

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

  function screenshotName(fourThree) {
    const frame = Math.round(state.shownSeconds * frameRate);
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

  return {
    minutesSeconds,
    showTime,
    readParts,
    runLength,
    parts: () => parts, // {t, name, title}, in time order
    screenshotBlob,
    saveScreenshot,
  };
};
