// The live page of pigpiod-sim's board. One stream of server-sent events
// brings "board" messages: a whole picture ("whole") when the page opens or
// falls behind, then frames of what changed. Actions are script lines posted
// to /action with the page's token.
"use strict";

const token = new URLSearchParams(location.search).get("token") || "";
const $ = (selector, root = document) => root.querySelector(selector);

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (key === "class") node.className = value;
    else if (key === "text") node.textContent = value;
    else if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
    else node.setAttribute(key, value);
  }
  for (const child of children) node.append(child);
  return node;
}

// ---- the 40-pin header ------------------------------------------------------

const kPins = [
  "3V3", "5V", 2, "5V", 3, "GND", 4, 14, "GND", 15, 17, 18, 27, "GND", 22, 23, "3V3", 24, 10, "GND",
  9, 25, 11, 8, "GND", 7, 0, 1, 5, "GND", 6, 12, 13, "GND", 19, 16, 26, 20, "GND", 21,
];
const kModes = ["IN", "OUT", "ALT5", "ALT4", "ALT0", "ALT1", "ALT2", "ALT3"];
const kPulls = ["—", "down", "up"];
const headerCells = {};  // gpio -> {mode, pull, level, func}

function pinCell(pin, label) {
  const power = label === "5V" ? " power5" : label === "3V3" ? " power3" : label === "GND" ? " ground" : "";
  return element("td", { class: "pin" + power, text: String(pin), title: "pin " + pin });
}

function buildHeader() {
  const body = $("#header tbody");
  for (let row = 0; row < 20; ++row) {
    const tr = element("tr");
    for (const side of [0, 1]) {
      const pin = row * 2 + side + 1;
      const label = kPins[pin - 1];
      const cells = typeof label === "number"
        ? { name: element("td", { text: "GPIO" + label }), mode: element("td"), pull: element("td"),
            level: element("td", { class: "level" }), func: element("td", { class: "function" }) }
        : { name: element("td", { text: label }), mode: element("td"), pull: element("td"),
            level: element("td"), func: element("td") };
      if (typeof label === "number") {
        headerCells[label] = cells;
        cells.level.dataset.gpio = label;
        tr.dataset["gpio" + label] = "";
      }
      const order = side === 0
        ? [cells.func, cells.pull, cells.mode, cells.level, cells.name, pinCell(pin, label)]
        : [pinCell(pin, label), cells.name, cells.level, cells.mode, cells.pull, cells.func];
      if (side === 0) for (const td of order) td.classList.add("left");
      tr.append(...order);
    }
    body.append(tr);
  }
}

function showLines(lines) {
  for (const [gpio, mode, pull, level, driven, func] of lines) {
    const cells = headerCells[gpio];
    if (!cells) continue;
    cells.mode.textContent = kModes[mode] || mode;
    cells.pull.textContent = kPulls[pull] || pull;
    cells.level.textContent = level ? "1" : "0";
    cells.level.className = "level " + (level ? "high" : "low");
    cells.level.dataset.level = level;
    cells.func.textContent = (driven ? "◆ " : "") + func;
  }
}

// ---- parts ------------------------------------------------------------------

let partsKey = "";
const partViews = {};  // name -> {card, status, output, result, kind, lines}

// "turn N" -> {verb: "turn", args: [{name: "N", optional: false, choices: null, many: false}]}
function parseSyntax(syntax) {
  const words = syntax.split(/\s+/);
  const args = words.slice(1).map((word) => {
    const optional = word.startsWith("[") && word.endsWith("]");
    const bare = optional ? word.slice(1, -1) : word;
    const many = bare.endsWith("...");
    const name = many ? bare.slice(0, -3) : bare;
    return { name, optional, many, choices: name.includes("|") ? name.split("|") : null };
  });
  return { verb: words[0], args };
}

function quoteWord(word) {
  return /^[^\s"\\#]+$/.test(word) ? word : '"' + word.replace(/[\\"]/g, (c) => "\\" + c) + '"';
}

async function act(name, verb, args) {
  const view = partViews[name];
  const line = [name, verb, ...args].map(quoteWord).join(" ");
  try {
    const response = await fetch("/action", {
      method: "POST", headers: { "X-Token": token, "Content-Type": "text/plain" }, body: line,
    });
    const text = (await response.text()).trim();
    if (view) {
      view.result.textContent = response.ok ? "done: " + text : text;
      view.result.className = "result " + (response.ok ? "ok" : "error");
    }
    return response.ok;
  } catch (error) {
    if (view) {
      view.result.textContent = "not sent: the board is gone";
      view.result.className = "result error";
    }
    return false;
  }
}

// A range "0-400" in a verb's help, for a slider.
function rangeOf(help) {
  const match = /(-?\d+(?:\.\d+)?)\s*(?:-|to)\s*(-?\d+(?:\.\d+)?)/.exec(help);
  return match ? [Number(match[1]), Number(match[2])] : null;
}

// A verb that names a file is for scripts: the page writes no files. A
// display's picture comes to the browser instead.
function fileVerbControl(part, name, verb) {
  const row = element("div", { class: "verb", title: verb.help, "data-verb": name });
  if (part.picture) {
    const href = "/picture.png?part=" + encodeURIComponent(part.name) + "&token=" + encodeURIComponent(token);
    row.append(element("a", { class: "picture", href, download: part.name + ".png", text: name + " ⤓" }),
      element("span", { class: "note", text: "the picture as a PNG file, to your browser" }));
  } else {
    row.append(element("span", { class: "note", text: verb.syntax + ": names a file, for scripts only" }));
  }
  return row;
}

function verbControl(part, verb) {
  const { verb: name, args } = parseSyntax(verb.syntax);
  if (verb.file) return fileVerbControl(part, name, verb);
  const row = element("div", { class: "verb", title: verb.help, "data-verb": name });
  const inputs = [];
  const values = () => inputs.flatMap((input) => {
    const value = input.value.trim();
    if (!value) return [];
    return input.dataset.many ? value.split(/\s+/) : [value];
  });
  const button = element("button", { type: "button", text: name, onclick: () => act(part.name, name, values()) });
  row.append(button);
  for (const arg of args) {
    let input;
    if (arg.choices) {
      input = element("select", {}, ...arg.choices.map((choice) => element("option", { value: choice, text: choice })));
      input.addEventListener("change", () => act(part.name, name, values()));
    } else {
      const hint = arg.name + (arg.optional ? " (optional)" : "");
      input = element("input", { type: "text", placeholder: hint });
      input.style.minWidth = hint.length + 3 + "ch";  // the whole hint shows
      if (arg.many) {
        input.dataset.many = "1";
        input.classList.add("wide");
      }
      input.addEventListener("keydown", (event) => {
        if (event.key === "Enter") act(part.name, name, values()).then((ok) => { if (ok && arg.many) input.value = ""; });
      });
    }
    input.dataset.arg = arg.name;
    inputs.push(input);
    row.append(input);
  }
  // A count turns a step either way at a click.
  if (args.length === 1 && args[0].name === "N") {
    row.prepend(element("button", { type: "button", class: "step-back", text: "◀ −1", onclick: () => act(part.name, name, ["-1"]) }));
    row.append(element("button", { type: "button", class: "step-on", text: "+1 ▶", onclick: () => act(part.name, name, ["1"]) }));
  }
  // One value with a range in its help slides.
  const range = args.length === 1 && !args[0].choices ? rangeOf(verb.help) : null;
  if (range && range[1] > range[0]) {
    const slider = element("input", { type: "range", min: range[0], max: range[1], step: range[1] - range[0] > 20 ? 1 : 0.01 });
    slider.classList.add("slider");
    slider.addEventListener("change", () => { inputs[0].value = slider.value; act(part.name, name, [slider.value]); });
    row.append(slider);
  }
  return row;
}

function outputView(part) {
  switch (part.kind) {
    case "led": return element("div", { class: "led" });
    case "servo": return element("div", { class: "servo" }, element("div", { class: "arm" }));
    case "buzzer": case "beeper": return element("div", { class: "tone", text: "silent" });
    case "lcd": return element("div", {}, element("canvas", { class: "lcd", width: 10, height: 10 }), element("div", { class: "lcd-text" }));
    case "eeprom": return element("div", { class: "eeprom" });
    default: return null;
  }
}

function buildParts(parts) {
  const box = $("#parts");
  box.replaceChildren();
  for (const key of Object.keys(partViews)) delete partViews[key];
  if (!parts.length) box.append(element("p", { class: "empty", text: "no parts on this board" }));
  for (const part of parts) {
    const where = [part.lines.length ? "lines " + part.lines.join(", ") : "",
      ...part.i2c.map(([bus, address]) => "I2C bus " + bus + " address " + address)].filter(Boolean).join("; ");
    const card = element("div", { class: "part", "data-name": part.name, "data-kind": part.kind },
      element("h3", {}, part.name + " ", element("span", { class: "kind", text: part.kind + (where ? " · " + where : "") })),
      element("p", { class: "summary", text: part.summary || "" }));
    const status = element("div", { class: "status" });
    const output = outputView(part);
    if (output) card.append(output);
    card.append(status);
    const verbs = part.verbs || [];
    const names = verbs.map((verb) => parseSyntax(verb.syntax).verb);
    // A contact that can be pressed and released can be held with the mouse.
    if (names.includes("press") && names.includes("release")) {
      const hold = element("button", { type: "button", class: "hold", text: "hold to press" });
      let held = false;
      const up = () => { if (held) { held = false; act(part.name, "release", []); } };
      hold.addEventListener("pointerdown", () => { held = true; act(part.name, "press", []); });
      hold.addEventListener("pointerup", up);
      hold.addEventListener("pointerleave", up);
      card.append(element("div", { class: "verb" }, hold));
    }
    for (const verb of verbs) card.append(verbControl(part, verb));
    const result = element("div", { class: "result" });
    card.append(result);
    box.append(card);
    partViews[part.name] = { card, status, output, result, kind: part.kind, lines: part.lines };
  }
  chooseDefaultLogicLines(parts);
}

let font = [];

function drawLcd(canvas, lcd) {
  const dot = 3, gap = 1, cellW = 5 * (dot + gap) + 2, cellH = 8 * (dot + gap) + 2, margin = 8;
  const width = margin * 2 + lcd.columns * cellW, height = margin * 2 + lcd.rows * cellH;
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  const g = canvas.getContext("2d");
  g.fillStyle = lcd.backlight ? "#9bd94a" : "#4a5a32";
  g.fillRect(0, 0, width, height);
  const on = lcd.backlight ? "#1c2e0b" : "#1a2010", off = lcd.backlight ? "#8cc63f" : "#45542e";
  for (let r = 0; r < lcd.rows; ++r) {
    for (let c = 0; c < lcd.columns; ++c) {
      const code = lcd.codes[r * lcd.columns + c];
      const glyph = code < 16 ? lcd.cgram.slice((code & 7) * 8, (code & 7) * 8 + 8) : font.slice(code * 8, code * 8 + 8);
      const cursorHere = lcd.cursor[0] === r && lcd.cursor[1] === c;
      for (let y = 0; y < 8; ++y) {
        let bits = lcd.on ? glyph[y] || 0 : 0;
        if (lcd.on && cursorHere && (lcd.cursor[3] || (lcd.cursor[2] && y === 7))) bits = 0x1f;
        for (let x = 0; x < 5; ++x) {
          g.fillStyle = bits & (0x10 >> x) ? on : off;
          g.fillRect(margin + c * cellW + x * (dot + gap), margin + r * cellH + y * (dot + gap), dot, dot);
        }
      }
    }
  }
}

function lcdText(lcd) {
  const rows = [];
  for (let r = 0; r < lcd.rows; ++r) {
    let row = "";
    for (let c = 0; c < lcd.columns; ++c) {
      const code = lcd.codes[r * lcd.columns + c];
      row += lcd.on && code >= 0x20 && code < 0x7f ? String.fromCharCode(code) : " ";
    }
    rows.push(row);
  }
  return rows.join("\n");
}

function showState(state) {
  const view = partViews[state.name];
  if (!view) return;
  view.status.textContent = state.status;
  view.card.dataset.status = state.status;
  const output = view.output;
  // What an output showed is kept beside what it shows, to be read later.
  const seen = (key, value) => {
    const attribute = "seen" + key[0].toUpperCase() + key.slice(1);
    const values = new Set((view.card.dataset[attribute] || "").split("|").filter(Boolean));
    if (values.size < 64) values.add(String(value));
    view.card.dataset[attribute] = [...values].join("|");
  };
  if ("brightness" in state && output) {
    output.style.opacity = String(0.12 + 0.88 * state.brightness / 100);
    view.card.dataset.brightness = state.brightness;
    seen("brightness", state.brightness);
  }
  if (view.kind === "servo" && output) {
    const angle = "angle" in state ? state.angle : null;
    $(".arm", output).style.transform = "rotate(" + (180 + (angle || 0)) + "deg)";
    view.card.dataset.angle = angle === null ? "" : angle;
  }
  if ("tone" in state && output) {
    output.textContent = state.tone ? "♪ " + state.tone + " Hz" : "silent";
    view.card.dataset.tone = state.tone;
  }
  if (state.lcd && output) {
    drawLcd($("canvas", output), state.lcd);
    const text = lcdText(state.lcd);
    $(".lcd-text", output).textContent = text;
    view.card.dataset.text = text;
    view.card.dataset.backlight = state.lcd.backlight ? "on" : "off";
  }
  if (state.bytes !== undefined && output) {
    let dump = "";
    for (let offset = 0; offset < state.bytes.length / 2; offset += 16) {
      dump += offset.toString(16).padStart(4, "0") + "  " +
        state.bytes.slice(offset * 2, offset * 2 + 32).replace(/(..)/g, "$1 ") + "\n";
    }
    output.textContent = dump;
  }
}

// ---- logic view --------------------------------------------------------------

const logic = {
  lines: new Set(),     // the lines drawn
  changes: {},          // gpio -> [[time, level], ...] in board microseconds, unwrapped
  fast: {},             // gpio -> [{from, to, rate, duty}]
  spanUs: 200000,
  paused: false,
  pausedEnd: 0,
  lastRaw: null, lastAbs: 0, lastAt: 0,
  cursorX: null,
};
const kKeptChanges = 20000;

function unwrap(raw) {
  if (logic.lastRaw === null) { logic.lastRaw = raw; logic.lastAbs = raw; }
  return logic.lastAbs + ((raw - logic.lastRaw) | 0);
}

function noteTick(raw) {
  logic.lastAbs = unwrap(raw);
  logic.lastRaw = raw;
  logic.lastAt = performance.now();
  $("#tick").textContent = "tick " + raw;
}

function nowUs() {
  if (logic.paused) return logic.pausedEnd;
  return logic.lastAbs + (performance.now() - logic.lastAt) * 1000;
}

function takeLogic(items) {
  for (const [gpio, flat, fast, rate, duty] of items) {
    const list = logic.changes[gpio] || (logic.changes[gpio] = []);
    const times = [];
    for (let i = 0; i < flat.length; i += 2) times.push([unwrap(flat[i]), flat[i + 1]]);
    if (fast) {
      const spans = logic.fast[gpio] || (logic.fast[gpio] = []);
      const last = spans[spans.length - 1];
      const at = times.length ? times[times.length - 1][0] : logic.lastAbs;
      if (last && at - last.to < 200000) { last.to = at; last.rate = rate; last.duty = duty; }
      else spans.push({ from: list.length ? list[list.length - 1][0] : at, to: at, rate, duty });
      if (spans.length > 200) spans.shift();
    }
    list.push(...times);
    if (list.length > kKeptChanges) list.splice(0, list.length - kKeptChanges);
  }
}

function logicLineBoxes() {
  const box = $("#logic-lines");
  box.replaceChildren();
  for (let gpio = 0; gpio < 28; ++gpio) {
    const check = element("input", { type: "checkbox", "data-gpio": gpio });
    check.checked = logic.lines.has(gpio);
    check.addEventListener("change", () => { check.checked ? logic.lines.add(gpio) : logic.lines.delete(gpio); });
    box.append(element("label", {}, check, " " + gpio));
  }
}

function chooseDefaultLogicLines(parts) {
  if (logic.chosenByHand) return;
  logic.lines = new Set(parts.flatMap((part) => part.lines).filter((gpio) => gpio < 28));
  if (!logic.lines.size) [17, 27, 22].forEach((gpio) => logic.lines.add(gpio));
  logicLineBoxes();
}

function levelAt(gpio, time) {
  const list = logic.changes[gpio] || [];
  let level = headerCells[gpio] ? Number(headerCells[gpio].level.dataset.level || 0) : 0;
  // Binary search for the last change at or before `time`.
  let lo = 0, hi = list.length - 1, found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid][0] <= time) { found = mid; lo = mid + 1; } else hi = mid - 1;
  }
  if (found >= 0) level = list[found][1];
  else if (list.length) level = list[0][1] ? 0 : 1;
  return level;
}

function drawLogic() {
  const canvas = $("#logic");
  const lines = [...logic.lines].sort((a, b) => a - b);
  const rowH = 26, left = 46;
  const width = canvas.clientWidth || 900;
  const height = Math.max(40, lines.length * rowH + 20);
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  const g = canvas.getContext("2d");
  g.fillStyle = "#102a43";
  g.fillRect(0, 0, width, height);
  const end = nowUs(), start = end - logic.spanUs;
  const x = (t) => left + (t - start) / logic.spanUs * (width - left - 4);
  g.font = "11px monospace";
  lines.forEach((gpio, row) => {
    const top = row * rowH + 6, high = top + 3, low = top + rowH - 8;
    g.fillStyle = "#9fb3c8";
    g.fillText("GPIO" + gpio, 2, top + 14);
    for (const span of logic.fast[gpio] || []) {
      if (span.to < start || span.from > end) continue;
      g.fillStyle = "#2c5282";
      g.fillRect(x(Math.max(span.from, start)), high, x(Math.min(span.to, end)) - x(Math.max(span.from, start)), low - high);
      g.fillStyle = "#e2e8f0";
      g.fillText(Math.round(span.rate) + " edges/s, " + Math.round(span.duty * 100) + "% high", x(Math.max(span.from, start)) + 4, top + 14);
    }
    g.strokeStyle = "#63d471";
    g.beginPath();
    let level = levelAt(gpio, start);
    let px = left;
    g.moveTo(px, level ? high : low);
    const list = logic.changes[gpio] || [];
    let i = list.length - 1;
    while (i >= 0 && list[i][0] > start) --i;
    for (++i; i < list.length && list[i][0] <= end; ++i) {
      const cx = x(list[i][0]);
      g.lineTo(cx, level ? high : low);
      level = list[i][1];
      g.lineTo(cx, level ? high : low);
    }
    g.lineTo(width - 4, level ? high : low);
    g.stroke();
  });
  if (logic.cursorX !== null && logic.cursorX > left) {
    const t = start + (logic.cursorX - left) / (width - left - 4) * logic.spanUs;
    g.strokeStyle = "#f6e05e";
    g.beginPath();
    g.moveTo(logic.cursorX, 0);
    g.lineTo(logic.cursorX, height);
    g.stroke();
    const tick = (((logic.lastRaw + Math.round(t - logic.lastAbs)) % 4294967296) + 4294967296) % 4294967296;
    $("#logic-cursor").textContent = "tick " + tick + ": " + lines.map((gpio) => gpio + "=" + levelAt(gpio, t)).join(" ");
  }
  $("#logic-span").textContent = formatSpan(logic.spanUs) + " across";
}

function formatSpan(us) {
  return us >= 1e6 ? us / 1e6 + " s" : us >= 1e3 ? us / 1e3 + " ms" : us + " µs";
}

// The chosen lines' changes the page holds, as a VCD file's text.
function vcdText() {
  const lines = [...logic.lines].sort((a, b) => a - b);
  const ids = lines.map((_, i) => String.fromCharCode(33 + i));
  let text = "$comment pigpiod-sim web page $end\n$timescale 1us $end\n$scope module board $end\n";
  lines.forEach((gpio, i) => { text += "$var wire 1 " + ids[i] + " gpio" + gpio + " $end\n"; });
  text += "$upscope $end\n$enddefinitions $end\n";
  const events = [];
  let first = Infinity;
  lines.forEach((gpio, i) => {
    for (const [time, level] of logic.changes[gpio] || []) { events.push([time, i, level]); first = Math.min(first, time); }
  });
  events.sort((a, b) => a[0] - b[0]);
  if (!isFinite(first)) first = logic.lastAbs;
  text += "#0\n$dumpvars\n";
  lines.forEach((gpio, i) => {
    const list = logic.changes[gpio] || [];
    text += (list.length ? (list[0][1] ? 0 : 1) : levelAt(gpio, first)) + ids[i] + "\n";
  });
  text += "$end\n";
  let last = -1;
  for (const [time, i, level] of events) {
    const at = Math.round(time - first);
    if (at !== last) { text += "#" + at + "\n"; last = at; }
    text += level + ids[i] + "\n";
  }
  return text;
}

function saveVcd() {
  const text = vcdText();
  const link = element("a", { href: URL.createObjectURL(new Blob([text], { type: "text/plain" })), download: "board.vcd" });
  document.body.append(link);
  link.click();
  link.remove();
}

// ---- commands ---------------------------------------------------------------------

const kKeptCommands = 500;
// Each client's latest row: the same command again (a watch asking the same
// question four times a second) counts on that row instead of adding one.
let lastRowOfClient = {};

function commandKey([, client, name, p1, p2, p3, result, , error]) {
  return [client, name, p1, p2, p3, result, error].join(" ");
}

function commandRow(command) {
  const [seq, client, name, p1, p2, p3, result, tick, error] = command;
  const row = element("tr", { "data-seq": seq, "data-count": 1 },
    element("td", { text: String(client) }), element("td", { text: name }), element("td", { class: "count" }),
    element("td", { text: String(p1) }), element("td", { text: String(p2) }), element("td", { text: String(p3) }),
    element("td", { text: result < 0 ? result + " " + error : String(result), class: result < 0 ? "failed" : "" }),
    element("td", { class: "tick", text: String(tick) }));
  row.dataset.key = commandKey(command);
  row.dataset.text = ("client " + client + " " + name + " " + p1 + " " + p2 + " " + p3 + " " + result + " " + error).toLowerCase();
  return row;
}

function filterRow(row) {
  const filter = $("#command-filter").value.trim().toLowerCase();
  row.hidden = filter !== "" && !filter.split(/\s+/).every((word) => row.dataset.text.includes(word));
}

function takeCommands(commands, replace) {
  const body = $("#commands tbody");
  if (replace) {
    body.replaceChildren();
    lastRowOfClient = {};
  }
  for (const command of commands) {
    const client = command[1];
    const last = lastRowOfClient[client];
    if (last && last.isConnected && last.dataset.key === commandKey(command)) {
      const count = Number(last.dataset.count) + 1;
      last.dataset.count = count;
      last.dataset.seq = command[0];
      $(".count", last).textContent = "×" + count;
      $(".tick", last).textContent = String(command[7]);
      if (body.firstChild !== last) body.prepend(last);
      continue;
    }
    const row = commandRow(command);
    filterRow(row);
    body.prepend(row);
    lastRowOfClient[client] = row;
  }
  while (body.children.length > kKeptCommands) body.lastChild.remove();
}

// ---- the program's output ------------------------------------------------------------

const kKeptOutput = 200;

function takeOutput(lines, replace) {
  const box = $("#program-output");
  if (replace) box.replaceChildren();
  for (const [seq, isError, text] of lines) {
    box.append(element("div", { class: isError ? "line stderr" : "line", "data-seq": seq, text }));
  }
  while (box.children.length > kKeptOutput) box.firstChild.remove();
  $("#output-panel").hidden = box.children.length === 0;
  box.scrollTop = box.scrollHeight;
}

// ---- the stream ---------------------------------------------------------------------

let source = null;
let reopenTimer = null;

function setConnection(kind, text) {
  const badge = $("#connection");
  badge.className = kind;
  badge.textContent = text;
  document.body.dataset.connection = kind;
}

function takeBoard(message) {
  if (message.tick !== undefined) noteTick(message.tick);
  if (message.kind === "whole") {
    const key = JSON.stringify(message.parts);
    if (key !== partsKey) { partsKey = key; buildParts(message.parts); }
    takeCommands(message.commands, true);
    takeOutput(message.output || [], true);
  } else {
    if (message.commands) takeCommands(message.commands, false);
    if (message.output) takeOutput(message.output, false);
  }
  if (message.lines) showLines(message.lines);
  for (const state of message.states || []) showState(state);
  if (message.logic) takeLogic(message.logic);
  if (message.skipped) $("#commands-skipped").textContent = message.skipped + " commands came too fast to list";
}

function open() {
  clearTimeout(reopenTimer);
  if (source) source.close();
  source = new EventSource("/events?token=" + encodeURIComponent(token));
  source.addEventListener("open", () => setConnection("connected", "connected"));
  source.addEventListener("font", (event) => { font = JSON.parse(event.data); });
  source.addEventListener("board", (event) => takeBoard(JSON.parse(event.data)));
  source.addEventListener("error", () => {
    if (source.readyState === EventSource.CLOSED) {
      // Refused (a wrong token, too many pages) or gone before it answered:
      // ask again to learn which, and try again a little later.
      fetch("/events?token=" + encodeURIComponent(token), { method: "HEAD" }).then((response) => {
        if (response.status === 403 || response.status === 503 || response.status === 421) {
          return fetch("/events?token=" + encodeURIComponent(token)).then((r) => r.text()).then((text) =>
            setConnection("refused", "refused: " + text.trim()));
        }
        setConnection("gone", "the board is gone; reconnecting…");
      }, () => setConnection("gone", "the board is gone; reconnecting…"));
      reopenTimer = setTimeout(open, 1000);
    } else {
      setConnection("gone", "the board is gone; reconnecting…");
    }
  });
}

function frame() {
  drawLogic();
  requestAnimationFrame(frame);
}

function start() {
  buildHeader();
  logicLineBoxes();
  $("#save-session").href = "/session.script?token=" + encodeURIComponent(token);
  $("#command-filter").addEventListener("input", () => { for (const row of $("#commands tbody").children) filterRow(row); });
  $("#logic-pause").addEventListener("click", () => {
    logic.paused = !logic.paused;
    logic.pausedEnd = logic.lastAbs + (performance.now() - logic.lastAt) * 1000;
    $("#logic-pause").textContent = logic.paused ? "run" : "pause";
  });
  $("#logic-zoom-in").addEventListener("click", () => { logic.spanUs = Math.max(100, logic.spanUs / 2); });
  $("#logic-zoom-out").addEventListener("click", () => { logic.spanUs = Math.min(60e6, logic.spanUs * 2); });
  $("#logic-vcd").addEventListener("click", saveVcd);
  $("#logic-lines").addEventListener("change", () => { logic.chosenByHand = true; });
  const canvas = $("#logic");
  canvas.addEventListener("mousemove", (event) => { logic.cursorX = event.offsetX * canvas.width / canvas.clientWidth; });
  canvas.addEventListener("mouseleave", () => { logic.cursorX = null; $("#logic-cursor").textContent = ""; });
  if (!token) setConnection("refused", "this page needs its token: open the address pigpiod-sim printed");
  open();
  requestAnimationFrame(frame);
}

start();
