// The page's worker: the run of the page's address with no output at all, as
// fast as it goes, beside the page's own run; it tells the page how far it
// has come, each part's start and the run's end (timeline.js).
import startCobaltrune from "./cobaltrune.js";

onmessage = (e) => {
  const { args, files } = e.data;
  startCobaltrune({
    arguments: ["scan", ...args],
    scan: {
      progress: (seconds) => postMessage({ progress: seconds }),
      part: (seconds, name) => postMessage({ part: [seconds, name] }),
      end: (seconds) => postMessage({ end: seconds }),
    },
    preRun: [
      (M) => {
        M.FS.mkdir("/data");
        for (const f of files)
          if (f.bytes) M.FS.writeFile("/data/" + f.name, new Uint8Array(f.bytes));
      },
    ],
    print: () => {},
    printErr: () => {},
    onAbort: () => postMessage({ failed: true }),
  }).catch(() => postMessage({ failed: true }));
};
