// The web host's imports: each hands over to the page (Module.page, page.js),
// or in the worker's scan to Module.scan (scan_worker.js).
mergeInto(LibraryManager.library, {
  cobalt_still_frame: function () {
    return Module.page.stillFrame();
  },
  cobalt_present: function (rgba, width, height, seconds, audioClock, due) {
    Module.page.present(
      rgba ? HEAPU8.subarray(rgba, rgba + 4 * width * height) : null,
      width,
      height,
      seconds,
      audioClock !== 0,
      due,
    );
  },
  cobalt_console_write: function (text, length, clear) {
    Module.page.consoleWrite(HEAPU8.subarray(text, text + length), clear !== 0);
  },
  cobalt_console_reading: function (on) {
    Module.page.consoleReading(on !== 0);
  },
  cobalt_take_key: function (name, size) {
    var key = Module.page.takeKey();
    if (!key) return 0;
    stringToUTF8(key, name, size);
    return key.length;
  },
  cobalt_paused: function () {
    return Module.page.paused() ? 1 : 0;
  },
  cobalt_step_wanted: function () {
    return Module.page.stepWanted() ? 1 : 0;
  },
  cobalt_audio_running: function () {
    return Module.page.audioRunning() ? 1 : 0;
  },
  cobalt_audio_push: function (lr, frames) {
    Module.page.audioPush(HEAP16.subarray(lr >> 1, (lr >> 1) + 2 * frames));
  },
  cobalt_audio_heard: function () {
    return Module.page.audioHeard();
  },
  cobalt_audio_starved: function () {
    return Module.page.audioStarved();
  },
  cobalt_address_error: function (text) {
    Module.page.addressError(UTF8ToString(text));
  },
  cobalt_finished: function (code, stopped, frame) {
    Module.page.finished(code, stopped !== 0, frame);
  },
  cobalt_key_wait: function (on) {
    Module.page.keyWait(on !== 0);
  },
  // The worker's scan (scan_worker.js) hands these to the page.
  cobalt_scan_progress: function (seconds) {
    Module.scan.progress(seconds);
  },
  cobalt_scan_part: function (seconds, name) {
    Module.scan.part(seconds, UTF8ToString(name));
  },
  cobalt_scan_end: function (seconds) {
    Module.scan.end(seconds);
  },
});
