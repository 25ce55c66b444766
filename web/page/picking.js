// Files in: from the two pickers, or from a drop (folders read through their
// entries, all the way down), each with its path relative to what was picked
// or dropped. As in the tool's walk of a folder, a folder's files whose names
// do not end in .wav (any letter case) are left out and only counted; a file
// picked or dropped by itself is always tried. What cannot be read comes as
// an item with its own problem, reported in its place.
'use strict';

const isWav = (name) => /\.[wW][aA][vV]$/.test(name);

// The picked files, and the picker emptied for the next pick: {items,
// leftOut}, leftOut the paths of the files left out. A file's own name is
// taken from the File, not from its path: a browser may give a backslash in
// the name as a "/" there (Chromium does), which would make a folder of part
// of the name. (A backslash in a folder's name it gives the same way, and
// the page cannot tell that one from a folder.)
function pickedItems(input) {
  const items = [], leftOut = [];
  for (const file of input.files) {
    const relative = file.webkitRelativePath;
    if (!relative) {
      items.push({path: file.name, file: file});
    } else {
      const slashed = file.name.replace(/\\/g, '/');
      const folder = relative.endsWith('/' + file.name) ? relative.slice(0, -file.name.length) :
                     relative.endsWith('/' + slashed) ? relative.slice(0, -slashed.length) :
                     relative.slice(0, relative.lastIndexOf('/') + 1);
      if (isWav(file.name)) items.push({path: folder + file.name, file: file});
      else leftOut.push(folder + file.name);
    }
  }
  input.value = '';
  return {items: items, leftOut: leftOut};
}

// Entries and files must be taken while the drop event lasts. A dropped
// file is taken as a file, which every browser can read; only a folder is
// read through its entry. Gives the count of folders and a promise of
// {items, leftOut}.
function droppedItems(dataTransfer) {
  const folders = [], items = [];
  for (const item of dataTransfer.items || []) {
    if (item.kind !== 'file') continue;
    const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    if (entry && entry.isDirectory) {
      folders.push(entry);
    } else {
      const file = item.getAsFile();
      if (file) items.push({path: file.name, file: file});
    }
  }
  if (!dataTransfer.items) {
    for (const file of dataTransfer.files) items.push({path: file.name, file: file});
  }
  const found = {leftOut: []};
  return {folders: folders.length, items: Promise.all(folders.map((entry) => readEntry(entry, found)))
    .then((lists) => ({items: items.concat(...lists), leftOut: found.leftOut}))};
}

// A folder's entry read all the way down: a promise of its items, the
// paths of its files left out added to `found`. Each path is made of the
// entries' own names, as the picked files' are.
async function readEntry(entry, found, folder = '') {
  const path = folder + entry.name;
  if (entry.isFile) {
    if (isWav(entry.name)) {
      return new Promise((resolve) => {
        entry.file((file) => resolve([{path: path, file: file}]), (error) => resolve([unreadable(path, false, error)]));
      });
    }
    found.leftOut.push(path);
    return [];
  }
  let children;
  try {
    children = await readFolder(entry.createReader());
  } catch (error) {
    return [unreadable(path + '/', true, error)];
  }
  return [].concat(...await Promise.all(children.map((child) => readEntry(child, found, path + '/'))));
}

// A folder's reader gives its entries a batch at a time, until an empty one.
async function readFolder(reader) {
  const entries = [];
  for (;;) {
    const some = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (!some.length) return entries;
    entries.push(...some);
  }
}

function unreadable(path, isFolder, error) {
  const reason = error && error.name || String(error);
  // Chromium reads no dropped folder into a page opened from the disk.
  const hint = location.protocol === 'file:' && (reason === 'EncodingError' || reason === 'SecurityError') ?
    'A page opened from the disk cannot read a dropped folder in this browser: use \u201cChoose a folder\u201d ' +
    'instead, or open the page from a web server.' : '';
  return {path: path, problem: notOpened(path, isFolder, reason, hint)};
}
