// The text screen over the page's canvas: a copy of what the console wrote,
// as DOS shows it (80x25 characters; a line break returns to the start of the
// next row, the bottom row scrolls the screen), laid over the canvas as
// invisible text: it can be selected and read aloud, and a menu's choice
// ("2. Gravis UltraSound") is a link that types its number. The canvas shows
// the screen itself.
export function createTextScreen(element, state, onChoice) {
  const kCols = 80;
  const kRows = 25;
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
    element.replaceChildren(lines);
  }

  // A click on a choice types its number and Enter, as a person would.
  function typeChoice(digit) {
    if (reading) onChoice(digit);
  }

  function consoleReading(on) {
    if (reading === on) return;
    reading = on;
    queueRender();
  }

  return {
    write: (bytes, clear) => {
      if (clear) clearScreen();
      putText(decode(bytes));
    },
    reading: consoleReading,
    // The run ended: no more answers; the last screen is drawn at once.
    finish: () => {
      reading = false;
      renderText();
    },
  };
}
