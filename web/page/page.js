// The page's side of the converter, started last. The page's scripts are
// plain scripts in one dialect (the JavaScript of the browsers of today:
// classes, arrow functions, async functions), each declaring what it offers
// at its top; the build puts them, in this order, into one function in the
// page's page.js (web/bundle_page.cmake), as a page opened from the disk
// cannot load modules, so that none of their names is the window's. They
// share the page's state through one object:
//
//   names.js     the names the converted files are saved under
//   outcomes.js  the page's words for each outcome, in one place
//   batch.js     the batch and its workers (no page in it)
//   view.js      what the page shows
//   saving.js    the zip and the folder save
//   picking.js   files in, from the pickers and from a drop
//   offline.js   the manifest and the service worker, over http(s)
// The workers' code (page_worker.js, worker_streams.js) is written the same
// way, in the one function morventaWorker of worker.js.
'use strict';

// The page's one global name: the settings a test may change.
window.morventaPage = {settings: SETTINGS};

(() => {
  const state = {
    records: [],   // every file shown, in pick order: {path, kind, outcome, words, console, input, output, url,
                   // saveName, parts: [{number, blob, url, saveName}], seconds, fitsM770}
    counts: {},    // records by kind, and `mended`: the converted ones that were mended
    messages: {},  // the library's message of each kind named by one (see kindWords)
    leftOut: new Set(),  // the paths of a folder's files not ending in .wav, counted only
    saving: false, // a zip or a folder is being written
    saveNames: new NameSet(),  // the single downloads' names
    batch: null,
    seen: new Map(),  // every file taken in, by path: [File], so that a second pick of one is let be
    rest: [],         // the files Cancel kept from converting, for "Convert the rest"
  };
  const view = new View(state);
  const say = (text) => view.say(text);

  state.batch = new Batch({
    ready() {
      if (document.body.dataset.ready) return;
      document.body.dataset.ready = 'yes';
      if (!state.batch.running && !state.records.length) say('Ready. Nothing has been converted yet.');
    },
    failed(error) {
      say('The converter could not be started in this browser (' + error + ').');
    },
    done(item, result) {
      add(result ? recordOf(item, result) : item.problem);
    },
    ended(progress) {
      state.rest = state.rest.concat(progress.left);
      for (const item of progress.left) forget(item);
      view.refresh();
      say((progress.stopping ? 'Stopped: ' : 'Done: ') +
          tally(state.counts, state.messages, state.records.length, state.leftOut.size, progress.left.length));
    },
  });

  // A converted file keeps its input, whose date the zip gives it, and its
  // playing time; cut for the M770, each of its parts is saved on its own.
  function recordOf(item, result) {
    const path = item.path;
    const record = Object.assign({path: path, console: result.console, consoleDropped: result.consoleDropped},
                                 describe(result, SETTINGS.outputLimit));
    if (record.kind === 'converted' && (result.output || result.parts)) {
      record.input = item.file;
      record.seconds = result.report.seconds;
      record.fitsM770 = result.report.fitsM770;
      // Made as the file comes back, one at a time: each costs the page a
      // call to the browser, too slow for a page of rows at once.
      if (result.output) {
        record.output = result.output;
        record.url = URL.createObjectURL(result.output);
        record.saveName = state.saveNames.take(convertedName(path));
      } else {
        const name = convertedName(path);
        record.parts = result.parts.map((part) => ({number: part.number, blob: part.blob,
                                                    url: URL.createObjectURL(part.blob),
                                                    saveName: state.saveNames.take(partName(name, part.number))}));
      }
    }
    return record;
  }

  function add(record) {
    state.records.push(record);
    state.counts[record.kind] = (state.counts[record.kind] || 0) + 1;
    if (record.mended) state.counts.mended = (state.counts.mended || 0) + 1;
    if (record.message && !state.messages[record.kind]) state.messages[record.kind] = record.message;
    view.later();
  }

  // A file picked again, under the same path with the same size and date,
  // is left as it is. Only a path seen before costs the page the size and
  // date of its files (a call to the browser each).
  function pickedBefore(item) {
    return (state.seen.get(item.path) || []).some((earlier) =>
      earlier.size === item.file.size && earlier.lastModified === item.file.lastModified);
  }

  function remember(item) {
    if (!state.seen.has(item.path)) state.seen.set(item.path, []);
    state.seen.get(item.path).push(item.file);
  }

  function forget(item) {
    const list = state.seen.get(item.path) || [];
    if (list.includes(item.file)) list.splice(list.indexOf(item.file), 1);
  }

  // `picked`: {items, leftOut}, from picking.js. A file left out is
  // counted once, however often it is picked.
  function addFiles(picked) {
    const items = picked.items;
    for (const path of picked.leftOut) state.leftOut.add(path);
    if (!items.length) {
      const left = picked.leftOut.length;
      view.refresh();
      // A batch that runs keeps its own line; the summary counts these.
      if (!state.batch.running) {
        say('Nothing to convert: ' + (left ? files(left) + ' ' + LEFT_OUT + ', as their names do not end in .wav.'
                                           : 'no files there.'));
      }
      return;
    }
    items.sort((a, b) => byWalkOrder(a.path, b.path));
    const fresh = items.filter((item) => !item.file || !state.seen.has(item.path) || !pickedBefore(item));
    const again = items.length - fresh.length;
    for (const item of fresh) if (item.file) remember(item);
    // What Cancel kept from converting and is picked again converts now.
    const paths = new Set(fresh.map((item) => item.path));
    state.rest = state.rest.filter((left) => !paths.has(left.path));
    const already = again ? ' ' + (again === 1 ? '1 file was' : files(again) + ' were') +
                            ' already there and ' + (again === 1 ? 'was' : 'were') + ' left as they are.' : '';
    if (!fresh.length) {
      say('Nothing new to convert:' + already);
      return;
    }
    if (!state.batch.running) {
      $('cancel').disabled = false;
      $('cancel').textContent = 'Cancel';
    }
    const total = (state.batch.running ? state.batch.progress.total : 0) + fresh.length;
    say('Converting ' + files(total) + '\u2026' + already);
    // Items that carry only their problems may end the batch at once.
    state.batch.add(fresh, $('split').checked ? M770_BYTES : 0);
    if (state.batch.running) view.refresh();
  }

  // Every converted file is let go: its link stops working and its memory
  // can be given back.
  function clear() {
    for (const record of state.records) {
      if (record.url) URL.revokeObjectURL(record.url);
      for (const part of record.parts || []) URL.revokeObjectURL(part.url);
    }
    saving.forget();
    state.records = [];
    state.counts = {};
    state.messages = {};
    state.leftOut = new Set();
    state.saveNames = new NameSet();
    state.seen = new Map();
    state.rest = [];
    state.batch.renew();
    view.reset();
    view.refresh();
    say('Cleared. Nothing has been converted yet.');
    collectSoon();
  }

  // The browser gives a converted file's memory back only once the page's
  // garbage is collected, which nothing a page can call asks for, and which
  // may not come for minutes: the browser's own memory is not the engine's.
  // A large ArrayBuffer, never written (so the system lends it no memory),
  // makes the engine collect at once.
  function collectSoon() {
    try {
      new ArrayBuffer(80 * 1024 * 1024);
    } catch (error) {
      // Not here, then: the memory goes back at the next collection.
    }
  }

  // The choice is kept in the browser's storage for the page, where it has
  // one: a page from the disk in some browsers has none, and then the
  // choice lasts as long as the page.
  function rememberedSplit() {
    try {
      return window.localStorage.getItem(SPLIT_KEY) === 'yes';
    } catch (error) {
      return false;
    }
  }

  function rememberSplit(split) {
    try {
      window.localStorage.setItem(SPLIT_KEY, split ? 'yes' : 'no');
    } catch (error) {
      // Not kept, then.
    }
  }

  // `all` when every converted file was saved.
  const saved = (text, all) => {
    if (all) for (const record of state.records) record.saved = true;
    state.saving = false;
    view.refresh();
    say(text);
  };
  const savingStarted = () => {
    state.saving = true;
    view.refresh();
  };
  let saving = null;

  // Firefox's folder dialog speaks of uploading; the page says first what it means.
  $('firefox-note').hidden = !/\bFirefox\//.test(navigator.userAgent);
  goOffline();

  say('Loading the converter\u2026');
  try {
    state.batch.start();
  } catch (error) {
    say('The converter could not be started in this browser (' + error + ').');
  }
  saving = new Saving(state, state.batch.workerUrl, saved);

  for (const id of ['files', 'folder']) {
    $(id).addEventListener('change', () => {
      addFiles(pickedItems($(id)));
    });
  }
  $('cancel').addEventListener('click', () => {
    if (!state.batch.running || state.batch.progress.stopping) return;
    $('cancel').disabled = true;
    $('cancel').textContent = 'Stopping after this file\u2026';
    $('state').focus();
    // The file shown as current still finishes; every later one is
    // cancelled, and the progress says so at once.
    state.batch.cancel();
    view.refresh();
  });
  $('clear').addEventListener('click', () => {
    clear();
    $('state').focus();
  });
  $('save-all').addEventListener('click', () => {
    savingStarted();
    $('state').focus();
    saving.zip(say);
  });
  $('rest').addEventListener('click', () => {
    const rest = state.rest;
    state.rest = [];
    addFiles({items: rest, leftOut: []});
  });
  $('report').addEventListener('click', () => {
    const url = URL.createObjectURL(report(state.records, state.rest));
    download(url, SAVE_FOLDER + '-report.csv');
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  });
  if (window.showDirectoryPicker) {
    $('save-folder').hidden = false;
    $('save-folder').addEventListener('click', () => saving.intoFolder(savingStarted, say));
  }
  // Leaving with converted files that were never saved asks first.
  window.addEventListener('beforeunload', (event) => {
    if (state.records.some((record) => (record.output || record.parts) && !record.saved)) event.preventDefault();
  });
  // "Split for the M770" is off at first, and stays as it was last set.
  $('split').checked = rememberedSplit();
  $('split').addEventListener('change', () => rememberSplit($('split').checked));
  $('show').addEventListener('change', () => view.show($('show').value));
  $('previous').addEventListener('click', () => view.turn(-1));
  $('next').addEventListener('click', () => view.turn(1));

  const drop = $('drop');
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  document.addEventListener('dragleave', () => drop.classList.remove('over'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    if (state.saving) return;
    const dropped = droppedItems(event.dataTransfer);
    if (dropped.folders) say('Reading what was dropped\u2026');
    dropped.items.then(addFiles);
  });
})();
