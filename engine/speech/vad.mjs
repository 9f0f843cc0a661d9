// Energy-based voice activity detection over 16 kHz PCM. No voice-activity model could be
// had, so speech is told from silence by frame loudness against the noise floor: the
// quietest frame of the last few seconds and the next second (talk always has gaps
// between words), so a recording that starts mid-sentence loses nothing.
// Stretches of speech with short pauses inside are kept together up to a length the
// recogniser takes in one pass; silence never reaches the recogniser.

import { SAMPLE_RATE } from "./wav.mjs";

export const FRAME = SAMPLE_RATE / 50; // 20 ms

export const defaults = {
  marginDb: 12,          // louder than the noise floor by this much is speech
  floorDb: -50,          // nothing quieter than this is speech, however quiet the room
  pauseSeconds: 1.5,     // a longer silence ends a stretch
  padSeconds: 0.25,      // kept before and after the speech itself
  minSpeechSeconds: 0.25, // less speech than this in a stretch is a click or a cough
  maxSeconds: 28,        // Whisper hears 30 s at a time
  searchSeconds: 5,      // where to look back for the quietest place when a stretch is cut
  breathSeconds: 0.3,    // a silence this long within a stretch is a place a window may end
  floorSeconds: 5,       // how far back the noise floor looks
  aheadSeconds: 1,       // and how far ahead
};

function frameDb(samples, at) {
  let sum = 0;
  for (let i = at; i < at + FRAME; i++) sum += samples[i] * samples[i];
  const rms = Math.sqrt(sum / FRAME) / 32768;
  return rms > 0 ? 20 * Math.log10(rms) : -120;
}

/**
 * Turns blocks of samples into stretches of speech. push() takes the next block and
 * returns the stretches it finished; finish() returns the last one. Each stretch is
 * { start (seconds), samples (Int16Array) }. Memory stays within one stretch.
 */
export class SpeechCutter {
  constructor(options = {}) {
    this.options = { ...defaults, ...options };
    const o = this.options;
    this.pauseFrames = Math.round((o.pauseSeconds * SAMPLE_RATE) / FRAME);
    this.padFrames = Math.round((o.padSeconds * SAMPLE_RATE) / FRAME);
    this.minSpeechFrames = Math.round((o.minSpeechSeconds * SAMPLE_RATE) / FRAME);
    this.maxFrames = Math.round((o.maxSeconds * SAMPLE_RATE) / FRAME);
    this.searchFrames = Math.round((o.searchSeconds * SAMPLE_RATE) / FRAME);
    this.breathFrames = Math.round((o.breathSeconds * SAMPLE_RATE) / FRAME);

    this.aheadFrames = Math.round((o.aheadSeconds * SAMPLE_RATE) / FRAME);
    this.historyFrames = Math.round((o.floorSeconds * SAMPLE_RATE) / FRAME) + this.aheadFrames;

    this.pending = new Int16Array(0); // samples not yet a whole frame
    this.frameIndex = 0;               // index of the next frame to be decided
    this.waiting = [];                 // frames heard but not yet decided: { samples, db }
    this.history = [];                 // loudness of the frames around the next decision

    this.recent = [];                  // last padFrames frames before speech: { samples, db }
    this.stretch = null;               // { firstFrame, frames: [{samples, db, speech}], speechFrames, silentRun }
  }

  push(block) {
    const joined = new Int16Array(this.pending.length + block.length);
    joined.set(this.pending);
    joined.set(block, this.pending.length);
    const whole = Math.floor(joined.length / FRAME) * FRAME;
    const out = [];
    for (let at = 0; at < whole; at += FRAME) {
      this.frame(joined.slice(at, at + FRAME), out);
    }
    this.pending = joined.slice(whole);
    return out;
  }

  finish() {
    const out = [];
    if (this.pending.length > 0) {
      const last = new Int16Array(FRAME);
      last.set(this.pending);
      this.pending = new Int16Array(0);
      this.frame(last, out);
    }
    while (this.waiting.length > 0) this.decide(this.waiting.shift(), out);
    if (this.stretch) this.close(out, this.stretch.frames.length - this.stretch.silentRun + this.padFrames);
    return out;
  }

  frame(samples, out) {
    const db = frameDb(samples, 0);
    this.waiting.push({ samples, db });
    this.history.push(db);
    if (this.waiting.length > this.aheadFrames) this.decide(this.waiting.shift(), out);
  }

  decide({ samples, db }, out) {
    // history holds up to floorSeconds before this frame and aheadSeconds after it.
    const before = this.history.length - this.waiting.length - 1;
    if (before > this.historyFrames - this.aheadFrames) this.history.shift();
    let noise = Infinity;
    for (const d of this.history) noise = Math.min(noise, d);
    const speech = db > Math.max(noise + this.options.marginDb, this.options.floorDb);
    const frame = { samples, db, speech };
    this.frameIndex++;

    if (!this.stretch) {
      if (!speech) {
        this.recent.push(frame);
        if (this.recent.length > this.padFrames) this.recent.shift();
        return;
      }
      this.stretch = {
        firstFrame: this.frameIndex - 1 - this.recent.length,
        frames: [...this.recent, frame],
        speechFrames: 1,
        silentRun: 0,
      };
      this.recent = [];
      return;
    }

    const s = this.stretch;
    s.frames.push(frame);
    if (speech) {
      s.speechFrames++;
      s.silentRun = 0;
    } else {
      s.silentRun++;
    }

    if (s.silentRun >= this.pauseFrames) {
      // Keep a little of the pause after the speech; the rest may pad the next stretch.
      const keep = s.frames.length - s.silentRun + this.padFrames;
      const rest = s.frames.slice(keep);
      this.close(out, keep);
      this.recent = rest.slice(-this.padFrames);
    } else if (s.frames.length >= this.maxFrames) {
      this.cut(out);
    }
  }

  // Ends the current stretch after its first `keep` frames.
  close(out, keep) {
    const s = this.stretch;
    this.stretch = null;
    const frames = s.frames.slice(0, Math.min(keep, s.frames.length));
    const speechFrames = frames.filter((f) => f.speech).length;
    if (speechFrames < this.minSpeechFrames) return;
    out.push(this.toStretch(s.firstFrame, frames));
  }

  // A stretch too long for one pass is cut at its quietest frame near the end.
  cut(out) {
    const s = this.stretch;
    const from = Math.max(1, s.frames.length - this.searchFrames);
    let best = s.frames.length - 1;
    let bestDb = Infinity;
    for (let i = from; i < s.frames.length; i++) {
      if (s.frames[i].db < bestDb) {
        bestDb = s.frames[i].db;
        best = i;
      }
    }
    const head = s.frames.slice(0, best);
    const tail = s.frames.slice(best);
    if (head.some((f) => f.speech)) out.push(this.toStretch(s.firstFrame, head));
    const tailSpeech = tail.filter((f) => f.speech).length;
    this.stretch = {
      firstFrame: s.firstFrame + best,
      frames: tail,
      speechFrames: tailSpeech,
      silentRun: 0,
    };
    for (let i = tail.length - 1; i >= 0 && !tail[i].speech; i--) this.stretch.silentRun++;
  }

  // A stretch also lists its pauses within: { at, seconds } of each run of silent frames at
  // least a breath long between speech, so that a window can end at one of them.
  toStretch(firstFrame, frames) {
    const samples = new Int16Array(frames.length * FRAME);
    frames.forEach((f, i) => samples.set(f.samples, i * FRAME));
    const pauses = [];
    let silent = 0;
    let spoken = false;
    frames.forEach((f, i) => {
      if (!f.speech) {
        silent++;
        return;
      }
      if (spoken && silent >= this.breathFrames) pauses.push({ at: ((i - silent) * FRAME) / SAMPLE_RATE, seconds: (silent * FRAME) / SAMPLE_RATE });
      silent = 0;
      spoken = true;
    });
    return { start: (firstFrame * FRAME) / SAMPLE_RATE, samples, pauses, speech: speechIn(frames, this.breathFrames) };
  }
}

// Where the speech itself lies in a run of frames, as { from, to } in seconds into it: runs
// of speech frames, those apart by less than a breath taken as one.
function speechIn(frames, breathFrames) {
  const out = [];
  let first = -1;
  let last = -1;
  frames.forEach((f, i) => {
    if (!f.speech) return;
    if (first >= 0 && i - last - 1 >= breathFrames) {
      out.push({ from: (first * FRAME) / SAMPLE_RATE, to: ((last + 1) * FRAME) / SAMPLE_RATE });
      first = -1;
    }
    if (first < 0) first = i;
    last = i;
  });
  if (first >= 0) out.push({ from: (first * FRAME) / SAMPLE_RATE, to: ((last + 1) * FRAME) / SAMPLE_RATE });
  return out;
}

// The pieces of a list of { from, to } that lie between two moments, moved to start there.
function clipped(intervals = [], from, to) {
  return intervals
    .filter((i) => i.to > from && i.from < to)
    .map((i) => ({ from: Math.max(i.from, from) - from, to: Math.min(i.to, to) - from }));
}

/** All stretches of speech in an async sequence of sample blocks. */
export async function* speechStretches(blocks, options) {
  const cutter = new SpeechCutter(options);
  for await (const block of blocks) yield* cutter.push(block);
  yield* cutter.finish();
}

/**
 * Joins neighbouring stretches into windows of at most maxSeconds, so that each pass of
 * Whisper's 30-second encoder is filled with speech rather than padding. The silence
 * between stretches is left out; each window keeps where its pieces came from, in
 * `parts` of { at (seconds into the window), from (seconds into the file), seconds }.
 * A stretch that does not fit is split at its longest pause near the room left, so that
 * windows come out nearly full (each pass costs the same however little it holds); one
 * with no pause there waits for the next window. A stretch longer than maxSeconds (the
 * cutter's own cut) stays a window of its own.
 */
export async function* speechWindows(stretches, { maxSeconds = defaults.maxSeconds } = {}) {
  let held = [];
  let length = 0;
  const flush = () => {
    const samples = new Int16Array(length);
    const parts = [];
    const speech = [];
    let at = 0;
    for (const s of held) {
      samples.set(s.samples, at);
      const offset = at / SAMPLE_RATE;
      parts.push({ at: offset, from: s.start, seconds: s.samples.length / SAMPLE_RATE });
      for (const i of s.speech ?? [{ from: 0, to: s.samples.length / SAMPLE_RATE }]) speech.push({ from: offset + i.from, to: offset + i.to });
      at += s.samples.length;
    }
    held = [];
    length = 0;
    return { start: parts[0].from, samples, parts, speech };
  };
  const hold = (piece) => {
    held.push(piece);
    length += piece.samples.length;
  };
  // A short word at the very end of a window ("好的。") is what Whisper most often leaves
  // out or turns into a sign-off; it opens the next window instead, when it fits there.
  const shortEnd = (next) => {
    const last = held.at(-1);
    let split = null;
    if (held.length > 1 && last.samples.length / SAMPLE_RATE < SHORT_END_SECONDS) split = [null, last];
    else {
      const pause = last.pauses?.at(-1);
      const cut = pause && pause.at + pause.seconds / 2;
      if (cut >= MIN_PIECE_SECONDS && last.samples.length / SAMPLE_RATE - cut < SHORT_END_SECONDS) split = splitStretch(last, cut);
    }
    const [head, tail] = split ?? [];
    if (!tail || (tail.samples.length + next.samples.length) / SAMPLE_RATE > maxSeconds) return null;
    if (head) held[held.length - 1] = head;
    else held.pop();
    length -= tail.samples.length;
    return tail;
  };
  for await (let stretch of stretches) {
    while (held.length > 0 && (length + stretch.samples.length) / SAMPLE_RATE > maxSeconds) {
      const [head, tail] = splitAtPause(stretch, maxSeconds - length / SAMPLE_RATE);
      if (head) {
        hold(head);
        stretch = tail;
      }
      const carried = shortEnd(stretch);
      yield flush();
      if (carried) hold(carried);
    }
    hold(stretch);
  }
  if (held.length > 0) yield flush();
}

/**
 * The stretches from a moment of the file on (seconds): those that end before it are left
 * out and one that spans it is cut there. A run that goes on from an earlier one's last
 * window end cuts the whole file's stretches, so that its windows are those the whole run
 * has after that moment: the noise floor and the stretches' own cuts are found as before.
 */
export async function* stretchesFrom(stretches, from) {
  for await (const stretch of stretches) {
    const seconds = stretch.samples.length / SAMPLE_RATE;
    if (from <= stretch.start) yield stretch;
    else if (from < stretch.start + seconds) {
      const [, tail] = splitStretch(stretch, from - stretch.start);
      if (tail.samples.length > 0) yield tail;
    }
  }
}

// Pieces shorter than this are not worth a split: the window would hardly be fuller.
const MIN_PIECE_SECONDS = 2;
// Where to look for the pause: within this much before the room runs out.
const SPLIT_SEARCH_SECONDS = 8;
// Speech this short after a window's last pause is a word said on its own.
const SHORT_END_SECONDS = 2;

// A stretch as [head, tail] at the middle of its longest pause that leaves a head within
// room; [null, stretch] when no pause serves.
function splitAtPause(stretch, room) {
  const length = stretch.samples.length / SAMPLE_RATE;
  let best = null;
  for (const pause of stretch.pauses ?? []) {
    const cut = pause.at + pause.seconds / 2;
    if (cut > room || cut < MIN_PIECE_SECONDS || cut < room - SPLIT_SEARCH_SECONDS || length - cut < MIN_PIECE_SECONDS) continue;
    if (!best || pause.seconds >= best.seconds) best = { ...pause, cut };
  }
  return best ? splitStretch(stretch, best.cut) : [null, stretch];
}

// A stretch as [head, tail] at a moment of it (seconds into it), on a frame's edge.
function splitStretch(stretch, moment) {
  const at = Math.round(moment * SAMPLE_RATE / FRAME) * FRAME;
  const seconds = at / SAMPLE_RATE;
  const length = stretch.samples.length / SAMPLE_RATE;
  const head = {
    start: stretch.start,
    samples: stretch.samples.subarray(0, at),
    pauses: (stretch.pauses ?? []).filter((p) => p.at + p.seconds <= seconds),
    speech: stretch.speech && clipped(stretch.speech, 0, seconds),
  };
  const tail = {
    start: stretch.start + seconds,
    samples: stretch.samples.subarray(at),
    pauses: (stretch.pauses ?? []).filter((p) => p.at >= seconds).map((p) => ({ at: p.at - seconds, seconds: p.seconds })),
    speech: stretch.speech && clipped(stretch.speech, seconds, length),
  };
  return [head, tail];
}

/**
 * Where a moment of a window (seconds into it) lies in the file. With snap, a moment
 * within that many seconds before the next piece is taken as that piece's beginning.
 */
export function fileTime(window, seconds, snap = 0) {
  let part = window.parts[0];
  for (const p of window.parts) {
    if (p.at <= seconds + (p === window.parts[0] ? 0 : snap)) part = p;
    else break;
  }
  return part.from + Math.min(Math.max(seconds - part.at, 0), part.seconds);
}

/** The end of a window in the file. */
export function windowEnd(window) {
  const last = window.parts.at(-1);
  return last.from + last.seconds;
}

/**
 * The rest of a window from a moment of it (seconds into it) on, up to another when given,
 * as a window of its own with the same mapping into the file; null when less than a frame is left.
 */
export function windowFrom(window, seconds, until = Infinity) {
  const first = Math.max(0, Math.round(seconds * SAMPLE_RATE));
  const last = Math.min(window.samples.length, Math.round(Math.min(until, window.samples.length / SAMPLE_RATE) * SAMPLE_RATE));
  if (last - first < FRAME) return null;
  const at = first / SAMPLE_RATE;
  const to = last / SAMPLE_RATE;
  const parts = [];
  for (const p of window.parts) {
    const end = Math.min(p.at + p.seconds, to);
    if (end <= at || p.at >= to) continue;
    const skip = Math.max(0, at - p.at);
    parts.push({ at: p.at + skip - at, from: p.from + skip, seconds: end - p.at - skip });
  }
  return { start: parts[0].from, samples: window.samples.subarray(first, last), parts, speech: clipped(window.speech, at, to) };
}
