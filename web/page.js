// The page's side of the converter. Files come from the two pickers or from a
// drop (folders read through their entries), each with its path relative to
// what was picked or dropped. They go to two workers, which run the tool's
// conversion (worker.js); the page keeps what came back in the order picked,
// counts the outcomes by the names the run gives them, and shows a page of
// the list at a time, each file's listing one click away. Converted files are saved one
// by one, all at once as a zip (made in a worker), or into a chosen folder.
'use strict';

// The most one converted file may hold in the page's memory, where it stays
// until it is saved or cleared.
var OUTPUT_LIMIT = 2 * 1024 * 1024 * 1024;

(function () {
  var M770_COMFORTABLE_SIZE = 64 * 1024;
  var PAGE_SIZE = 100;         // rows of the list shown at a time
  var SAVE_FOLDER = 'm770';    // the zip's top folder, as in the README's folder loop
  var REFRESH_MS = 100;        // how often the page shows progress while converting
  var WORKERS = 2;             // each file costs the browser a round trip or two: two overlap them
  var IN_FLIGHT = 8;           // files handed to each worker ahead, so that it never waits

  // What came of a file, in the order the summary counts them. The first four
  // are always counted; the others only once they happen.
  var KINDS = [
    {kind: 'converted', label: 'converted', show: 'Converted'},
    {kind: 'not_wav', label: 'not a WAV file', show: 'Not a WAV file'},
    {kind: 'unsupported_format', label: 'unsupported format', show: 'Unsupported format'},
    {kind: 'unreadable', label: 'unreadable', show: 'Unreadable'},
    {kind: 'too_large', label: 'too large for a WAV file', show: 'Too large for a WAV file'},
    {kind: 'too_large_for_browser', label: 'too large for this browser', show: 'Too large for this browser'},
    {kind: 'folder', label: 'empty folder', show: 'Empty folders'},
    {kind: 'failed', label: 'failed', show: 'Failed'},
  ];
  var ALWAYS_COUNTED = 4;

  // The run's outcomes, by the names the converter gives them.
  var KIND_OF_OUTCOME = {
    converted: 'converted',
    not_wav: 'not_wav',
    unsupported_format: 'unsupported_format',
    input_not_opened: 'unreadable',
    input_unreadable: 'unreadable',
    too_large: 'too_large',
  };

  var $ = function (id) { return document.getElementById(id); };
  var number = function (n) { return n.toLocaleString('en'); };
  var files = function (n) { return number(n) + (n === 1 ? ' file' : ' files'); };
  var byPath = new Intl.Collator(undefined, {numeric: true}).compare;

  var records = [];     // every file shown, in order: {path, kind, words, ...}
  var counts = {};      // records by kind
  var queue = [];       // {path, file} or {path, problem} still to do
  var batch = null;     // {total, done, stopping} while converting
  var sent = [];        // files handed to a worker, in order: {id, item, result}
  var saving = false;   // a zip or a folder is being written
  var saveNames = new NameSet();
  var zipUrl = null;
  var view = {show: 'all', first: 0};
  var listed = {show: null, first: -1, count: 0};  // what the list holds now
  var refreshTimer = null;
  var pool = [], workerUrl = null, jobs = 0;

  // Names that never overwrite one another: a second "memo.wav" in one
  // folder becomes "memo (2).wav". Letter case and Unicode forms are
  // compared away, as the file systems that unpack or receive them do.
  function NameSet() {
    this.files = new Set();
    this.folders = new Set();
  }
  function nameKey(path) { return path.normalize('NFC').toLowerCase(); }
  function numbered(name, n) {
    if (n === 1) return name;
    var dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) + ' (' + n + ')' + name.slice(dot) : name + ' (' + n + ')';
  }
  // Takes the path or the nearest free one, folders and files alike.
  NameSet.prototype.take = function (path) {
    var parts = path.split('/'), folder = '';
    for (var i = 0; i < parts.length - 1; ++i) {
      for (var n = 1; this.files.has(nameKey(folder + numbered(parts[i], n))); ++n) {}
      folder += numbered(parts[i], n) + '/';
    }
    var name = parts[parts.length - 1], taken;
    for (var m = 1; ; ++m) {
      taken = folder + numbered(name, m);
      if (!this.files.has(nameKey(taken)) && !this.folders.has(nameKey(taken))) break;
    }
    for (var at = folder.indexOf('/'); at >= 0; at = folder.indexOf('/', at + 1)) {
      this.folders.add(nameKey(folder.slice(0, at)));
    }
    this.files.add(nameKey(taken));
    return taken;
  };

  // A path as the browser gave it, made safe to save under: no empty, "."
  // or ".." parts, and no backslash (many unzippers take it for a folder
  // separator), which becomes "_".
  function cleanPath(path) {
    var parts = String(path).replace(/\\/g, '_').split('/').filter(function (part) {
      return part !== '' && part !== '.' && part !== '..';
    });
    return parts.length ? parts.join('/') : 'recording.wav';
  }

  function baseName(path) {
    return path.slice(path.lastIndexOf('/') + 1);
  }

  function convertedName(path) {
    var name = baseName(cleanPath(path)), dot = name.lastIndexOf('.');
    return (dot > 0 ? name.slice(0, dot) : name || 'recording') + '-m770.wav';
  }

  // ---- the workers ----

  function startWorker() {
    if (!workerUrl) {
      // The worker's code is the text of morventaWorker (worker.js), so that
      // no script is fetched: that also works from a page opened from the disk.
      var source = '(' + morventaWorker.toString() + ')();';
      workerUrl = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
    }
    var member = {worker: new Worker(workerUrl), ready: false, jobs: []};
    member.worker.onmessage = function (event) { fromWorker(member, event.data); };
    member.worker.onerror = function (event) {
      event.preventDefault();
      workerBroke(member, event.message || 'the converter stopped');
    };
    member.worker.postMessage({type: 'start'});
    return member;
  }

  function send(member, job) {
    member.jobs.push(job);
    member.worker.postMessage({type: 'convert', id: job.id, file: job.item.file, outputLimit: OUTPUT_LIMIT});
  }

  function fromWorker(member, message) {
    if (message.type === 'ready') {
      member.ready = true;
      (member.resend || []).forEach(function (job) { send(member, job); });
      member.resend = null;
      if (!document.body.dataset.ready) {
        document.body.dataset.ready = 'yes';
        if (!batch && !records.length) say('Ready. Nothing has been converted yet.');
      }
      next();
    } else if (message.type === 'failed') {
      say('The converter could not be started in this browser (' + message.error + ').');
    } else if (message.type === 'converted') {
      // Each worker answers in order; a file that Cancel left out may still
      // come back from the one converting it, and is let go.
      var at = member.jobs.findIndex(function (job) { return job.id === message.id; });
      if (at < 0) return;
      member.jobs.splice(at, 1)[0].result = message;
      inOrder();
      next();
    }
  }

  // Results are shown in the order the files were picked, whichever worker
  // finished first.
  function inOrder() {
    while (sent.length && sent[0].result) {
      var job = sent.shift();
      addRecord(recordOf(job.item.path, job.result));
    }
  }

  // A worker that died takes only its current file with it; the files it held
  // after that one go to its successor.
  function workerBroke(member, reason) {
    member.worker.terminate();
    var index = pool.indexOf(member), successor = startWorker();
    pool[index] = successor;
    var broken = member.jobs.shift();
    successor.resend = member.jobs;
    if (broken) {
      broken.result = {outcome: 'stopped', error: reason, console: ''};
      inOrder();
      next();
    }
  }

  function recordOf(path, result) {
    var kind = KIND_OF_OUTCOME[result.outcome] || 'failed';
    var words;
    if (result.outputTooLarge) {
      kind = 'too_large_for_browser';
      words = 'Too large for this browser: the converted file would need more than ' +
              sizeWords(OUTPUT_LIMIT) + ' of its memory. Convert it with the command-line tool instead.';
    } else if (result.readError) {
      kind = 'unreadable';
      words = 'The browser could not read this file (' + result.readError + '). It may have changed or ' +
              'moved since it was picked: pick it again, or copy it somewhere else first.';
    } else if (result.outcome === 'stopped') {
      words = 'The converter stopped on this file (' + result.error + '). The other files go on.';
    } else {
      words = OUTCOME_WORDS[result.outcome] ||
              'The conversion failed (' + result.outcome + (result.error ? ': ' + result.error : '') + ').';
    }
    var record = {path: path, kind: kind, words: words, console: result.console,
                  consoleDropped: result.consoleDropped};
    if (kind === 'converted' && result.output) {
      record.output = result.output;
      // Made as the file comes back, one at a time: each costs the page a
      // call to the browser, too slow for a page of rows at once.
      record.url = URL.createObjectURL(result.output);
      record.saveName = saveNames.take(convertedName(path));
    }
    return record;
  }

  var OUTCOME_WORDS = {
    converted: 'Converted.',
    input_not_opened: 'This file could not be read.',
    input_unreadable: 'This file could not be read.',
    output_not_opened: 'The converted file could not be written.',
    output_unwritable: 'The converted file could not be written.',
    not_wav: 'Not a WAV file: this is not a RIFF WAVE recording, so nothing was converted.',
    unsupported_format: 'Unsupported format: the tool\'s listing shows the format this file declares. Only ' +
                        'KD57 converts (tag 0074, 181C or 0062, 1 channel, 8000 Hz, 300 bytes/s).',
    too_large: 'Too large: the converted file would pass the 4 GiB that a WAV file can hold.',
  };

  function sizeWords(bytes) {
    return bytes >= 1024 * 1024 * 1024 ? number(bytes / (1024 * 1024 * 1024)) + ' GiB'
                                        : number(Math.round(bytes / (1024 * 1024))) + ' MiB';
  }

  // ---- the batch ----

  function addFiles(items) {
    if (!items.length) return;
    items.sort(function (a, b) { return byPath(a.path, b.path); });
    if (!batch) {
      batch = {total: 0, done: 0, stopping: false};
      $('cancel').disabled = false;
      $('cancel').textContent = 'Cancel';
    }
    batch.total += items.length;
    Array.prototype.push.apply(queue, items);
    say('Converting ' + files(batch.total) + '\u2026');
    refresh();
    next();
  }

  // Keeps the workers a few files ahead, the least busy one first; what
  // could not be read from a drop takes its place in the list in turn.
  function next() {
    while (batch && !batch.stopping && queue.length) {
      var member = pool.filter(function (m) { return m.ready && m.jobs.length < IN_FLIGHT; })
                       .sort(function (a, b) { return a.jobs.length - b.jobs.length; })[0];
      if (queue[0].problem) {
        if (sent.length) break;  // after the files before it
        addRecord(queue.shift().problem);
      } else if (member) {
        var job = {id: ++jobs, item: queue.shift()};
        sent.push(job);
        send(member, job);
      } else {
        break;
      }
    }
    if (batch && !sent.length && (batch.stopping || !queue.length)) endBatch();
  }

  function addRecord(record) {
    records.push(record);
    counts[record.kind] = (counts[record.kind] || 0) + 1;
    if (batch) ++batch.done;
    if (!refreshTimer) refreshTimer = setTimeout(refresh, REFRESH_MS);
  }

  function endBatch() {
    var left = batch.total - batch.done;
    queue = [];
    var stopped = batch.stopping;
    batch = null;
    refresh();
    say((stopped ? 'Stopped: ' : 'Done: ') + tally() +
        (stopped && left ? ' ' + files(left) + ' were left out.' : ''));
  }

  // "4 converted, 3 not converted (1 not a WAV file, 1 unsupported format, 1 unreadable)."
  function tally() {
    var converted = counts.converted || 0, others = records.length - converted, reasons = [];
    KINDS.forEach(function (k) {
      if (k.kind !== 'converted' && counts[k.kind]) reasons.push(number(counts[k.kind]) + ' ' + k.label);
    });
    return number(converted) + ' converted, ' + number(others) + ' not converted' +
           (reasons.length ? ' (' + reasons.join(', ') + ').' : '.');
  }

  function say(text) {
    $('state').textContent = text;
  }

  // ---- what the page shows ----

  function refresh() {
    clearTimeout(refreshTimer);
    refreshTimer = null;
    var progress = $('progress');
    progress.hidden = !batch;
    if (batch) {
      $('progress-bar').max = batch.total;
      $('progress-bar').value = batch.done;
      $('progress-label').textContent = 'Converted ' + number(batch.done) + ' of ' + files(batch.total) +
                                        (sent.length ? ': now ' + sent[0].item.path : '');
    }
    $('batch').hidden = !records.length;
    showSummary();
    showList();
    var idle = !batch && !saving, converted = counts.converted || 0;
    $('save-all').disabled = !idle || !converted;
    $('save-folder').disabled = !idle || !converted;
    $('clear').disabled = !idle || !records.length;
    $('files').disabled = saving;
    $('folder').disabled = saving;
    if (batch) refreshTimer = setTimeout(refresh, REFRESH_MS);
  }

  function showSummary() {
    var summary = $('summary');
    summary.textContent = '';
    KINDS.forEach(function (k, index) {
      if (index >= ALWAYS_COUNTED && !counts[k.kind]) return;
      var item = document.createElement('li');
      item.className = 'count ' + k.kind;
      var strong = document.createElement('strong');
      strong.textContent = number(counts[k.kind] || 0);
      item.append(strong, ' ' + k.label);
      summary.appendChild(item);
    });

    var choices = [{value: 'all', text: 'All files', count: records.length}];
    var converted = counts.converted || 0;
    if (converted && converted < records.length) {
      choices.push({value: 'not_converted', text: 'Not converted', count: records.length - converted});
    }
    KINDS.forEach(function (k) {
      if (counts[k.kind]) choices.push({value: k.kind, text: k.show, count: counts[k.kind]});
    });
    var select = $('show');
    if (!choices.some(function (c) { return c.value === view.show; })) {
      view = {show: 'all', first: 0};
    }
    var texts = choices.map(function (choice) { return choice.text + ' (' + number(choice.count) + ')'; });
    // Rebuilt only when it changes, so that it stays usable while a batch runs.
    if (select.dataset.choices !== texts.join('\n')) {
      select.dataset.choices = texts.join('\n');
      select.textContent = '';
      choices.forEach(function (choice, index) {
        var option = document.createElement('option');
        option.value = choice.value;
        option.textContent = texts[index];
        select.appendChild(option);
      });
    }
    select.value = view.show;
  }

  function shownRecords() {
    if (view.show === 'all') return records;
    return records.filter(function (record) {
      return view.show === 'not_converted' ? record.kind !== 'converted' : record.kind === view.show;
    });
  }

  // Only a page of rows at a time; while a batch runs, rows are added to the
  // page on show, never rebuilt, so an opened listing stays open.
  function showList() {
    var shown = shownRecords();
    if (view.first >= shown.length) view.first = Math.max(0, Math.floor((shown.length - 1) / PAGE_SIZE) * PAGE_SIZE);
    var rows = shown.slice(view.first, view.first + PAGE_SIZE);
    var list = $('results');
    if (listed.show !== view.show || listed.first !== view.first || rows.length < listed.count) {
      list.textContent = '';
      listed = {show: view.show, first: view.first, count: 0};
    }
    for (var i = listed.count; i < rows.length; ++i) list.appendChild(row(rows[i]));
    listed.count = rows.length;

    var pages = $('pages');
    pages.hidden = shown.length <= PAGE_SIZE;
    $('page-range').textContent = shown.length ? 'Files ' + number(view.first + 1) + '\u2013' +
      number(view.first + rows.length) + ' of ' + number(shown.length) : '';
    $('previous').disabled = view.first === 0;
    $('next').disabled = view.first + PAGE_SIZE >= shown.length;
  }

  function element(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function row(record) {
    var item = element('li', record.kind === 'converted' ? 'converted' : 'refused');
    item.appendChild(element('h3', 'path', record.path));
    item.appendChild(element('p', 'outcome', record.words));
    if (record.output) {
      var link = element('a', 'download', 'Save ' + record.saveName);
      link.href = record.url;
      link.download = record.saveName;
      item.appendChild(link);
      if (record.output.size > M770_COMFORTABLE_SIZE) {
        item.appendChild(element('p', 'note', 'This file is larger than 64 KB (about 3.5 minutes): ' +
                                              'the M770 may not play it through to the end.'));
      }
    }
    if (record.console) {
      var details = element('details', 'listing');
      details.appendChild(element('summary', null, 'What the tool printed'));
      var pre = element('pre', 'console');
      details.appendChild(pre);
      details.addEventListener('toggle', function () {
        if (details.open && !pre.textContent) {
          pre.textContent = record.console + (record.consoleDropped ?
            '\n\u2026 and ' + number(record.consoleDropped) + ' more bytes, not kept.' : '');
        }
      });
      item.appendChild(details);
    }
    return item;
  }

  // ---- saving and clearing ----

  // The converted files under the paths they were picked with, each once.
  function saveEntries() {
    var names = new NameSet();
    return records.filter(function (record) { return record.output; }).map(function (record) {
      return {path: names.take(cleanPath(record.path)), blob: record.output};
    });
  }

  function download(url, name) {
    var link = element('a');
    link.href = url;
    link.download = name;
    link.hidden = true;
    document.body.appendChild(link);
    link.click();
    link.remove();
  }

  function saveAll() {
    var entries = saveEntries().map(function (entry) {
      return {path: SAVE_FOLDER + '/' + entry.path, blob: entry.blob};
    });
    saving = true;
    refresh();
    say('Making ' + SAVE_FOLDER + '.zip of ' + files(entries.length) + '\u2026');
    var zipper = new Worker(workerUrl);
    var done = function (text) {
      zipper.terminate();
      saving = false;
      refresh();
      say(text);
    };
    zipper.onmessage = function (event) {
      var message = event.data;
      if (message.type === 'zipping') {
        say('Making ' + SAVE_FOLDER + '.zip: ' + number(message.done) + ' of ' + files(entries.length) + '\u2026');
      } else if (message.type === 'zipped') {
        if (zipUrl) URL.revokeObjectURL(zipUrl);
        zipUrl = URL.createObjectURL(message.blob);
        download(zipUrl, SAVE_FOLDER + '.zip');
        done('Saved ' + SAVE_FOLDER + '.zip: ' + files(entries.length) + ' in the folder ' + SAVE_FOLDER + '.');
      } else if (message.type === 'zip-failed') {
        done('The zip could not be made (' + message.error + '). Nothing was saved.');
      }
    };
    zipper.onerror = function (event) {
      event.preventDefault();
      done('The zip could not be made (' + (event.message || 'the browser stopped it') + '). Nothing was saved.');
    };
    zipper.postMessage({type: 'zip', entries: entries});
  }

  // Into a new folder "m770" (or "m770 (2)", ...) inside the one the user
  // picks, so that nothing already there is ever written over.
  async function saveIntoFolder() {
    var root;
    try {
      root = await window.showDirectoryPicker({id: 'morventa-save', mode: 'readwrite'});
    } catch (error) {
      say(error && error.name === 'AbortError' ? 'Nothing was saved: no folder was chosen.'
                                               : 'Nothing was saved (' + error + ').');
      return;
    }
    var entries = saveEntries();
    saving = true;
    refresh();
    var written = 0, failures = [];
    try {
      var name = await freeFolderName(root, SAVE_FOLDER);
      var top = await root.getDirectoryHandle(name, {create: true});
      for (var i = 0; i < entries.length; ++i) {
        try {
          await writeFile(top, entries[i].path, entries[i].blob);
          ++written;
        } catch (error) {
          failures.push(entries[i].path + ' (' + (error && error.name || error) + ')');
        }
        if ((i + 1) % 50 === 0) say('Saving into ' + name + ': ' + number(i + 1) + ' of ' + files(entries.length) + '\u2026');
      }
      say('Saved ' + files(written) + ' into the folder ' + name + (root.name ? ' of ' + root.name : '') + '.' +
          (failures.length ? ' Not saved: ' + failures.join(', ') + '.' : ''));
    } catch (error) {
      say('The files could not be saved there (' + (error && error.name || error) + '). ' +
          (written ? files(written) + ' were saved.' : 'Nothing was saved.'));
    } finally {
      saving = false;
      refresh();
    }
  }

  async function freeFolderName(root, name) {
    for (var n = 1; ; ++n) {
      try {
        await root.getDirectoryHandle(numbered(name, n));
      } catch (error) {
        if (error.name === 'NotFoundError') return numbered(name, n);
        if (error.name !== 'TypeMismatchError') throw error;  // a file of that name
      }
    }
  }

  async function writeFile(top, path, blob) {
    var parts = path.split('/'), folder = top;
    for (var i = 0; i < parts.length - 1; ++i) folder = await folder.getDirectoryHandle(parts[i], {create: true});
    var handle = await folder.getFileHandle(parts[parts.length - 1], {create: true});
    var writable = await handle.createWritable();
    try {
      await writable.write(blob);
    } finally {
      await writable.close();
    }
  }

  // Every converted file is let go: its link stops working and its memory
  // can be given back.
  function clear() {
    records.forEach(function (record) {
      if (record.url) URL.revokeObjectURL(record.url);
    });
    if (zipUrl) URL.revokeObjectURL(zipUrl);
    zipUrl = null;
    records = [];
    counts = {};
    saveNames = new NameSet();
    view = {show: 'all', first: 0};
    listed = {show: null, first: -1, count: 0};
    refresh();
    say('Cleared. Nothing has been converted yet.');
  }

  // ---- files in ----

  function picked(input) {
    var items = Array.prototype.map.call(input.files, function (file) {
      return {path: file.webkitRelativePath || file.name, file: file};
    });
    input.value = '';
    if (!items.length) say('The chosen folder holds no files.');
    addFiles(items);
  }

  // A dropped folder is read through its entries, all the way down; what
  // cannot be read, or a folder with nothing in it, is reported in its place.
  function readEntry(entry, top) {
    var path = entry.fullPath.replace(/^\//, '');
    if (entry.isFile) {
      return new Promise(function (resolve) {
        entry.file(function (file) { resolve([{path: path, file: file}]); }, function (error) {
          resolve([unreadable(path, error)]);
        });
      });
    }
    return readFolder(entry.createReader()).then(function (children) {
      return Promise.all(children.map(function (child) { return readEntry(child, false); }));
    }).then(function (lists) {
      var items = [].concat.apply([], lists);
      if (!items.length && top) {
        items.push({path: path + '/', problem: {path: path + '/', kind: 'folder', console: '',
                    words: 'A folder with no files in it: there is nothing to convert.'}});
      }
      return items;
    }, function (error) {
      return [unreadable(path + '/', error)];
    });
  }

  function readFolder(reader) {
    var entries = [];
    return new Promise(function (resolve, reject) {
      (function more() {
        reader.readEntries(function (some) {
          if (!some.length) {
            resolve(entries);
            return;
          }
          entries.push.apply(entries, some);
          more();
        }, reject);
      })();
    });
  }

  function unreadable(path, error) {
    var reason = error && error.name || String(error);
    var words = 'The browser could not read this (' + reason + ').';
    // Chromium reads no dropped folder into a page opened from the disk.
    if (location.protocol === 'file:' && (reason === 'EncodingError' || reason === 'SecurityError')) {
      words += ' A page opened from the disk cannot read a dropped folder in this browser: use ' +
               '\u201cChoose a folder\u201d instead, or open the page from a web server.';
    }
    return {path: path, problem: {path: path, kind: 'unreadable', console: '', words: words}};
  }

  function dropped(dataTransfer) {
    var entries = [], items = [];
    // Entries and files must be taken while the drop event lasts. A dropped
    // file is taken as a file, which every browser can read; only a folder
    // is read through its entry.
    Array.prototype.forEach.call(dataTransfer.items || [], function (item) {
      if (item.kind !== 'file') return;
      var entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
      if (entry && entry.isDirectory) {
        entries.push(entry);
      } else {
        var file = item.getAsFile();
        if (file) items.push({path: file.name, file: file});
      }
    });
    if (!dataTransfer.items) {
      Array.prototype.forEach.call(dataTransfer.files, function (file) { items.push({path: file.name, file: file}); });
    }
    if (entries.length) say('Reading what was dropped\u2026');
    Promise.all(entries.map(function (entry) { return readEntry(entry, true); })).then(function (lists) {
      addFiles(items.concat.apply(items, lists));
    });
  }

  (function start() {
    say('Loading the converter\u2026');
    $('files').addEventListener('change', function () { picked($('files')); });
    $('folder').addEventListener('change', function () { picked($('folder')); });
    $('cancel').addEventListener('click', function () {
      if (!batch || batch.stopping) return;
      batch.stopping = true;
      $('cancel').disabled = true;
      $('cancel').textContent = 'Stopping after this file\u2026';
      // The file shown as current still finishes; every later one is left out.
      if (sent.length) {
        var after = sent[0].id;
        sent = sent.slice(0, 1);
        pool.forEach(function (member) {
          member.jobs = member.jobs.filter(function (job) { return job.id <= after; });
          member.worker.postMessage({type: 'cancel', after: after});
        });
      }
      next();
    });
    $('clear').addEventListener('click', clear);
    $('save-all').addEventListener('click', saveAll);
    if (window.showDirectoryPicker) {
      $('save-folder').hidden = false;
      $('save-folder').addEventListener('click', saveIntoFolder);
    }
    $('show').addEventListener('change', function () {
      view = {show: $('show').value, first: 0};
      showList();
    });
    $('previous').addEventListener('click', function () {
      view.first = Math.max(0, view.first - PAGE_SIZE);
      showList();
    });
    $('next').addEventListener('click', function () {
      view.first += PAGE_SIZE;
      showList();
    });
    var drop = $('drop');
    document.addEventListener('dragover', function (event) {
      event.preventDefault();
      drop.classList.add('over');
    });
    document.addEventListener('dragleave', function () { drop.classList.remove('over'); });
    document.addEventListener('drop', function (event) {
      event.preventDefault();
      drop.classList.remove('over');
      if (!saving) dropped(event.dataTransfer);
    });
    try {
      for (var i = 0; i < WORKERS; ++i) pool.push(startWorker());
    } catch (error) {
      say('The converter could not be started in this browser (' + error + ').');
    }
  })();
})();
