// The playground's WebAssembly module, loaded in node as the page's Worker loads it, against the
// plix command: for every program under examples/ and tests/ and each setting of -g and rule #1,
// the same status, output and messages, byte for byte.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '../..');
const plix = process.env.PLIX_BINARY || path.join(root, 'build/dev/plix');
const modulePath = path.join(root, 'playground/plix_core.js');

function plixFiles(folder) {
  const found = [];
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory() && entry.name !== 'node_modules') found.push(...plixFiles(full));
    else if (entry.isFile() && entry.name.endsWith('.plix')) found.push(full);
  }
  return found;
}

// The page holds text, so it can only be given sources that are UTF-8.
function utf8Text(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

test('the module writes what the command writes for every program and setting', async () => {
  assert.ok(fs.existsSync(modulePath), 'playground/plix_core.js is missing: run scripts/playground');
  const createPlixModule = require(modulePath);
  const module = await createPlixModule();
  const files = [...plixFiles(path.join(root, 'examples')), ...plixFiles(path.join(root, 'tests'))];
  let compared = 0;
  let refused = 0;
  for (const file of files) {
    const bytes = fs.readFileSync(file);
    const source = utf8Text(bytes);
    if (source === null) continue;
    const name = path.relative(root, file);
    for (const lineDirectives of [false, true]) {
      for (const rule1 of [true, false]) {
        const args = ['-', '--name', name, ...(lineDirectives ? ['-g'] : []), ...(rule1 ? [] : ['--no-rule1'])];
        const expected = spawnSync(plix, args, { input: bytes, encoding: 'utf8', maxBuffer: 1 << 30 });
        const actual = module.transpile(source, { lineDirectives, rule1, name });
        const where = `${name} ${args.join(' ')}`;
        assert.equal(actual.status, expected.status, where);
        assert.equal(actual.errors, expected.stderr, where);
        assert.equal(actual.output, expected.stdout, where);
        compared += 1;
        if (expected.status !== 0) refused += 1;
      }
    }
  }
  assert.ok(compared >= 150 && refused > 0, `compared ${compared} runs, ${refused} of them refused`);
});
