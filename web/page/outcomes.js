// What the page says of each file, in one place: the library's outcomes and
// the kinds of the tool's many-files run that the page meets too, known by
// the names the library and the tool give them. The library's own words
// come from the worker with each file's result (the outcome's message, the
// note of a mend, the listing's lines of the format read), and the page
// repeats none of them: it adds only what a page must say beside them. The
// page makes up no outcome of its own: what only a browser can do to a file
// (refuse to read it, have no memory for its output, lose the worker
// converting it) says so in the words, under the library's outcome of the
// same meaning, or under none where the library never finished. An outcome
// the page does not know is shown with the library's message.
'use strict';

const number = (n) => n.toLocaleString('en');
const files = (n) => number(n) + (n === 1 ? ' file' : ' files');

function sizeWords(bytes) {
  return bytes >= 1024 * 1024 * 1024 ? number(bytes / (1024 * 1024 * 1024)) + ' GiB'
                                      : number(Math.round(bytes / (1024 * 1024))) + ' MiB';
}

// The groups the summary counts, in its order. The first is always counted,
// as the tool's last line always gives its converted count; the others only
// once they happen. A group that is one outcome of the library's is named by
// that outcome's message (`byMessage`), as its first file brought it; the
// others, which gather several outcomes or are the browser's, by the page.
const KINDS = [
  {kind: 'converted', label: 'converted', show: 'Converted'},
  {kind: 'not_wav', byMessage: true},
  {kind: 'unsupported_format', byMessage: true},
  {kind: 'unreadable', label: 'unreadable', show: 'Unreadable'},
  {kind: 'too_large', byMessage: true},
  {kind: 'too_large_for_browser', label: 'too large for this browser', show: 'Too large for this browser'},
  {kind: 'failed', label: 'failed', show: 'Failed'},
];

// A group's words for the summary (`label`, "1 not a WAV file") and for the
// choice of what to show (`show`, "Not a WAV file"): `messages` holds the
// library's message of each group named by one, by group.
function kindWords(k, messages) {
  const message = k.byMessage && messages[k.kind];
  if (!message) return {label: k.label || k.kind.replace(/_/g, ' '), show: k.show || k.kind.replace(/_/g, ' ')};
  const show = message.replace(/\.$/, '');
  return {label: show.charAt(0).toLowerCase() + show.slice(1), show: show};
}

// The page's words for the tool's other counts. A folder's files whose
// names do not end in .wav are left out, as the tool's -r leaves them, and
// only counted; the files Cancel kept from converting are cancelled; the
// converted files that were mended are counted among the converted, as the
// tool's "3 converted (1 mended)" counts them.
const LEFT_OUT = 'left out';
const CANCELLED = 'cancelled';
const MENDED = 'mended';

// The words after "3 converted": " (1 mended)", or none when no converted
// file was mended.
function mendedWords(counts) {
  return counts.mended ? ' (' + number(counts.mended) + ' ' + MENDED + ')' : '';
}

// Each outcome's group and the page's words for it, by its name: the
// library's, then the tool's kind for a folder that could not be read (one
// dropped on the page). `words` makes them from the library's words on the
// file (see describe).
const OUTCOMES = {
  converted: {kind: 'converted', words: (said) => said.mend ? 'Converted; ' + said.mend + '.' : 'Converted.'},
  not_wav: {kind: 'not_wav',
            words: (said) => said.message + ' It is not a RIFF WAVE recording, so nothing was converted.'},
  unsupported_format: {kind: 'unsupported_format', words: (said) => said.message +
    (said.format ? ' This file\'s format, as the tool lists it: ' + formatWords(said.format) + '.' : '') +
    ' Only KD57 recordings convert.'},
  input_not_opened: {kind: 'unreadable', words: () => 'This file could not be read.'},
  input_unreadable: {kind: 'unreadable', words: () => 'This file could not be read.'},
  output_not_opened: {kind: 'failed', words: () => 'The converted file could not be written.'},
  output_unwritable: {kind: 'failed', words: () => 'The converted file could not be written.'},
  too_large: {kind: 'too_large', words: (said) => said.message + ' A WAV file holds at most 4 GiB.'},
  folder_unreadable: {kind: 'unreadable', words: () => 'This folder could not be read.'},
};

// The listing's lines of a format (" Format tag: 0001\n 2 channels @ ...\n")
// on one line: "Format tag: 0001, 2 channels @ ...".
function formatWords(lines) {
  return lines.split('\n').map((line) => line.trim()).filter((line) => line).join(', ');
}

// A file's record from what its worker sent back: its group, the outcome's
// name (null where the library never finished), the library's message for
// it, the words for it and whether it was mended on the way. What went wrong
// in the browser (no memory for the output, a read it refused, a worker that
// stopped) comes before the outcome.
function describe(result, outputLimit) {
  if (result.outputTooLarge) {
    return {kind: 'too_large_for_browser', outcome: 'output_unwritable',
            words: 'Too large for this browser: the converted file would need more than ' + sizeWords(outputLimit) +
                   ' of its memory. Convert it with the command-line tool instead.'};
  }
  if (result.readError) {
    return {kind: 'unreadable', outcome: 'input_unreadable',
            words: 'The browser could not read this file (' + result.readError + '). It may have changed or ' +
                   'moved since it was picked: pick it again, or copy it somewhere else first.'};
  }
  if (!result.outcome) {
    return {kind: 'failed', outcome: null,
            words: 'The converter stopped on this file (' + result.error + '). The other files go on.'};
  }
  const said = Object.assign({message: '', mend: '', format: ''}, result.words);
  const known = OUTCOMES[result.outcome];
  if (!known) {
    return {kind: 'failed', outcome: result.outcome,
            words: said.message || 'The conversion failed (' + result.outcome + ').'};
  }
  return {kind: known.kind, outcome: result.outcome, message: said.message,
          mended: result.outcome === 'converted' && Boolean(said.mend), words: known.words(said)};
}

// What a dropped file or folder the browser could not give the page comes
// to: the library's outcome for an input not opened, or the tool's kind for
// a folder that could not be read.
function notOpened(path, isFolder, reason, hint) {
  const name = isFolder ? 'folder_unreadable' : 'input_not_opened';
  return {path: path, kind: OUTCOMES[name].kind, outcome: name, console: '',
          words: 'The browser could not read this (' + reason + ').' + (hint ? ' ' + hint : '')};
}

// "Done: 4 converted (1 mended), 1 left out, 3 not converted (1 not a WAV
// file, 1 unsupported format, 1 unreadable); 20 files cancelled.", in the
// order of the tool's last line: the counts of the page's records by group
// (`messages` as kindWords takes them), the mended, `leftOut` and
// `cancelled` only when there are any.
function tally(counts, messages, records, leftOut, cancelled) {
  const converted = counts.converted || 0;
  const reasons = KINDS.filter((k) => k.kind !== 'converted' && counts[k.kind])
    .map((k) => number(counts[k.kind]) + ' ' + kindWords(k, messages).label);
  return number(converted) + ' converted' + mendedWords(counts) + ', ' +
         (leftOut ? number(leftOut) + ' ' + LEFT_OUT + ', ' : '') + number(records - converted) + ' not converted' +
         (reasons.length ? ' (' + reasons.join(', ') + ')' : '') +
         (cancelled ? '; ' + files(cancelled) + ' ' + CANCELLED : '') + '.';
}

// The batch as a CSV file: each file's path, its outcome's name (empty where
// the library never finished), the page's words for it and, for a converted
// file, its playing time in seconds, whether the M770 plays it (every part
// of it) to its end and the files it was saved as (1, or its parts); the
// files Cancel kept from converting last.
function report(records, cancelled) {
  const field = (text) => /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
  const lines = ['path,outcome,message,seconds,fits_m770,parts'];
  for (const record of records) {
    const made = record.seconds === undefined ? ['', '', '']
      : [record.seconds.toFixed(2), String(record.fitsM770), String(record.parts ? record.parts.length : 1)];
    lines.push([record.path, record.outcome || '', record.words, ...made].map(field).join(','));
  }
  for (const item of cancelled) {
    lines.push([item.path, '', 'Cancelled: not converted. "Convert the rest" converts it.', '', '', '']
      .map(field).join(','));
  }
  return new Blob([lines.join('\r\n') + '\r\n'], {type: 'text/csv'});
}
