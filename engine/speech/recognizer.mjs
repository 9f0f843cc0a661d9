// Mandarin recognition with Whisper through whisper.cpp (@napi-rs/whisper). The model is
// installed as the hub publishes it and turned into whisper.cpp's file once, beside it.

import { Whisper, WhisperFullParams, WhisperSamplingStrategy } from "@napi-rs/whisper";
import * as OpenCC from "opencc-js";
import { readdirSync, rmSync, statSync } from "node:fs";
import { availableParallelism } from "node:os";
import { join } from "node:path";

import { WORDS_LEAD } from "./filter.mjs";
import { convertCheckpoint } from "./ggml.mjs";
import { letters } from "./lines.mjs";
import { SNAP_SECONDS, fileTime, windowFrom } from "./vad.mjs";
import { SAMPLE_RATE } from "./wav.mjs";

export const DEFAULT_MODEL = "whisper-small";
export const CHECKPOINT_FILES = ["model.safetensors", "config.json", "vocab.json"];
// Eight-bit weights: 1.4 times as fast as 16-bit on two cores, with the same transcripts.
const CONVERTED = "ggml-model-q8_0.bin";

// Whisper writes whatever script it heard last; a simplified, punctuated prompt steers it
// towards the same, and the converter below catches the characters that still slip through.
export const PROMPT = "以下是普通话的句子，使用简体中文和标点。";

// The user's own words follow the prompt after WORDS_LEAD. Whisper keeps at most 224
// tokens of a prompt (half its text context) and drops the start of a longer one, the
// fixed sentence first; a common Chinese character takes one or two tokens, a Latin letter one,
// so the words are held to this many characters and the whole stays well within it.
export const WORDS_CHARACTERS = 80;

/** The words that fit in the prompt, in the order given: those past the limit are left out. */
export function promptWords(words = []) {
  const kept = [];
  let used = 0;
  for (const word of words.map((w) => w.trim()).filter(Boolean)) {
    const cost = [...word].length + 1;
    if (used + cost > WORDS_CHARACTERS) break;
    if (kept.includes(word)) continue;
    kept.push(word);
    used += cost;
  }
  return kept;
}

/** The prompt Whisper is given: the fixed one, then the user's words that fit. */
export function promptWith(prompt, words = []) {
  const kept = promptWords(words);
  return kept.length === 0 ? prompt : `${prompt}${WORDS_LEAD}${kept.join("、")}。`;
}

// What one recogniser holds at its peak with each model in 8 bits (bench/speech), and for a
// model not listed, its file times this.
// The models given the user's words. On the speech benchmark (153 s, 4 cores) they let
// Whisper small spell 3 of 4 names right at no cost, while large-v3-turbo lost five
// sentences and its CER went from 11.4 % to 28.0 %, so it is given the fixed prompt alone.
export const TAKES_WORDS = new Set(["whisper-small"]);

export const MEMORY_BYTES = { "whisper-small": 850 * 2 ** 20, "whisper-large-v3-turbo": 1900 * 2 ** 20 };
const MEMORY_PER_FILE_BYTE = 2.5;

/** Bytes one recogniser needs with the model named (its folder) whose converted file is fileBytes long. */
export function memoryNeed(name, fileBytes) {
  return MEMORY_BYTES[name] ?? Math.round(fileBytes * MEMORY_PER_FILE_BYTE);
}

// When Whisper's text ends this long before the end of the audio it was given, it stopped
// early (large-v3-turbo does, after two sentences of a full window) and the rest is decoded
// again from where it stopped, a few times at most.
const REST_SECONDS = 2.5;
const PASSES = 4;
// Whisper at times writes one sentence for a stretch of several and skips the rest: a pair
// of sentences said again word for word comes out once, under one long time. A run this
// much slower than anyone speaks is decoded again alone (a few times per window at most),
// and that pass's text replaces it when it holds this many times the letters.
const SLOW_SECONDS = 5;
const SLOW_LETTERS_PER_SECOND = 1.6;
const RETRIES = 3;
const HEARD_MORE = 1.3;
const SEAM_SLACK_SECONDS = 1;
// The encoder's positions per second of audio, and those kept past a piece's end.
const CONTEXT_PER_SECOND = 50;
const CONTEXT_MARGIN = 128;
const FULL_CONTEXT = 1500;

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (failure) {
    return failure.code === "EPERM";
  }
}

/**
 * The whisper.cpp file for the checkpoint in folder, converting it first when it is missing
 * or older than the checkpoint. A conversion cut short leaves only a temporary file.
 */
export async function convertedModel(folder, onProgress = () => {}) {
  for (const file of CHECKPOINT_FILES) {
    if (!statSync(join(folder, file), { throwIfNoEntry: false })?.isFile()) {
      throw new Error(`speech model file missing: ${join(folder, file)}`);
    }
  }
  const target = join(folder, CONVERTED);
  for (const name of readdirSync(folder)) {
    const match = name.startsWith(`${CONVERTED}.`) && name.match(/\.(\d+)\.part$/);
    if (match && !alive(Number(match[1]))) rmSync(join(folder, name), { force: true });
  }
  const converted = statSync(target, { throwIfNoEntry: false });
  const newest = Math.max(...CHECKPOINT_FILES.map((f) => statSync(join(folder, f)).mtimeMs));
  if (!converted || converted.mtimeMs < newest) await convertCheckpoint(folder, target, { quantize: true, onProgress });
  return target;
}

const toSimplified = OpenCC.Converter({ from: "t", to: "cn" });
const fullWidth = { ",": "，", "?": "？", "!": "！", ":": "：", ";": "；" };
const cjk = /[\u3400-\u9fff\uf900-\ufaff]/u;
// Chinese is written without spaces; Whisper leaves some after the punctuation it writes.
const spaceInChinese = /(?<=[\u3000-\u303f\u3400-\u9fff\uf900-\ufaff\uff00-\uffef])\s+|\s+(?=[\u3000-\u303f\u3400-\u9fff\uf900-\ufaff\uff00-\uffef])/gu;

/** Simplified characters, Chinese punctuation where Whisper used ASCII next to Chinese, no spaces between Chinese. */
export function normalizeText(text) {
  const simplified = toSimplified(text);
  let out = "";
  for (let i = 0; i < simplified.length; i++) {
    const c = simplified[i];
    const mark = fullWidth[c];
    if (mark && (cjk.test(simplified[i - 1] ?? "") || cjk.test(simplified[i + 1] ?? ""))) out += mark;
    else if (c === "." && cjk.test(simplified[i - 1] ?? "") && !/\d/.test(simplified[i + 1] ?? "")) out += "。";
    else out += c;
  }
  return out.replace(spaceInChinese, "").trim();
}

export class Recognizer {
  /**
   * options.threads: whisper.cpp's threads for this recogniser (default: every core);
   * options.prompt: the initial prompt, "" for none (see promptWith for the user's words).
   */
  constructor(modelFile, { threads, prompt = PROMPT } = {}) {
    this.whisper = new Whisper(modelFile);
    // One set of parameters for the recogniser's life: the binding keeps the event loop
    // alive with a handle for each callback it is given, released only when its
    // parameters object is garbage-collected, so one per stretch piled up handles that
    // kept the process from ever ending.
    const params = new WhisperFullParams(WhisperSamplingStrategy.Greedy);
    params.language = "zh";
    params.nThreads = threads ?? availableParallelism();
    if (prompt) params.initialPrompt = prompt;
    params.noContext = true;
    params.suppressNonSpeechTokens = true;
    params.printProgress = false;
    params.printRealtime = false;
    params.printTimestamps = false;
    this.pieces = [];
    params.onNewSegment = (segment) => this.pieces.push(segment);
    this.params = params;
  }

  /**
   * The runs Whisper wrote for one window of speech (see speechWindows): text with start
   * and duration in seconds of the file. What it made up is sorted out by keepHeard.
   */
  recognize(window) {
    return hearWindow(window, (piece, how) => this.decode(piece, how));
  }

  // One pass of Whisper over a window: its runs, where each lies in the window (seconds
  // into it), and how far into the window its text reaches. tight: the encoder looks at the
  // audio given and not the 30 seconds it pads to, in half the time for a piece of 15 s.
  async decode(window, { tight = false } = {}) {
    const samples = new Float32Array(window.samples.length);
    for (let i = 0; i < samples.length; i++) samples[i] = window.samples[i] / 32768;
    this.pieces = [];
    this.params.audioCtx = tight ? Math.min(FULL_CONTEXT, Math.ceil((samples.length / SAMPLE_RATE) * CONTEXT_PER_SECOND) + CONTEXT_MARGIN) : 0;
    const whole = this.whisper.full(this.params, samples);
    const pieces = this.pieces;
    await delivered(pieces, whole);

    const length = window.samples.length / SAMPLE_RATE;
    const timed = [];
    const spans = [];
    let heardTo = 0;
    for (const piece of pieces) {
      const text = normalizeText(piece.text);
      // whisper.cpp counts in hundredths of a second from the start of what it was given.
      const from = Math.min(Math.max(piece.start / 100, 0), length);
      const to = Math.min(Math.max(piece.end / 100, from), length);
      if (text) heardTo = Math.max(heardTo, to);
      const start = fileTime(window, from, SNAP_SECONDS);
      const end = Math.max(fileTime(window, to), start);
      timed.push({ text, start: round(start), duration: round(end - start) });
      spans.push({ from, to });
    }
    return { runs: timed, spans, heardTo };
  }
}

/** True for a run that holds far fewer letters than speech of its length would: Whisper skipped some. */
export function skipped(run) {
  return run.duration > SLOW_SECONDS && letters(run.text) < run.duration * SLOW_LETTERS_PER_SECOND;
}

/**
 * The runs of one window, given decode(window, { tight }) → { runs, spans, heardTo } for one
 * pass of Whisper: the rest decoded again where the text stopped early, and a run that skipped
 * speech heard again alone, its stretch's text replacing it when that holds clearly more.
 */
export async function hearWindow(window, decode) {
  const timed = [];
  let retries = RETRIES;
  let rest = window;
  for (let pass = 0; rest && pass < PASSES; pass++) {
    const { runs, spans, heardTo } = await decode(rest);
    for (const [i, run] of runs.entries()) {
      const piece = skipped(run) && retries > 0 ? windowFrom(rest, spans[i].from, spans[i].to) : null;
      if (!piece) {
        timed.push(run);
        continue;
      }
      retries--;
      // What starts in the run's last second is the next run's, heard in this window anyway.
      const end = run.start + run.duration - SEAM_SLACK_SECONDS;
      const again = (await decode(piece, { tight: true })).runs.filter((r) => r.text && r.start < end);
      const more = letters(again.map((r) => r.text).join(""));
      if (more >= letters(run.text) * HEARD_MORE) timed.push(...again);
      else timed.push(run);
    }
    const length = rest.samples.length / SAMPLE_RATE;
    // Nothing written, or nothing past the start: decoding again would give the same.
    if (runs.length === 0 || heardTo < 1 || length - heardTo < REST_SECONDS) break;
    rest = windowFrom(rest, heardTo);
  }
  return timed;
}

// The binding hands each timed piece over through the event loop, after full() has
// returned; wait until the pieces add up to the whole text it returned.
async function delivered(pieces, whole) {
  const squeeze = (text) => text.replace(/\s+/gu, "");
  const expected = squeeze(whole);
  for (let turn = 0; turn < 200; turn++) {
    if (squeeze(pieces.map((p) => p.text).join("")) === expected) return;
    await new Promise((resolve) => (turn < 10 ? setImmediate(resolve) : setTimeout(resolve, 10)));
  }
  throw new Error("the recogniser's timed pieces did not arrive");
}

function round(seconds) {
  return Math.round(seconds * 1000) / 1000;
}
