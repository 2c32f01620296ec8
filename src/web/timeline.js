// The run's timeline for the player bar: the parts' starts and the run's end.
// It is known from the first picture: for the menus' default answers from the
// timelines the build wrote (data/timelines.json), else from a scan with no
// output in a worker (scan_worker.js) that fills it in as it goes, a part's
// mark as soon as the scan reaches that part. The parts
// the run itself reaches replace what was foreseen of them.

// The timelines the build wrote hold runs with no scripted keys, from the
// start parts 0..5.
export function timelineKey(params) {
  if (params.has("keys")) return null;
  // The build's timelines are the default machine's; another one is scanned.
  if (params.has("machine") && params.get("machine").toLowerCase() !== "486dx2-66") return null;
  const start = params.has("start") ? params.get("start") : "0";
  if (!/^[0-5]$/.test(start)) return null;
  return (params.get("sound") === "none" ? "none" : "gus") + "/" + start;
}

export function loadTimelines() {
  return fetch("data/timelines.json")
    .then((r) => (r.ok ? r.json() : {}))
    .catch(() => ({}));
}

export function createTimeline() {
  let foreseen = []; // {t, name}: from the build's timelines or the scan
  let reached = []; // {t, name}: the parts the run reached, from the machine
  let end = 0; // where the run ends, 0 while not known
  let scanned = 0; // how far the scan has come
  let shift = null; // foreseen times are shifted by this; null: not yet known
  let current = null; // the scan in hand
  let shiftByFirstPart = false;
  let shiftLearnt = () => {};
  let changed = () => {};

  // The timeline of a run whose menus were answered at its start (shift 0),
  // or were typed (the whole run later by the time they took, learnt when
  // the first part begins).
  function foresee(entry, answeredAtStart) {
    foreseen = entry.parts.map(([t, name]) => ({ t, name }));
    end = entry.end;
    shiftByFirstPart = !answeredAtStart;
    shift = answeredAtStart ? 0 : null;
    changed();
  }

  // The worker's scan of a run with this page's address. `by`: how much
  // later the page's run is than the scan's; null: as much later as the
  // run's first part begins after the scan's (the menus typed in the page),
  // told to `learnt` once known.
  function scan(args, files, by = 0, learnt = () => {}) {
    const worker = new Worker("scan_worker.js", { type: "module" });
    current = worker;
    foreseen = [];
    end = 0;
    scanned = 0;
    shift = by;
    shiftByFirstPart = by === null;
    shiftLearnt = learnt;
    worker.onmessage = (e) => {
      // A scan replaced by a newer one tells nothing more.
      if (worker !== current) return;
      const m = e.data;
      if (m.progress !== undefined) scanned = Math.max(scanned, m.progress);
      if (m.part) {
        // Each part as the scan reaches it: the bar gains its mark at once.
        foreseen.push({ t: m.part[0], name: m.part[1] });
        scanned = Math.max(scanned, m.part[0]);
        learnShift();
      }
      if (m.end !== undefined) {
        end = m.end;
        worker.terminate();
        learnShift();
      }
      if (m.failed) worker.terminate();
      changed();
    };
    worker.postMessage({ args, files });
    return worker;
  }

  function learnShift() {
    if (!shiftByFirstPart || shift !== null || !reached.length || !foreseen.length) return;
    shift = reached[0].t - foreseen[0].t;
    shiftLearnt(shift);
  }

  // The machine's parts, as the run reached them (a prefix of the run's).
  function reach(parts) {
    if (JSON.stringify(parts) === JSON.stringify(reached)) return;
    reached = parts;
    learnShift();
    changed();
  }

  // A key typed into the run may take it another way: what was foreseen of
  // it from now on is no longer known.
  function forgetAfter(seconds) {
    if (!foreseen.length && !end) return;
    foreseen = [];
    end = 0;
    scanned = 0;
    reached = reached.filter((p) => p.t <= seconds);
    changed();
  }

  function known() {
    return shift !== null;
  }

  function parts() {
    const later = known() ? foreseen.slice(reached.length) : [];
    return reached.concat(later.map((p) => ({ t: p.t + shift, name: p.name })));
  }

  // The run's end, or 0 while it is not known.
  function runEnd() {
    return known() && end > 0 ? end + shift : 0;
  }

  return {
    foresee,
    scan,
    reach,
    forgetAfter,
    parts,
    runEnd,
    // How much later the page's run is than the timeline foreseen (the time
    // the menus took in the page), or null while not known.
    shift: () => shift,
    scanned: () => scanned,
    onChange: (f) => (changed = f),
  };
}
