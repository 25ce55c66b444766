// What the page shows: the status line, the progress, the summary of
// outcomes, and one page of the list at a time, each file's listing one
// click away. It reads the shared state and never changes the batch.
'use strict';

// The M770 plays a file of at most this many bytes through to its end;
// "Split for the M770" cuts longer ones into parts of at most this, and the
// choice is kept under SPLIT_KEY.
const M770_BYTES = 64 * 1024;
const SPLIT_KEY = 'morventa-split';
const PAGE_SIZE = 100;     // rows of the list shown at a time
const REFRESH_MS = 100;    // how often the page shows progress while converting

const $ = (id) => document.getElementById(id);

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Focus that was on a control now disabled or hidden goes to the next page
// button still usable, or else to the status line, which says what happened.
function keepFocus(focused) {
  const lost = (control) => control.disabled || !control.getClientRects().length;
  if (!focused || focused === document.body || !lost(focused)) return;
  const other = focused.id === 'next' ? $('previous') : focused.id === 'previous' ? $('next') : null;
  (other && !lost(other) ? other : $('state')).focus();
}

class View {
  constructor(state) {
    this.state = state;
    this.timer = null;
    this.reset();
  }

  // Back to the first page of all files, with nothing listed.
  reset() {
    this.shown = {show: 'all', first: 0};
    this.listed = {show: null, first: -1, count: 0};
  }

  say(text) {
    $('state').textContent = text;
  }

  // Soon, at most every REFRESH_MS: records come back far faster than a
  // page can be drawn.
  later() {
    if (!this.timer) this.timer = setTimeout(() => this.refresh(), REFRESH_MS);
  }

  refresh() {
    clearTimeout(this.timer);
    this.timer = null;
    const focused = document.activeElement;
    const {batch, records, counts} = this.state;
    const progress = batch.progress;
    $('progress').hidden = !progress;
    // Once the batch has ended, the label names no file: a cleared one must
    // not stay in the page, even hidden.
    let label = '';
    if (progress) {
      $('progress-bar').max = progress.total;
      $('progress-bar').value = progress.done;
      label = 'Converted ' + number(progress.done) + ' of ' + files(progress.total);
      if (progress.stopping) label += batch.current ? '; stopping after ' + batch.current : '; stopping';
      else if (batch.current) label += ': now ' + batch.current;
    }
    $('progress-label').textContent = label;
    $('batch').hidden = !records.length;
    this.showSummary();
    this.showList();
    const idle = !progress && !this.state.saving, converted = counts.converted || 0;
    $('save-all').disabled = !idle || !converted;
    $('save-folder').disabled = !idle || !converted;
    $('clear').disabled = !idle || !records.length;
    $('files').disabled = this.state.saving;
    $('folder').disabled = this.state.saving;
    $('rest').hidden = !this.state.rest.length;
    $('rest').disabled = !idle;
    $('rest').textContent = 'Convert the rest (' + files(this.state.rest.length) + ')';
    $('report').disabled = !idle || !records.length;
    keepFocus(focused);
    if (progress) this.timer = setTimeout(() => this.refresh(), REFRESH_MS);
  }

  showSummary() {
    const {records, counts, messages, leftOut} = this.state;
    const summary = $('summary');
    summary.textContent = '';
    // The counts that apply: what did not convert first, then what was left
    // out, and last the converted, with the mended among them.
    const counted = KINDS.slice(1).filter((k) => counts[k.kind])
      .map((k) => ({kind: k.kind, label: kindWords(k, messages).label, count: counts[k.kind]}));
    if (leftOut.size) counted.push({kind: 'left-out', label: LEFT_OUT, count: leftOut.size});
    counted.push({kind: 'converted', label: 'converted' + mendedWords(counts), count: counts.converted || 0});
    for (const k of counted) {
      const item = element('li', 'count ' + k.kind);
      item.append(element('strong', null, number(k.count)), ' ' + k.label);
      summary.appendChild(item);
    }

    const choices = [{value: 'all', text: 'All files', count: records.length}];
    const converted = counts.converted || 0;
    if (converted && converted < records.length) {
      choices.push({value: 'not_converted', text: 'Not converted', count: records.length - converted});
    }
    for (const k of KINDS) {
      if (counts[k.kind]) choices.push({value: k.kind, text: kindWords(k, messages).show, count: counts[k.kind]});
    }
    if (!choices.some((choice) => choice.value === this.shown.show)) this.shown = {show: 'all', first: 0};
    const texts = choices.map((choice) => choice.text + ' (' + number(choice.count) + ')');
    // Rebuilt only when it changes, so that it stays usable while a batch runs.
    const select = $('show');
    if (select.dataset.choices !== texts.join('\n')) {
      select.dataset.choices = texts.join('\n');
      select.textContent = '';
      choices.forEach((choice, index) => {
        const option = element('option', null, texts[index]);
        option.value = choice.value;
        select.appendChild(option);
      });
    }
    select.value = this.shown.show;
  }

  show(which) {
    this.shown = {show: which, first: 0};
    this.showList();
  }

  turn(pages) {
    const focused = document.activeElement;
    this.shown.first = Math.max(0, this.shown.first + pages * PAGE_SIZE);
    this.showList();
    keepFocus(focused);
  }

  // All files in pick order while a batch runs (rows are only added), and
  // the ones not converted first once it has ended.
  get failuresFirst() {
    return !this.state.batch.running;
  }

  shownRecords() {
    const {show} = this.shown, {records} = this.state;
    if (show === 'all') {
      return this.failuresFirst ? records.filter((record) => record.kind !== 'converted')
        .concat(records.filter((record) => record.kind === 'converted')) : records;
    }
    return records.filter((record) => show === 'not_converted' ? record.kind !== 'converted' : record.kind === show);
  }

  // Only a page of rows at a time; while a batch runs, rows are added to the
  // page on show, never rebuilt, so an opened listing stays open.
  showList() {
    const shown = this.shownRecords(), at = this.shown;
    if (at.first >= shown.length) at.first = Math.max(0, Math.floor((shown.length - 1) / PAGE_SIZE) * PAGE_SIZE);
    const rows = shown.slice(at.first, at.first + PAGE_SIZE);
    const list = $('results');
    const order = this.failuresFirst;
    if (this.listed.show !== at.show || this.listed.first !== at.first || rows.length < this.listed.count ||
        this.listed.order !== order) {
      list.textContent = '';
      this.listed = {show: at.show, first: at.first, count: 0, order: order};
    }
    for (let i = this.listed.count; i < rows.length; ++i) list.appendChild(this.row(rows[i]));
    this.listed.count = rows.length;

    $('pages').hidden = shown.length <= PAGE_SIZE;
    $('page-range').textContent = shown.length ? 'Files ' + number(at.first + 1) + '\u2013' +
      number(at.first + rows.length) + ' of ' + number(shown.length) : '';
    $('previous').disabled = at.first === 0;
    $('next').disabled = at.first + PAGE_SIZE >= shown.length;
  }

  row(record) {
    const item = element('li', record.kind === 'converted' ? 'converted' : 'refused');
    item.appendChild(element('h3', 'path', record.path));
    item.appendChild(element('p', 'outcome', record.words));
    if (record.seconds !== undefined) item.appendChild(element('p', 'time', playingWords(record)));
    const saves = record.output ? [record] : record.parts || [];
    for (const save of saves) {
      const link = element('a', 'download', 'Save ' + save.saveName);
      link.href = save.url;
      link.download = save.saveName;
      link.addEventListener('click', () => {
        save.saved = true;
        record.saved = saves.every((one) => one.saved);
      });
      item.appendChild(link);
    }
    if (saves.length && !record.fitsM770) {
      item.appendChild(element('p', 'note', 'This file is larger than 64 KB (about 3.5 minutes): the M770 may not ' +
                                            'play it through to the end. \u201cSplit for the M770\u201d saves it as ' +
                                            'parts that it plays.'));
    }
    if (record.console) {
      const details = element('details', 'listing');
      details.appendChild(element('summary', null, 'What the tool printed'));
      const pre = element('pre', 'console');
      details.appendChild(pre);
      details.addEventListener('toggle', () => {
        if (details.open && !pre.textContent) {
          pre.textContent = record.console + (record.consoleDropped ?
            '\n\u2026 and ' + number(record.consoleDropped) + ' more bytes, not kept.' : '');
        }
      });
      item.appendChild(details);
    }
    return item;
  }
}

// A converted file's playing time, "Plays 11:06.", and its parts:
// "Plays 11:06, in 4 parts."
function playingWords(record) {
  const whole = Math.floor(record.seconds);
  const time = Math.floor(whole / 60) + ':' + String(whole % 60).padStart(2, '0');
  return 'Plays ' + time + (record.parts ? ', in ' + number(record.parts.length) + ' parts.' : '.');
}
