// Files in: from the two pickers, or from a drop (folders read through their
// entries, all the way down), each with its path relative to what was picked
// or dropped. What cannot be read, or a dropped folder with nothing in it,
// comes as an item with its own problem, reported in its place.
'use strict';

// The picked files, and the picker emptied for the next pick.
function pickedItems(input) {
  const items = Array.from(input.files, (file) => ({path: file.webkitRelativePath || file.name, file: file}));
  input.value = '';
  return items;
}

// Entries and files must be taken while the drop event lasts. A dropped
// file is taken as a file, which every browser can read; only a folder is
// read through its entry. Gives a promise of the items.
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
  return {folders: folders.length, items: Promise.all(folders.map((entry) => readEntry(entry, true)))
    .then((lists) => items.concat(...lists))};
}

async function readEntry(entry, top) {
  const path = entry.fullPath.replace(/^\//, '');
  if (entry.isFile) {
    return new Promise((resolve) => {
      entry.file((file) => resolve([{path: path, file: file}]), (error) => resolve([unreadable(path, error)]));
    });
  }
  let children;
  try {
    children = await readFolder(entry.createReader());
  } catch (error) {
    return [unreadable(path + '/', error)];
  }
  const items = [].concat(...await Promise.all(children.map((child) => readEntry(child, false))));
  if (!items.length && top) {
    items.push({path: path + '/', problem: {path: path + '/', kind: 'folder', console: '',
                words: 'A folder with no files in it: there is nothing to convert.'}});
  }
  return items;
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

function unreadable(path, error) {
  const reason = error && error.name || String(error);
  let words = 'The browser could not read this (' + reason + ').';
  // Chromium reads no dropped folder into a page opened from the disk.
  if (location.protocol === 'file:' && (reason === 'EncodingError' || reason === 'SecurityError')) {
    words += ' A page opened from the disk cannot read a dropped folder in this browser: use ' +
             '\u201cChoose a folder\u201d instead, or open the page from a web server.';
  }
  return {path: path, problem: {path: path, kind: 'unreadable', console: '', words: words}};
}
