// The names converted files are saved under, one rule for the single
// downloads, the zip and the folder save.
'use strict';

// Names that never overwrite one another: a second "memo.wav" in one folder
// becomes "memo (2).wav". Letter case and Unicode forms are compared away,
// as the file systems that unpack or receive them do.
class NameSet {
  constructor() {
    this.files = new Set();
    this.folders = new Set();
  }

  static key(path) {
    return path.normalize('NFC').toLowerCase();
  }

  // Takes the path or the nearest free one, folders and files alike.
  take(path) {
    const parts = path.split('/');
    let folder = '';
    for (const part of parts.slice(0, -1)) {
      let n = 1;
      while (this.files.has(NameSet.key(folder + numbered(part, n)))) ++n;
      folder += numbered(part, n) + '/';
    }
    const name = parts[parts.length - 1];
    let taken;
    for (let n = 1; ; ++n) {
      taken = folder + numbered(name, n);
      if (!this.files.has(NameSet.key(taken)) && !this.folders.has(NameSet.key(taken))) break;
    }
    for (let at = folder.indexOf('/'); at >= 0; at = folder.indexOf('/', at + 1)) {
      this.folders.add(NameSet.key(folder.slice(0, at)));
    }
    this.files.add(NameSet.key(taken));
    return taken;
  }
}

// "memo.wav", "memo (2).wav", "memo (3).wav", ...
function numbered(name, n) {
  if (n === 1) return name;
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) + ' (' + n + ')' + name.slice(dot) : name + ' (' + n + ')';
}

// A path as the browser gave it, made safe to save under on every system:
// no empty, "." or ".." parts; in each part, the characters some systems
// refuse (<>:"|?* and control characters) and the backslash (which many
// unzippers take for a folder separator) become "_", trailing spaces and
// dots go, and a device name that Windows reserves ("CON", "com1.wav")
// gets a "_" after it. The zip, the folder save and the single downloads
// all take their names from here.
function cleanPath(path) {
  const parts = String(path).split('/')
    .filter((part) => part !== '' && part !== '.' && part !== '..')
    .map((part) => {
      const safe = part.replace(/[<>:"|?*\\\x00-\x1f\x7f]/g, '_').replace(/[ .]+$/, '') || '_';
      return safe.replace(/^(con|prn|aux|nul|com[1-9]|lpt[1-9])(?=\.|$)/i, '$1_');
    });
  return parts.length ? parts.join('/') : 'recording.wav';
}

// The order of the tool's walk: folder by folder, each folder's entries by
// the bytes of their UTF-8 names, files and folders together, so "a/b.wav"
// comes before "a.wav" as the tool walks them. Code points compare as UTF-8
// bytes do; UTF-16 code units would not (an emoji's surrogates sort below
// U+E000).
function byWalkOrder(a, b) {
  const left = a.split('/'), right = b.split('/');
  for (let i = 0; i < left.length && i < right.length; ++i) {
    const order = byCodePoints(left[i], right[i]);
    if (order) return order;
  }
  return left.length - right.length;
}

function byCodePoints(a, b) {
  const left = Array.from(a), right = Array.from(b);
  for (let i = 0; i < left.length && i < right.length; ++i) {
    const order = left[i].codePointAt(0) - right[i].codePointAt(0);
    if (order) return order;
  }
  return left.length - right.length;
}

function baseName(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}

// The name of part `number` of a converted file, as the tool names parts:
// the number, three digits, before the extension of the last component
// ("memo-m770.wav" gives "memo-m770-001.wav"), or at its end where the name
// has none (a "." that leads the name is none).
function partName(path, number) {
  const start = path.lastIndexOf('/') + 1, dot = path.lastIndexOf('.');
  const at = dot > start ? dot : path.length;
  return path.slice(0, at) + '-' + String(number).padStart(3, '0') + path.slice(at);
}

// The name of a single download: "memo.wav" is saved as "memo-m770.wav".
function convertedName(path) {
  const name = baseName(cleanPath(path)), dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name || 'recording') + '-m770.wav';
}
