// The PLIX grammar on the editor engine with the C++ grammar beneath it: scopes at given
// columns, text that must stay text, every program closing all its regions, and the grammar's
// words held against the transpiler's own.
'use strict';

const { test, before } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { loadPlixGrammar, tokenize, scopesAt, openRegions, grammarPath } = require('./engine');

const root = path.resolve(__dirname, '../..');
const plix = process.env.PLIX_BINARY || path.join(root, 'build/dev/plix');
const probe = process.env.PLIX_KEYWORD_PROBE || path.join(root, 'build/dev/tests/plix_keyword_probe');

let grammar;
before(async () => { grammar = await loadPlixGrammar(); });

const isPlixScope = (scope) => scope.endsWith('.plix') && scope !== 'source.plix';

// The scopes of the first occurrence of `word` (its first character) in a one-line program.
function scopesOfWord(line, word, occurrence = 1) {
  // A word is found only as a whole word, so "p" is not the p of "push_back".
  const escaped = word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const pattern = new RegExp(/^\w+$/.test(word) ? `(?<!\\w)${escaped}(?!\\w)` : escaped, 'g');
  let at = -1;
  for (let k = 0; k < occurrence; ++k) {
    const found = pattern.exec(line);
    at = found ? found.index : -1;
    if (!found) break;
  }
  assert.ok(at >= 0, `"${word}" is not in ${line}`);
  return scopesAt(tokenize(grammar, line).tokens, 1, at + 1);
}

function expectScope(line, word, expected, occurrence = 1) {
  const scopes = scopesOfWord(line, word, occurrence);
  if (expected === null) {
    // No PLIX scope of its own (it may stand inside a PLIX region, such as an embedded expression).
    const own = scopes.filter((s) => isPlixScope(s) && !s.startsWith('meta.'));
    assert.deepEqual(own, [], `"${word}" in ${line} should be C++, is ${scopes.join(' ')}`);
  } else {
    assert.ok(scopes.includes(expected), `"${word}" in ${line} should have ${expected}, has ${scopes.join(' ')}`);
  }
}

test('PLIX forms get their scopes at the right columns', () => {
  // [line, word (its n-th occurrence when a number follows), the scope it must have]
  const rows = [
    ['i vector', 'i', 'keyword.control.directive.include.plix'],
    ['i vector', 'vector', 'string.quoted.other.header.plix'],
    ['  li "util.h" // local', 'li', 'keyword.control.directive.include.plix'],
    ['  li "util.h" // local', '"util.h"', 'string.quoted.other.header.plix'],
    ['  li "util.h" // local', 'local', 'comment.line.double-slash.cpp'],
    ['    p total;', 'p', 'keyword.other.print.plix'],
    ['if ready { p "go"; }', 'p', 'keyword.other.print.plix'],
    ['el p $"no {count}";', 'p', 'keyword.other.print.plix'],
    ['defer p "done";', 'p', 'keyword.other.print.plix'],
    ['tasks.push_back(=> p $"loop {loops}");', 'p', 'keyword.other.print.plix'],
    ['$vector<int> scores;', '$', 'support.type.std.plix'],
    ['$vector<int> scores;', 'vector', 'support.type.std.plix'],
    ['p $"sum {a + b} of {count}";', '$"', 'meta.string.interpolated.plix'],
    ['p $"sum {a + b} of {count}";', 'sum', 'string.quoted.double.plix'],
    ['p $"sum {a + b} of {count}";', '{', 'punctuation.section.embedded.begin.plix'],
    ['p $"sum {a + b} of {count}";', 'a', 'meta.embedded.expression.plix'],
    ['p $"sum {a + b} of {count}";', 'count', 'meta.embedded.expression.plix'],
    ['p $"sum {a + b} of {count}";', 'of', 'string.quoted.double.plix'],
    ['p $"{user?.name ?? nil}";', '?.', 'keyword.operator.null-safe.plix'],
    ['p $"{user?.name ?? nil}";', 'nil', 'constant.language.nullptr.abbreviation.plix'],
    ['p $"{node != nil}";', 'nil', 'constant.language.nullptr.abbreviation.plix'],
    // Literals inside an expression are taken whole: their quotes and braces end nothing.
    ['p $"{name ?? "none"} left";', 'none', 'meta.embedded.expression.plix'],
    ['p $"{name ?? "none"} left";', 'left', 'string.quoted.double.plix'],
    ['p $"at {text.find(\'}\')} then";', 'then', 'string.quoted.double.plix'],
    ['p $"{table["key"]} held";', 'held', 'string.quoted.double.plix'],
    ['p $"{{literal}} {count}";', 'count', 'meta.embedded.expression.plix'],
    ['p $"{nick ?? \\"anon\\"} counts";', 'counts', 'string.quoted.double.plix'],
    ['p $"{$to_string(total)}";', 'to_string', 'support.type.std.plix'],
    ['int port = cfg ?? 80;', '??', 'keyword.operator.elvis.plix'],
    ['cache ??= load();', '??=', 'keyword.operator.assignment.elvis.plix'],
    ['user ?? r;', 'r', 'keyword.control.return.abbreviation.plix'],
    ['auto city = user?.address?.city;', '?.', 'keyword.operator.null-safe.plix'],
    ['auto city = user?.address?.city;', 'address', 'variable.other.member.plix'],
    ['int twice(int x) => x * 2;', '=>', 'storage.type.function.arrow.plix'],
    ['auto hello = () => p "hi";', '=>', 'storage.type.function.arrow.plix'],
    ['which level {', 'which', 'keyword.control.which.plix'],
    ['    defer close(handle);', 'defer', 'keyword.control.defer.plix'],
    ['c Point { pub: k int x; };', 'c', 'storage.type.class.abbreviation.plix'],
    ['c Point { pub: k int x; };', 'pub', 'storage.modifier.access.public.abbreviation.plix'],
    ['c Point { pub: k int x; };', 'k', 'storage.modifier.const.abbreviation.plix'],
    ['  pro:', 'pro', 'storage.modifier.access.protected.abbreviation.plix'],
    ['f (a item : items) r item;', 'f', 'keyword.control.for.abbreviation.plix'],
    ['f (a item : items) r item;', 'a', 'storage.type.auto.abbreviation.plix'],
    ['f (a item : items) r item;', 'r', 'keyword.control.return.abbreviation.plix'],
    ['e Color { Red, Green };', 'e', 'storage.type.enum.abbreviation.plix'],
    ['u e Color;', 'u', 'keyword.other.using.abbreviation.plix'],
    ['ptr = nil; w busy { cont; }', 'nil', 'constant.language.nullptr.abbreviation.plix'],
    ['ptr = nil; w busy { cont; }', 'w', 'keyword.control.while.abbreviation.plix'],
    ['ptr = nil; w busy { cont; }', 'cont', 'keyword.control.continue.abbreviation.plix'],
    ['int size() k o => 3;', 'o', 'storage.modifier.override.abbreviation.plix'],
    ['ke int limit = 3;', 'ke', 'storage.modifier.constexpr.abbreviation.plix'],
    ['bool op==(k Point&) k = d;', 'op', 'keyword.other.operator.abbreviation.plix'],
    ['bool op==(k Point&) k = d;', 'd', 'keyword.other.delete.abbreviation.plix'],
    // Not keywords: member and qualified names, qualifiers, literal affixes.
    ['box.c = ptr->f + ns::s + node?.d;', 'c', null],
    ['box.c = ptr->f + ns::s + node?.d;', 'f', null],
    ['box.c = ptr->f + ns::s + node?.d;', 's', null],
    ['box.c = ptr->f + ns::s + node?.d;', 'd', 'variable.other.member.plix'],
    ['auto size = c::size;', 'c', null],
    ['obj . r = 1;', 'r', null],
    ['auto word = u"text" + "text"s;', 'u', null],
    ['auto word = u"text" + "text"s;', 's', null],
  ];
  for (const [line, word, expected, occurrence] of rows) expectScope(line, word, expected, occurrence);
});

test('PLIX-looking text inside literals, comments and member names stays what it is', () => {
  const rows = [
    ['auto text = "c f p i nil ?? ?. => which defer $x";', ['c', 'p', 'nil', '??', '?.', '=>', 'which', 'defer', '$x'], 'string.quoted.double.cpp'],
    ['auto raw = R"x(r el "quoted" p $"{y}")x";', ['r', 'el', 'p', '$"', 'y'], 'string.quoted.double.raw.x'],
    ["char first = 'c'; char second = 'p';", ['c', 'p'], 'string.quoted.single.cpp'],
    ['// i vector and p total; r nil ?? x', ['i', 'p', 'r', 'nil', '??'], 'comment.line.double-slash.cpp'],
    ['int count; /* which defer c s e => */', ['which', 'defer', 'c', 's', 'e', '=>'], 'comment.block.cpp'],
    ['p $"c {count} r {{ el";', ['c', 'r', 'el'], 'string.quoted.double.plix'],
  ];
  for (const [line, words, kind] of rows) {
    for (const word of words) {
      const scopes = scopesOfWord(line, word);
      assert.ok(scopes.some((s) => s.startsWith(kind)), `"${word}" in ${line} should be ${kind}, is ${scopes.join(' ')}`);
      assert.deepEqual(scopes.filter((s) => isPlixScope(s) && !s.startsWith('string.') && !s.startsWith('meta.string.')), [],
        `"${word}" in ${line}`);
    }
  }
  // An expression with no $, ?, => or longer abbreviation keeps its one-letter words as written.
  expectScope('p $"{total} and {r}";', 'r', null);
  // p and i as ordinary names after a dot or an arrow, and an i or p that starts no form.
  expectScope('box.p = item.i + ptr->p;', 'p', null);
  expectScope('box.p = item.i + ptr->p;', 'i', null);
  expectScope('box.p = item.i + ptr->p;', 'p', null, 2);
  expectScope('int total = i;', 'i', null);
  expectScope('p;', 'p', null);
  expectScope('p {', 'p', null);
  // The conditional operator next to the Elvis operator.
  const line = 'auto pick = left ? mid : right; auto fall = left ?? right;';
  assert.ok(scopesOfWord(line, '?').includes('keyword.operator.ternary.cpp'));
  assert.ok(scopesOfWord(line, ':').includes('keyword.operator.ternary.cpp'));
  expectScope(line, '??', 'keyword.operator.elvis.plix');
  expectScope(line, 'mid', null);
});

function plixPrograms(folder) {
  const found = [];
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory() && entry.name !== 'node_modules') found.push(...plixPrograms(full));
    else if (entry.isFile() && entry.name.endsWith('.plix')) found.push(full);
  }
  return found;
}

test('every program in examples/ and tests/ ends with no region left open', () => {
  // The fuzzers' inputs are bytes, not programs: unterminated literals run to their end on purpose.
  const programs = [...plixPrograms(path.join(root, 'examples')), ...plixPrograms(path.join(root, 'tests'))]
    .filter((file) => !file.startsWith(path.join(root, 'tests/fuzz') + path.sep));
  assert.ok(programs.length >= 20, `found only ${programs.length} programs`);
  const open = [];
  for (const program of programs) {
    const { stack } = tokenize(grammar, fs.readFileSync(program, 'utf8'));
    if (openRegions(stack) !== 0) open.push(path.relative(root, program));
  }
  assert.deepEqual(open, []);
});

test('the grammar knows exactly the keyword abbreviations that plix expands', () => {
  const expands = new Map(execFileSync(probe, { encoding: 'utf8' }).trim().split('\n').map((line) => line.split('\t')));
  assert.ok(expands.size >= 20 && expands.get('c') === 'class', 'the probe reports the transpiler\'s table');

  const repository = JSON.parse(fs.readFileSync(grammarPath, 'utf8')).repository;
  // An interpolated string's expression goes through the passes when it holds an abbreviation of
  // two letters or more: the rule that finds one names each of them.
  const plixExpression = repository['interpolated-string'].patterns.find((rule) => rule.begin && rule.begin.includes('=>'));
  const longer = [...expands.keys()].filter((word) => word.length >= 2).sort();
  const named = plixExpression.begin.match(/\(\?:([a-z|]+)\)/)[1].split('|').sort();
  assert.deepEqual(named, longer);
  const rules = repository['keyword-abbreviations'].patterns;
  // Each rule is the word between these two parts (u adds that a quote does not follow it).
  const head = String.raw`[ \t]*(?<![\w$\"'.])(?<!->)(?<!::)(`;
  const tail = String.raw`)(?![\w$])(?!\s*::)`;
  const known = new Map();
  for (const rule of rules) {
    const word = rule.match.startsWith(head) ? rule.match.slice(head.length).split(tail)[0] : '';
    assert.ok(/^[a-z]+$/.test(word) && rule.match.startsWith(head + word + tail),
      `a keyword abbreviation rule of another form: ${rule.match}`);
    known.set(word, rule.comment);
  }
  assert.deepEqual([...known.keys()].sort(), [...expands.keys()].sort());
  for (const [word, keyword] of expands) {
    assert.equal(known.get(word), `${word}: ${keyword}`, 'the rule names the keyword the word becomes');
    // The engine agrees: the word alone on a line is an abbreviation, after a dot it is not.
    assert.ok(scopesOfWord(`${word} ;`, word).some((s) => s.endsWith('.abbreviation.plix')), word);
    assert.ok(!scopesOfWord(`obj.${word};`, word).some((s) => s.endsWith('.abbreviation.plix')), word);
  }
});

test('each PLIX form the grammar marks is one that plix rewrites', () => {
  // [line, the text the grammar marks, its scope, text that plix's output no longer holds]
  const forms = [
    ['i vector\n', 'i', 'keyword.control.directive.include.plix', /^i vector/m],
    ['li "util.h"\n', 'li', 'keyword.control.directive.include.plix', /^li /m],
    ['p total;\n', 'p', 'keyword.other.print.plix', /\bp total/],
    ['$string name;\n', '$', 'support.type.std.plix', /\$/],
    ['auto text = $"{total}";\n', '$"', 'meta.string.interpolated.plix', /\$"/],
    ['int port = cfg ?? 80;\n', '??', 'keyword.operator.elvis.plix', /\?\?/],
    ['void fill() { cache ??= 80; }\n', '??=', 'keyword.operator.assignment.elvis.plix', /\?\?=/],
    ['auto city = user?.city;\n', '?.', 'keyword.operator.null-safe.plix', /\?\./],
    ['int twice(int value) => value * 2;\n', '=>', 'storage.type.function.arrow.plix', /=>/],
    ['void show(int level) { which level { 1: p "one"; } }\n', 'which', 'keyword.control.which.plix', /\bwhich\b/],
    ['void work() { defer done(); }\n', 'defer', 'keyword.control.defer.plix', /\bdefer\b/],
  ];
  for (const [program, text, scope, gone] of forms) {
    expectScope(program.trimEnd(), text, scope);
    const run = spawnSync(plix, ['--no-rule1', '-'], { input: program, encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    assert.doesNotMatch(run.stdout, gone, `plix leaves ${program.trim()} as it was`);
  }
});

test('the VS Code package carries the grammar and a language configuration', () => {
  const packageDir = path.join(root, 'editors/vscode');
  const manifest = JSON.parse(fs.readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
  const [language] = manifest.contributes.languages;
  const [contributed] = manifest.contributes.grammars;
  assert.deepEqual(language.extensions, ['.plix']);
  assert.equal(contributed.scopeName, 'source.plix');
  assert.equal(fs.readFileSync(path.join(packageDir, contributed.path), 'utf8'), fs.readFileSync(grammarPath, 'utf8'),
    'the package holds the same grammar as editors/grammar');
  const configuration = JSON.parse(fs.readFileSync(path.join(packageDir, language.configuration), 'utf8'));
  assert.deepEqual(configuration.comments, { lineComment: '//', blockComment: ['/*', '*/'] });
  assert.deepEqual(configuration.brackets, [['{', '}'], ['[', ']'], ['(', ')']]);
});
