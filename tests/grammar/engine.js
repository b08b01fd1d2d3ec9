// Loads the PLIX grammar into the editor engine (vscode-textmate over the Oniguruma regular
// expressions compiled to WebAssembly), with the C++ grammar it embeds.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const textmate = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const grammarPath = path.resolve(__dirname, '../../editors/grammar/plix.tmLanguage.json');
const cppGrammars = path.dirname(require.resolve('tm-grammars/grammars/cpp.json'));
const grammarFiles = {
  'source.plix': grammarPath,
  'source.cpp': path.join(cppGrammars, 'cpp.json'),
  'source.cpp.embedded.macro': path.join(cppGrammars, 'cpp-macro.json'),
};

async function loadPlixGrammar() {
  const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    // Grammars embedded by the C++ grammar for inline assembly and the like are not loaded.
    loadGrammar: async (scopeName) => {
      const file = grammarFiles[scopeName];
      if (!file) return null;
      return textmate.parseRawGrammar(fs.readFileSync(file, 'utf8'), file);
    },
  });
  const grammar = await registry.loadGrammar('source.plix');
  if (!grammar) throw new Error('the PLIX grammar did not load');
  return grammar;
}

// Every line of `text` as tokens { line, start, end, text, scopes }, and the rule stack after
// the last line.
function tokenize(grammar, text) {
  let stack = textmate.INITIAL;
  const tokens = [];
  text.split('\n').forEach((lineText, index) => {
    const result = grammar.tokenizeLine(lineText, stack);
    for (const token of result.tokens) {
      tokens.push({
        line: index + 1, start: token.startIndex, end: token.endIndex,
        text: lineText.slice(token.startIndex, token.endIndex), scopes: token.scopes,
      });
    }
    stack = result.ruleStack;
  });
  return { tokens, stack };
}

// The scopes of the character at `column` (from 1) of `line` (from 1).
function scopesAt(tokens, line, column) {
  const found = tokens.find((t) => t.line === line && t.start <= column - 1 && column - 1 < t.end);
  return found ? found.scopes : [];
}

// How many begin/end regions are open in a rule stack (0 at the top level).
function openRegions(stack) {
  let depth = 0;
  for (let frame = stack; frame && frame.parent; frame = frame.parent) ++depth;
  return depth;
}

module.exports = { loadPlixGrammar, tokenize, scopesAt, openRegions, grammarPath };
