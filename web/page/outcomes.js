// What the page says of each file: the converter's outcomes, known by the
// names the library gives them, mapped to the page's words here and nowhere
// else. An outcome the page does not know is shown with the tool's own
// message.
'use strict';

const number = (n) => n.toLocaleString('en');
const files = (n) => number(n) + (n === 1 ? ' file' : ' files');

function sizeWords(bytes) {
  return bytes >= 1024 * 1024 * 1024 ? number(bytes / (1024 * 1024 * 1024)) + ' GiB'
                                      : number(Math.round(bytes / (1024 * 1024))) + ' MiB';
}

// The kinds of record the summary counts, in its order. The first four are
// always counted; the others only once they happen.
const KINDS = [
  {kind: 'converted', label: 'converted', show: 'Converted'},
  {kind: 'not_wav', label: 'not a WAV file', show: 'Not a WAV file'},
  {kind: 'unsupported_format', label: 'unsupported format', show: 'Unsupported format'},
  {kind: 'unreadable', label: 'unreadable', show: 'Unreadable'},
  {kind: 'too_large', label: 'too large for a WAV file', show: 'Too large for a WAV file'},
  {kind: 'too_large_for_browser', label: 'too large for this browser', show: 'Too large for this browser'},
  {kind: 'folder', label: 'empty folder', show: 'Empty folders'},
  {kind: 'failed', label: 'failed', show: 'Failed'},
];
const ALWAYS_COUNTED = 4;

// Each outcome's kind and words, by its name.
const OUTCOMES = {
  converted: {kind: 'converted', words: 'Converted.'},
  not_wav: {kind: 'not_wav', words: 'Not a WAV file: this is not a RIFF WAVE recording, so nothing was converted.'},
  unsupported_format: {kind: 'unsupported_format',
                       words: 'Unsupported format: the tool\'s listing shows the format this file declares. Only ' +
                              'KD57 converts (tag 0074, 181C or 0062, 1 channel, 8000 Hz, 300 bytes/s).'},
  input_not_opened: {kind: 'unreadable', words: 'This file could not be read.'},
  input_unreadable: {kind: 'unreadable', words: 'This file could not be read.'},
  output_not_opened: {kind: 'failed', words: 'The converted file could not be written.'},
  output_unwritable: {kind: 'failed', words: 'The converted file could not be written.'},
  too_large: {kind: 'too_large', words: 'Too large: the converted file would pass the 4 GiB that a WAV file can hold.'},
};

// A file's record from what its worker sent back: its kind and the words for
// it. What went wrong in the browser (a read it refused, no memory for the
// output, a worker that stopped) comes before the outcome.
function describe(result, outputLimit) {
  if (result.outputTooLarge) {
    return {kind: 'too_large_for_browser',
            words: 'Too large for this browser: the converted file would need more than ' + sizeWords(outputLimit) +
                   ' of its memory. Convert it with the command-line tool instead.'};
  }
  if (result.readError) {
    return {kind: 'unreadable',
            words: 'The browser could not read this file (' + result.readError + '). It may have changed or ' +
                   'moved since it was picked: pick it again, or copy it somewhere else first.'};
  }
  if (result.outcome === 'stopped') {
    return {kind: 'failed', words: 'The converter stopped on this file (' + result.error + '). The other files go on.'};
  }
  return OUTCOMES[result.outcome] ||
         {kind: 'failed', words: result.message || 'The conversion failed (' + result.outcome + ').'};
}

// The batch as a CSV file: each file's path, outcome and the page's words
// for it, the files Cancel left out last.
function report(records, left) {
  const field = (text) => /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
  const lines = ['path,outcome,message'];
  for (const record of records) lines.push([record.path, record.kind, record.words].map(field).join(','));
  for (const item of left) lines.push([item.path, 'left_out', 'Left out by Cancel: not converted.'].map(field).join(','));
  return new Blob([lines.join('\r\n') + '\r\n'], {type: 'text/csv'});
}
