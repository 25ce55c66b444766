// The batch and its workers, without the page: files go in, records come out
// in the order the files were picked.
//
// Two workers convert (each file costs the browser a round trip or two, and
// two overlap them), each kept up to eight files ahead so that it never
// waits. Each worker answers in the order it was sent; the batch keeps every
// file sent in `sent`, in pick order, and hands a result on only once all
// before it are in, whichever worker finished first. A worker that dies takes
// only the file it was converting with it (that file is reported as such):
// the files it held after that one are sent again to the fresh worker that
// takes its place. Cancel keeps the file shown as current and lets every
// later one go, on both sides: the page drops them from `sent` and from each
// worker's list, and each worker drops them from its queue; one that a worker
// had already started may still come back, and is ignored by its id.
'use strict';

// What a test may change: the most one converted file may hold in the
// page's memory, where it stays until it is saved or cleared (page.js hands
// this object to the window as the page's one global, morventaPage).
const SETTINGS = {outputLimit: 2 * 1024 * 1024 * 1024};

// A converted file this large has the workers started afresh once the batch
// ends, which gives back at once the memory they grew to for it.
const HEAVY_OUTPUT = 16 * 1024 * 1024;

class Batch {
  // `on` holds what the page does as things happen: ready() once a worker can
  // convert, failed(error) when none can start, done(item, result) for each
  // file in pick order (result is undefined for an item that carries its own
  // problem), ended() when the last file is in or Cancel has taken effect.
  constructor(on) {
    this.on = on;
    this.workers = 2;
    this.inFlight = 8;
    this.workerUrl = null;
    this.pool = [];
    this.queue = [];     // {path, file} or {path, problem} still to send
    this.sent = [];      // files handed to a worker, in pick order: {id, item, result}
    this.lastId = 0;
    this.progress = null;  // {total, done, stopping} while converting
    this.left = [];        // the items Cancel kept from converting, in pick order
    this.heavy = false;    // a worker held a large file, or one too large to keep
  }

  // The workers' code is the text of morventaWorker (worker.js, a plain
  // script), started from a Blob URL: no script is fetched, so that this
  // also works from a page opened from the disk, where a worker cannot be
  // loaded from a file.
  start() {
    const source = '(' + morventaWorker.toString() + ')();';
    this.workerUrl = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
    for (let i = 0; i < this.workers; ++i) this.pool.push(this.startWorker());
  }

  get running() {
    return this.progress !== null;
  }

  // The file shown as the current one: the first still out.
  get current() {
    return this.sent.length ? this.sent[0].item.path : null;
  }

  // `partBytes`: the files are cut into parts of at most that for the M770
  // (0: not cut), as the page's choice stood when they were added.
  add(items, partBytes = 0) {
    for (const item of items) item.partBytes = partBytes;
    if (!this.progress) this.progress = {total: 0, done: 0, stopping: false};
    this.progress.total += items.length;
    this.queue.push(...items);
    this.next();
  }

  cancel() {
    if (!this.progress || this.progress.stopping) return;
    this.progress.stopping = true;
    if (this.sent.length) {
      const after = this.sent[0].id;
      this.left = this.sent.slice(1).map((job) => job.item);
      this.sent = this.sent.slice(0, 1);
      for (const member of this.pool) {
        member.jobs = member.jobs.filter((job) => job.id <= after);
        member.worker.postMessage({type: 'cancel', after: after});
      }
    }
    this.next();
  }

  // Fresh workers in place of the idle ones, so that the memory the old ones
  // grew to is given back to the system at once.
  renew() {
    if (this.running) return;
    for (const member of this.pool) member.worker.terminate();
    this.pool = this.pool.map(() => this.startWorker());
    this.heavy = false;
  }

  startWorker() {
    const member = {worker: new Worker(this.workerUrl), ready: false, jobs: [], resend: null};
    member.worker.onmessage = (event) => this.fromWorker(member, event.data);
    member.worker.onerror = (event) => {
      event.preventDefault();
      this.workerBroke(member, event.message || 'the converter stopped');
    };
    member.worker.postMessage({type: 'start'});
    return member;
  }

  send(member, job) {
    member.jobs.push(job);
    member.worker.postMessage({type: 'convert', id: job.id, file: job.item.file, outputLimit: SETTINGS.outputLimit,
                               partBytes: job.item.partBytes || 0});
  }

  fromWorker(member, message) {
    if (message.type === 'ready') {
      member.ready = true;
      for (const job of member.resend || []) this.send(member, job);
      member.resend = null;
      this.on.ready();
      this.next();
    } else if (message.type === 'failed') {
      this.on.failed(message.error);
    } else if (message.type === 'converted') {
      const at = member.jobs.findIndex((job) => job.id === message.id);
      if (at < 0) return;  // let go by Cancel
      member.jobs.splice(at, 1)[0].result = message;
      if (message.outputTooLarge || message.output && message.output.size > HEAVY_OUTPUT) this.heavy = true;
      this.inOrder();
      this.next();
    }
  }

  inOrder() {
    while (this.sent.length && this.sent[0].result) {
      const job = this.sent.shift();
      this.finished(job.item, job.result);
    }
  }

  finished(item, result) {
    ++this.progress.done;
    this.on.done(item, result);
  }

  workerBroke(member, reason) {
    member.worker.terminate();
    const successor = this.startWorker();
    this.pool[this.pool.indexOf(member)] = successor;
    const broken = member.jobs.shift();
    successor.resend = member.jobs;
    if (broken) {
      // The library never finished on it: no outcome.
      broken.result = {outcome: null, error: reason, console: ''};
      this.inOrder();
      this.next();
    }
  }

  // Keeps the workers a few files ahead, the least busy one first; an item
  // that carries its own problem (what a drop could not read) takes its
  // place in the order once the files before it are in.
  next() {
    const progress = this.progress;
    while (progress && !progress.stopping && this.queue.length) {
      const member = this.pool.filter((m) => m.ready && m.jobs.length < this.inFlight)
        .sort((a, b) => a.jobs.length - b.jobs.length)[0];
      if (this.queue[0].problem) {
        if (this.sent.length) break;
        this.finished(this.queue.shift());
      } else if (member) {
        const job = {id: ++this.lastId, item: this.queue.shift()};
        this.sent.push(job);
        this.send(member, job);
      } else {
        break;
      }
    }
    if (progress && !this.sent.length && (progress.stopping || !this.queue.length)) {
      progress.left = this.left.concat(this.queue);
      this.left = [];
      this.queue = [];
      this.progress = null;
      // A worker that held a large file, one too large, or one Cancel broke
      // into may still hold its memory.
      if (progress.stopping || this.heavy) this.renew();
      this.on.ended(progress);
    }
  }
}
