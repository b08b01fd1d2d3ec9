// The playground page: sends the editor's text to the transpiler in a Worker as one types,
// shows the C++ or the messages, and keeps the code and the switches in the page address.
'use strict';

const fileName = 'playground.plix';   // what messages and #line directives call the editor's text
const settleMs = 120;                 // quiet time after a keystroke before a run starts
// A run still going after this is stopped; "?limit=MS" in the address sets another bound.
const runLimitMs = Number(new URLSearchParams(location.search).get('limit')) || 10000;

const editor = document.getElementById('source');
const output = document.getElementById('output');
const messages = document.getElementById('messages');
const statusText = document.getElementById('status');
const examplesMenu = document.getElementById('examples');
const lineDirectives = document.getElementById('line-directives');
const rule1 = document.getElementById('rule1');

// ---- Runs in a Worker that can be stopped ----

let worker = null;       // started for the first run after the page opens or a worker was stopped
let running = null;      // the request the worker is busy with, or null
let lastId = 0;
let settleTimer = 0;
let limitTimer = 0;

function readyWorker() {
  if (!worker) {
    worker = new Worker('worker.js');
    worker.onmessage = (event) => showResult(event.data);
  }
  return worker;
}

function stopWorker() {
  if (worker) worker.terminate();
  worker = null;
}

function setState(state, text) {
  document.body.dataset.state = state;
  statusText.textContent = text;
}

function requestRun() {
  clearTimeout(settleTimer);
  settleTimer = setTimeout(run, settleMs);
  setState('waiting', 'typing…');
}

function run() {
  clearTimeout(settleTimer);
  // The text changed while a run was going: that result is no longer wanted.
  if (running) stopWorker();
  const request = {
    id: ++lastId,
    source: editor.value,
    options: { lineDirectives: lineDirectives.checked, rule1: rule1.checked, name: fileName },
  };
  running = request;
  readyWorker().postMessage(request);
  setState('running', 'transpiling…');
  clearTimeout(limitTimer);
  limitTimer = setTimeout(() => stopRun(request), runLimitMs);
  saveToAddress();
}

function stopRun(request) {
  if (running !== request) return;
  stopWorker();
  running = null;
  output.textContent = '';
  showMessages(`stopped: the run took longer than ${runLimitMs / 1000} s\n`);
  setState('stopped', 'stopped');
}

function showResult(result) {
  if (!running || result.id !== running.id) return;
  running = null;
  clearTimeout(limitTimer);
  if (result.broken) stopWorker();
  output.textContent = result.output;
  showMessages(result.errors);
  document.body.dataset.revision = String(result.id);
  setState(result.status === 0 ? 'done' : 'failed', result.status === 0 ? 'ok' : 'refused');
}

// ---- Messages under the editor ----

// "<name>:<line>:<col>: error: <message>" as the command prints a rule #1 finding.
const findingPattern = /^(.*?):(\d+):(\d+): error: (.*)$/;

function showMessages(text) {
  messages.replaceChildren();
  for (const line of text.split('\n')) {
    if (line === '') continue;
    const item = document.createElement('li');
    const finding = findingPattern.exec(line);
    if (finding) {
      const [, , row, column, message] = finding;
      item.className = 'finding';
      item.dataset.line = row;
      item.dataset.column = column;
      const where = document.createElement('span');
      where.className = 'where';
      where.textContent = `line ${row}, column ${column}`;
      item.append(where, message);
      item.title = line;
      item.addEventListener('click', () => selectPosition(Number(row), Number(column)));
    } else {
      item.className = line.startsWith('error:') || line.startsWith('stopped:') ? 'refusal' : 'summary';
      item.textContent = line;
    }
    messages.append(item);
  }
}

// Puts the cursor on a line and column (both from 1, columns in characters of that line).
function selectPosition(row, column) {
  const lines = editor.value.split('\n');
  let offset = 0;
  for (let k = 0; k < row - 1 && k < lines.length; ++k) offset += lines[k].length + 1;
  const at = offset + Math.min(column - 1, (lines[row - 1] || '').length);
  editor.focus();
  editor.setSelectionRange(at, at + 1);
}

// ---- The code in the page address ----
// #g=1&rule1=0&code=...: the code is UTF-8, compressed with raw deflate where the browser can,
// in base64url; "text=" carries it uncompressed where it cannot.

function toBase64Url(bytes) {
  let binary = '';
  for (let k = 0; k < bytes.length; k += 0x8000) binary += String.fromCharCode(...bytes.subarray(k, k + 0x8000));
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(binary, (ch) => ch.charCodeAt(0));
}

async function throughStream(bytes, stream) {
  const piped = new Blob([bytes]).stream().pipeThrough(stream);
  return new Uint8Array(await new Response(piped).arrayBuffer());
}

async function encodeCode(code) {
  const bytes = new TextEncoder().encode(code);
  if (typeof CompressionStream === 'undefined') return 'text=' + toBase64Url(bytes);
  return 'code=' + toBase64Url(await throughStream(bytes, new CompressionStream('deflate-raw')));
}

async function decodeCode(params) {
  if (params.has('code')) {
    const bytes = await throughStream(fromBase64Url(params.get('code')), new DecompressionStream('deflate-raw'));
    return new TextDecoder().decode(bytes);
  }
  if (params.has('text')) return new TextDecoder().decode(fromBase64Url(params.get('text')));
  return null;
}

let savedFor = 0;
async function saveToAddress() {
  const revision = ++savedFor;
  const switches = `g=${lineDirectives.checked ? 1 : 0}&rule1=${rule1.checked ? 1 : 0}`;
  const code = await encodeCode(editor.value);
  if (revision !== savedFor) return;  // a later change is being saved
  history.replaceState(null, '', '#' + switches + '&' + code);
  document.body.dataset.saved = String(revision);
}

async function loadFromAddress() {
  const params = new URLSearchParams(location.hash.slice(1));
  if (params.has('g')) lineDirectives.checked = params.get('g') === '1';
  if (params.has('rule1')) rule1.checked = params.get('rule1') !== '0';
  try {
    return await decodeCode(params);
  } catch {
    showMessages('error: the code in this link is damaged\n');
    return null;
  }
}

// ---- Examples, buttons and start ----

function fillExamplesMenu() {
  for (const example of self.PLIX_EXAMPLES || []) {
    const option = document.createElement('option');
    option.value = example.name;
    option.textContent = example.name;
    examplesMenu.append(option);
  }
}

function loadExample(name) {
  const example = (self.PLIX_EXAMPLES || []).find((e) => e.name === name);
  if (!example) return;
  editor.value = example.source;
  run();
}

async function copyText(text, button) {
  const label = button.textContent;
  try {
    await navigator.clipboard.writeText(text);
    button.textContent = 'Copied';
  } catch {
    button.textContent = 'Copy failed';
  }
  setTimeout(() => { button.textContent = label; }, 1500);
}

editor.addEventListener('input', () => {
  examplesMenu.value = '';
  requestRun();
});
let escaped = false;  // Escape was the last key: the next Tab leaves the editor
editor.addEventListener('keydown', (event) => {
  // Tab indents, as in a code editor; Escape then Tab moves on to the next control.
  const leave = escaped;
  escaped = event.key === 'Escape';
  if (event.key !== 'Tab' || leave || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return;
  event.preventDefault();
  document.execCommand('insertText', false, '    ');
});
examplesMenu.addEventListener('change', () => loadExample(examplesMenu.value));
lineDirectives.addEventListener('change', run);
rule1.addEventListener('change', run);
document.getElementById('copy-cpp').addEventListener('click', (e) => copyText(output.textContent, e.currentTarget));
document.getElementById('copy-link').addEventListener('click', (e) => copyText(location.href, e.currentTarget));

(async () => {
  fillExamplesMenu();
  const shared = await loadFromAddress();
  if (shared !== null) {
    editor.value = shared;
    run();
  } else {
    const first = (self.PLIX_EXAMPLES || [])[0];
    examplesMenu.value = first ? first.name : '';
    if (first) loadExample(first.name); else run();
  }
})();
