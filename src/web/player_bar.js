// The player bar's read-outs: the time as m:ss of the run's length and the
// part's name, the seek bar's fill and its marks at the parts' starts, and
// the screenshots its buttons save. `timeline` (timeline.js) knows the parts
// and the run's end.
export function minutesSeconds(seconds) {
  const s = Math.floor(seconds);
  return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
}

export function createPlayerBar(state, timeline, frameRate) {
  const canvas = document.getElementById("picture");
  const clock = document.getElementById("clock");
  const seekFill = document.getElementById("seek-fill");
  const seekMarks = document.getElementById("seek-marks");

  // The time as m:ss of the run's length, the part's name (or the end), and
  // the seek bar's fill: while a seek runs, how far its replay has come.
  // Written only when they change (a change lays the bar out).
  // While the scan runs, the length is at least how far it has come ("+").
  // The length is the run's with the key at its end pressed at once; a person
  // may keep that end waiting longer, and the clock then stays at the end
  // and says what it waits for.
  function showTime(replayAt = -1) {
    const end = timeline.runEnd();
    const length = end > 0 ? end : Math.max(timeline.scanned(), state.shownSeconds);
    const at = replayAt >= 0 ? replayAt : state.shownSeconds;
    const seconds = end > 0 ? Math.min(at, end) : at;
    let text = minutesSeconds(seconds);
    if (end > 0) text += " / " + minutesSeconds(end);
    else if (timeline.scanned() > 0) text += " / " + minutesSeconds(length) + "+";
    const part = state.ended ? { title: "End screen" } : partAt(state.shownSeconds);
    if (part) text += "  " + part.title;
    if (state.keyWait) text += ", waiting for a key";
    if (clock.textContent !== text) clock.textContent = text;
    const fill =
      end > 0 || timeline.scanned() > 0
        ? Math.min(100, (100 * seconds) / length).toFixed(1) + "%"
        : "0%";
    if (seekFill.style.width !== fill) seekFill.style.width = fill;
  }

  // The parts' names in words, from the program's one table of them
  // (setTitles), as a title: "Star field".
  let titles = {};
  function setTitles(table) {
    titles = {};
    for (const [entry, title] of Object.entries(table))
      titles[entry] = title.charAt(0).toUpperCase() + title.slice(1);
  }

  let parts = []; // {t, name, title}, in time order
  let markedParts = "";

  // The parts' starts as the timeline knows them now.
  function readParts() {
    parts = timeline.parts().map((p) => ({ ...p, title: titles[p.name] || p.name }));
    const key = JSON.stringify(parts) + runLength();
    if (key !== markedParts) {
      markedParts = key;
      markParts();
    }
  }

  // The seek bar's length: where the run ends, else the furthest moment
  // known (of the scan, of the parts, of the run).
  function runLength() {
    const end = timeline.runEnd();
    if (end > 0) return end;
    const last = parts.length ? parts[parts.length - 1].t : 0;
    return Math.max(last, state.shownSeconds, timeline.scanned());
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
    setTitles,
    showTime,
    readParts,
    runLength,
    parts: () => parts, // {t, name, title}, in time order
    screenshotBlob,
    saveScreenshot,
  };
}
