// The playground page in headless Chromium, driven as a person would: every example pasted,
// a program typed, the switches flipped, a finding clicked, a link shared, a hostile input.
// Each C++ pane is compared with what the plix command writes for the same text.
// Needs PLIX_BINARY (the built command) and the page built by scripts/playground.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { chromium } = require('playwright-core');

const root = path.resolve(__dirname, '../..');
const pageDir = path.join(root, 'playground');
const plix = process.env.PLIX_BINARY || path.join(root, 'build/dev/plix');
const screenshotDir = process.env.PLIX_SCREENSHOT_DIR || path.join(root, 'build/playground-screenshots');
const fileName = 'playground.plix';  // the page's name for its text
const settled = 15000;               // the longest wait for a pane before the check reads it

const examples = fs.readdirSync(path.join(root, 'examples'))
  .filter((name) => name.endsWith('.plix'))
  .sort()
  .map((name) => ({ name, source: fs.readFileSync(path.join(root, 'examples', name), 'utf8') }));

// What `plix -` writes for `source`, with the page's name for it.
function command(source, args = []) {
  const run = spawnSync(plix, ['-', '--name', fileName, ...args], { input: source, encoding: 'utf8' });
  return { status: run.status, out: run.stdout, err: run.stderr };
}

function findChromium() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* try the next name */ }
  }
  throw new Error('no chromium on PATH (apt-get install chromium)');
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };

function serve(folder) {
  const server = http.createServer((request, response) => {
    const wanted = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(folder, wanted === '/' ? 'index.html' : wanted);
    if (!file.startsWith(folder) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

let server;
let browser;
let address;

before(async () => {
  for (const built of ['plix_core.js', 'examples.js']) {
    assert.ok(fs.existsSync(path.join(pageDir, built)), `playground/${built} is missing: run scripts/playground`);
  }
  server = await serve(pageDir);
  address = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-dev-shm-usage'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

// Opens the page and waits for its first run to end (`settle`) or just to start.
async function openPage(url = address, { beforeLoad = async () => {}, settle = true } = {}) {
  const context = await browser.newContext({
    viewport: { width: 1360, height: 820 },
    permissions: ['clipboard-read', 'clipboard-write'],
  });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await beforeLoad(page);
  await page.goto(url);
  await page.waitForFunction((ended) => (ended ? /^(done|failed|stopped)$/ : /^(done|failed|running|stopped)$/)
    .test(document.body.dataset.state), settle);
  return { page, problems };
}

// Waits until the page shows `expected` (or gives up), then compares, so a mismatch is shown.
async function expectPane(page, selector, expected) {
  await page.waitForFunction(
    ([sel, text]) => document.querySelector(sel).textContent === text && /^(done|failed)$/.test(document.body.dataset.state),
    [selector, expected], { timeout: settled }).catch(() => {});
  assert.equal(await page.textContent(selector), expected);
}

async function messageLines(page) {
  return page.$$eval('#messages li', (items) => items.map((item) => item.title || item.textContent));
}

test('every example, pasted into the editor, gives the command line\'s C++', async () => {
  const { page, problems } = await openPage();
  // The page opens on the first example of its menu.
  const opening = await page.inputValue('#examples');
  assert.equal(await page.inputValue('#source'), examples.find((e) => e.name === opening).source);
  assert.deepEqual(await page.$$eval('#examples option', (items) => items.map((o) => o.value).filter(Boolean).sort()),
    examples.map((e) => e.name));

  fs.mkdirSync(screenshotDir, { recursive: true });
  for (const example of examples) {
    await page.fill('#source', example.source);
    const expected = command(example.source);
    assert.equal(expected.status, 0, expected.err);
    await expectPane(page, '#output', expected.out);
    assert.deepEqual(await messageLines(page), [], example.name);
    await page.screenshot({ path: path.join(screenshotDir, example.name.replace(/\.plix$/, '.png')) });
  }
  // Chosen from the menu, with line directives.
  await page.check('#line-directives');
  for (const example of examples) {
    await page.selectOption('#examples', example.name);
    await expectPane(page, '#output', command(example.source, ['-g']).out);
  }
  await page.selectOption('#examples', 'everyday_scores.plix');
  await page.uncheck('#line-directives');
  await expectPane(page, '#output', command(examples.find((e) => e.name === 'everyday_scores.plix').source).out);
  await page.screenshot({ path: path.join(screenshotDir, 'playground.png') });
  assert.deepEqual(problems, []);
});

test('a program typed key by key is transpiled as one types', async () => {
  const { page } = await openPage();
  await page.fill('#source', '');
  await page.click('#source');
  const typed = 'i vector\n\nint main() {\n    $vector<int> scores = {3, 4};\n    p $"{scores.size()} scores";\n}\n';
  await page.keyboard.type(typed);
  assert.equal(await page.inputValue('#source'), typed);
  await expectPane(page, '#output', command(typed).out);

  // The copy button puts exactly the pane's text on the clipboard.
  await page.click('#copy-cpp');
  await page.waitForFunction(() => document.getElementById('copy-cpp').textContent !== 'Copy C++');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), command(typed).out);
});

test('rule #1 findings show at their line and column, and the switch turns the check off', async () => {
  const { page } = await openPage();
  const program = 'int main() {\n    int total = 0;\n    f (int q = 0; q < 3; ++q) total += q;\n    r total;\n}\n';
  const expected = command(program);
  assert.equal(expected.status, 1);
  await page.fill('#source', program);
  await page.waitForFunction(() => document.querySelectorAll('#messages li.finding').length > 0, null, { timeout: settled });
  assert.equal(await page.textContent('#output'), '');
  assert.deepEqual(await messageLines(page), expected.err.trimEnd().split('\n'));
  const findings = await page.$$eval('#messages li.finding', (items) => items.map((li) => [li.dataset.line, li.dataset.column]));
  assert.deepEqual(findings, [['3', '12'], ['3', '19'], ['3', '28'], ['3', '40']]);

  // A click on a finding puts the cursor on the offending name.
  await page.click('#messages li.finding >> nth=1');
  const selected = await page.evaluate(() => {
    const box = document.getElementById('source');
    return box.value.slice(box.selectionStart, box.selectionEnd);
  });
  assert.equal(selected, 'q');

  await page.screenshot({ path: path.join(screenshotDir, 'rule1-finding.png') });

  await page.uncheck('#rule1');
  await expectPane(page, '#output', command(program, ['--no-rule1']).out);
  assert.deepEqual(await messageLines(page), []);
  await page.check('#line-directives');
  await expectPane(page, '#output', command(program, ['--no-rule1', '-g']).out);
});

test('a shared link opens the same code and switches in a fresh page', async () => {
  const { page } = await openPage();
  const program = examples.find((e) => e.name === 'statements.plix').source + '// shared ✓ über\n';
  await page.fill('#source', program);
  await page.check('#line-directives');
  await page.uncheck('#rule1');
  await page.waitForFunction(() => location.hash.includes('g=1&rule1=0&code='), null, { timeout: settled });
  const link = page.url();
  assert.ok(!link.includes('shared'), 'the code in the link is compressed, not spelled out');

  const fresh = await openPage(link);
  assert.equal(await fresh.page.inputValue('#source'), program);
  assert.equal(await fresh.page.isChecked('#line-directives'), true);
  assert.equal(await fresh.page.isChecked('#rule1'), false);
  await expectPane(fresh.page, '#output', command(program, ['-g', '--no-rule1']).out);
  assert.deepEqual(fresh.problems, []);
});

test('a hostile input ends with the command line\'s refusal and the page goes on working', async () => {
  const { page, problems } = await openPage();
  const refusals = [
    'int main() { auto value = ' + 'holder?.item ?? '.repeat(10000) + '0; }\n',
    'int main() { auto value = ' + 'holder?.item?.part ?? '.repeat(40) + '0; }\n',
  ];
  for (const hostile of refusals) {
    const expected = command(hostile);
    assert.equal(expected.status, 1);
    assert.match(expected.err, /^error: playground\.plix: .*nothing was written\n$/);
    await page.fill('#source', hostile);
    await page.waitForFunction(() => document.body.dataset.state === 'failed', null, { timeout: settled });
    assert.deepEqual(await messageLines(page), [expected.err.trimEnd()]);
    assert.equal(await page.textContent('#output'), '');
  }
  // The page answers and the next program is transpiled as usual.
  assert.equal(await page.evaluate(() => 6 * 7), 42);
  await page.fill('#source', examples[0].source);
  await expectPane(page, '#output', command(examples[0].source).out);
  assert.deepEqual(await messageLines(page), []);
  assert.deepEqual(problems, []);
});

// A worker that never answers stands for a run that never ends.
const hangingWorker = 'self.onmessage = () => { for (;;) {} };';

test('a run that never ends is stopped, and the page stays usable', async () => {
  const hang = (page) => page.route('**/worker.js', (route) =>
    route.fulfill({ contentType: 'text/javascript', body: hangingWorker }));

  // Stopped by the time limit of the page (here set to 0.3 s).
  const limited = await openPage(address + '?limit=300', { beforeLoad: hang });
  assert.equal(await limited.page.evaluate(() => document.body.dataset.state), 'stopped');
  assert.deepEqual(await messageLines(limited.page), ['stopped: the run took longer than 0.3 s']);
  assert.equal(await limited.page.textContent('#output'), '');
  await limited.page.unroute('**/worker.js');
  await limited.page.fill('#source', examples[0].source);
  await expectPane(limited.page, '#output', command(examples[0].source).out);

  // Stopped by the next change of the text, long before the limit; meanwhile the page answers.
  const { page, problems } = await openPage(address, { beforeLoad: hang, settle: false });
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'running');
  assert.equal(await page.evaluate(() => 6 * 7), 42);
  await page.unroute('**/worker.js');
  const program = examples[examples.length - 1].source;
  await page.fill('#source', program);
  await expectPane(page, '#output', command(program).out);
  assert.deepEqual(problems, []);
});
