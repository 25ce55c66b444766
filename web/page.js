// Feeds each picked or dropped file to the converter (the tool's own run,
// compiled to WebAssembly), shows what the tool printed and what came of it,
// and offers the converted file for download. Files are converted one after
// the other, each in the page's memory only.
'use strict';

var M770_COMFORTABLE_SIZE = 64 * 1024;
var INPUT_PATH = '/input.wav';
var OUTPUT_PATH = '/output.wav';

var converter = null;    // the loaded module, made anew if a run breaks it
var consoleBytes = [];   // what the tool printed during the current run
var queue = Promise.resolve();

function loadConverter() {
  return createConverter({
    stdout: function (byte) { if (byte !== null) consoleBytes.push(byte); },
    stderr: function () {}
  }).then(function (module) { converter = module; return module; });
}

function convertedName(name) {
  var dot = name.lastIndexOf('.');
  var base = dot > 0 ? name.slice(0, dot) : name;
  return (base || 'recording') + '-m770.wav';
}

// The run's outcome, by the name the converter gives it, in plain words.
var OUTCOME_WORDS = {
  converted: 'Converted.',
  input_not_opened: 'This file could not be read.',
  input_unreadable: 'This file could not be read.',
  output_not_opened: 'The converted file could not be written.',
  output_unwritable: 'The converted file could not be written.',
  not_wav: 'Not a WAV file: this is not a RIFF WAVE recording, so nothing was converted.',
  unsupported_format: 'Unsupported format: the format this file declares is shown above. Only KD57 converts ' +
                      '(tag 0074, 181C or 0062, 1 channel, 8000 Hz, 300 bytes/s).',
  too_large: 'Too large: the converted file would pass the 4 GiB that a WAV file can hold.'
};

function outcomeWords(name) {
  return OUTCOME_WORDS[name] || 'The conversion failed (' + name + ').';
}

function element(tag, className, text) {
  var node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function showResult(file, result) {
  var item = element('li', result.output ? 'converted' : 'refused');
  item.appendChild(element('h2', null, file.name));
  if (result.console) item.appendChild(element('pre', 'console', result.console));
  item.appendChild(element('p', 'outcome', result.words));
  if (result.output) {
    var link = element('a', 'download', 'Save ' + convertedName(file.name));
    link.href = URL.createObjectURL(new Blob([result.output], {type: 'audio/wav'}));
    link.download = convertedName(file.name);
    item.appendChild(link);
    if (result.output.length > M770_COMFORTABLE_SIZE) {
      item.appendChild(element('p', 'note', 'This file is larger than 64 KB (about 3.5 minutes): ' +
                                            'the M770 may not play it through to the end.'));
    }
  }
  document.getElementById('results').appendChild(item);
}

function removeIfThere(fs, path) {
  try { fs.unlink(path); } catch (e) { /* not there */ }
}

// One file through the tool's run. Whatever goes wrong stays with this file.
async function convertOne(file) {
  var bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    return {outcome: 'unreadable', console: '', words: 'The browser could not read this file (' +
            (error && error.name ? error.name : error) + '). Pick it again, or copy it somewhere else first.'};
  }
  try {
    var module = converter || await loadConverter();
    var fs = module.FS;
    removeIfThere(fs, OUTPUT_PATH);
    fs.writeFile(INPUT_PATH, bytes);
    bytes = null;
    consoleBytes = [];
    var outcome = module.ccall('convert_recording', 'number', ['string', 'string'], [INPUT_PATH, OUTPUT_PATH]);
    var name = module.ccall('outcome_name', 'string', ['number'], [outcome]);
    var printed = new TextDecoder('utf-8').decode(new Uint8Array(consoleBytes));
    var output = name === 'converted' ? fs.readFile(OUTPUT_PATH) : null;
    removeIfThere(fs, INPUT_PATH);
    removeIfThere(fs, OUTPUT_PATH);
    return {outcome: name, console: printed, words: outcomeWords(name), output: output};
  } catch (error) {
    converter = null;  // a fresh one for the next file
    return {outcome: 'stopped', console: '', words: 'The converter stopped on this file (' + error + ').'};
  }
}

function convertFiles(files) {
  var list = Array.prototype.slice.call(files);
  var state = document.getElementById('state');
  queue = queue.then(async function () {
    for (var i = 0; i < list.length; ++i) {
      state.textContent = 'Converting ' + list[i].name + ' (' + (i + 1) + ' of ' + list.length + ')\u2026';
      showResult(list[i], await convertOne(list[i]));
    }
    state.textContent = list.length === 1 ? 'Done: 1 file.' : 'Done: ' + list.length + ' files.';
  });
  return queue;
}

(function start() {
  var state = document.getElementById('state');
  var drop = document.getElementById('drop');
  var picker = document.getElementById('files');
  picker.addEventListener('change', function () {
    convertFiles(picker.files);
    picker.value = '';
  });
  document.addEventListener('dragover', function (event) {
    event.preventDefault();
    drop.classList.add('over');
  });
  document.addEventListener('dragleave', function () { drop.classList.remove('over'); });
  document.addEventListener('drop', function (event) {
    event.preventDefault();
    drop.classList.remove('over');
    convertFiles(event.dataTransfer.files);
  });
  loadConverter().then(function () {
    state.textContent = 'Ready. Nothing has been converted yet.';
    document.body.dataset.ready = 'yes';
  }, function (error) {
    state.textContent = 'The converter could not be loaded in this browser (' + error + ').';
  });
})();
