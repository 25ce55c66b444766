// The page's naming rules (web/page/names.js) alone, in Node: the order in
// which a picked folder's files are listed and converted is the tool's walk
// order, and the names saved are safe on every system.
//
//   node --test names.test.js

'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const {test} = require('node:test');

const names = {};
vm.runInNewContext(fs.readFileSync(path.resolve(__dirname, '..', '..', 'web', 'page', 'names.js'), 'utf8'), names);

test('files are taken in the order of the tool\'s walk: folder by folder, by the bytes of their names', () => {
  const picked = ['tree/memo10.wav', 'tree/Zeta.wav', 'tree/a.wav', 'tree/a/b.wav', 'tree/memo2.wav',
                  'tree/\u{1F600}.wav', 'tree/\uFF21.wav', 'tree/M\u00fcller.wav', 'tree/a b.wav'];
  const expected = [];
  // Name by name: the folder "a" before "a b.wav" before "a.wav"; upper case
  // before lower; digits as bytes, not numbers; U+FF21 (EF BC A1) before
  // U+1F600 (F0 9F 98 80), though its first UTF-16 unit is the larger.
  expected.push('tree/M\u00fcller.wav', 'tree/Zeta.wav', 'tree/a/b.wav', 'tree/a b.wav', 'tree/a.wav',
                'tree/memo10.wav', 'tree/memo2.wav', 'tree/\uFF21.wav', 'tree/\u{1F600}.wav');
  assert.deepEqual([...picked].sort(names.byWalkOrder), expected);
});

test('a saved name loses what some system refuses, a backslash included', () => {
  for (const [picked, saved] of [['back\\slash.wav', 'back_slash.wav'], ['a/../b:c.wav', 'a/b_c.wav'],
                                 ['con.wav', 'con_.wav'], ['memo. ', 'memo'], ['', 'recording.wav']]) {
    assert.equal(names.cleanPath(picked), saved, picked);
  }
});
