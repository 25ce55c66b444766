// Saving the converted files all at once: as a zip, made in a worker of its
// own, or into a folder the user picks (where the browser offers that).
// Each file goes under the path it was picked with, each name once.
'use strict';

const SAVE_FOLDER = 'm770';  // the zip's top folder, and the folder made for a save

class Saving {
  // `done(text, all)` is told how each save ended, once it has, and whether
  // every file was saved.
  constructor(state, workerUrl, done) {
    this.state = state;
    this.workerUrl = workerUrl;
    this.done = done;
    this.zipUrl = null;
  }

  // Each converted file under its path, and each part of one under that
  // path with the part's number ("memo-001.wav").
  entries() {
    const names = new NameSet();
    const entries = [];
    for (const record of this.state.records) {
      if (record.output) entries.push({path: names.take(cleanPath(record.path)), blob: record.output,
                                       input: record.input});
      for (const part of record.parts || []) {
        entries.push({path: names.take(partName(cleanPath(record.path), part.number)), blob: part.blob,
                      input: record.input});
      }
    }
    return entries;
  }

  // The zip's own link goes with the files it was made of.
  forget() {
    if (this.zipUrl) URL.revokeObjectURL(this.zipUrl);
    this.zipUrl = null;
  }

  zip(progress) {
    const entries = this.entries().map((entry) => Object.assign(entry, {path: SAVE_FOLDER + '/' + entry.path}));
    const name = SAVE_FOLDER + '.zip';
    progress('Making ' + name + ' of ' + files(entries.length) + '\u2026');
    const zipper = new Worker(this.workerUrl);
    const end = (text, all) => {
      zipper.terminate();
      this.done(text, all);
    };
    zipper.onmessage = (event) => {
      const message = event.data;
      if (message.type === 'zipping') {
        progress('Making ' + name + ': ' + number(message.done) + ' of ' + files(entries.length) + '\u2026');
      } else if (message.type === 'zipped') {
        this.forget();
        this.zipUrl = URL.createObjectURL(message.blob);
        download(this.zipUrl, name);
        end('Saved ' + name + ': ' + files(entries.length) + ' in the folder ' + SAVE_FOLDER + '.', true);
      } else if (message.type === 'zip-failed') {
        end('The zip could not be made (' + message.error + '). Nothing was saved.');
      }
    };
    zipper.onerror = (event) => {
      event.preventDefault();
      end('The zip could not be made (' + (event.message || 'the browser stopped it') + '). Nothing was saved.');
    };
    zipper.postMessage({type: 'zip', entries: entries});
  }

  // Into a new folder "m770" (or "m770 (2)", ...) inside the one the user
  // picks, so that nothing already there is ever written over. `started` is
  // told once a folder was picked.
  async intoFolder(started, progress) {
    let root;
    try {
      root = await window.showDirectoryPicker({id: 'morventa-save', mode: 'readwrite'});
    } catch (error) {
      progress(error && error.name === 'AbortError' ? 'Nothing was saved: no folder was chosen.'
                                                    : 'Nothing was saved (' + error + ').');
      return;
    }
    const entries = this.entries();
    started();
    let written = 0, text = '';
    const failures = [];
    try {
      const name = await freeFolderName(root, SAVE_FOLDER);
      const top = await root.getDirectoryHandle(name, {create: true});
      for (let i = 0; i < entries.length; ++i) {
        try {
          await writeFile(top, entries[i].path, entries[i].blob);
          ++written;
        } catch (error) {
          failures.push(entries[i].path + ' (' + (error && error.name || error) + ')');
        }
        if ((i + 1) % 50 === 0) {
          progress('Saving into ' + name + ': ' + number(i + 1) + ' of ' + files(entries.length) + '\u2026');
        }
      }
      text = 'Saved ' + files(written) + ' into the folder ' + name + (root.name ? ' of ' + root.name : '') + '.' +
             (failures.length ? ' Not saved: ' + failures.join(', ') + '.' : '');
    } catch (error) {
      text = 'The files could not be saved there (' + (error && error.name || error) + '). ' +
             (written ? files(written) + ' were saved.' : 'Nothing was saved.');
    }
    this.done(text, written === entries.length);
  }
}

function download(url, name) {
  const link = element('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.appendChild(link);
  link.click();
  link.remove();
}

async function freeFolderName(root, name) {
  for (let n = 1; ; ++n) {
    try {
      await root.getDirectoryHandle(numbered(name, n));
    } catch (error) {
      if (error.name === 'NotFoundError') return numbered(name, n);
      if (error.name !== 'TypeMismatchError') throw error;  // a file of that name
    }
  }
}

async function writeFile(top, path, blob) {
  const parts = path.split('/');
  let folder = top;
  for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part, {create: true});
  const handle = await folder.getFileHandle(parts[parts.length - 1], {create: true});
  const writable = await handle.createWritable();
  try {
    await writable.write(blob);
  } finally {
    await writable.close();
  }
}
