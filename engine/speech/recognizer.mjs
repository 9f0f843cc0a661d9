// Mandarin recognition with Whisper through whisper.cpp (Norva's addon, whisper.node or on older
// processors whisper-x86-64.node, built from native/ beside the staged modules). The model is installed as the hub publishes it and
// turned into whisper.cpp's file once, beside it.

import * as OpenCC from "opencc-js";
import { readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { availableParallelism } from "node:os";
import { join } from "node:path";

import { WORDS_LEAD, common, heard, sameWords, withoutWordsReadBack } from "./filter.mjs";
import { convertCheckpoint } from "./ggml.mjs";
import { assignSpeech, letters, linesOf, spoken } from "./lines.mjs";
import { fileTime, windowFrom } from "./vad.mjs";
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

// Speech heard again alone: a piece that says what the one before it said (Whisper's loop,
// unless that is said again there), a piece far slower than anyone speaks over the speech
// it covers (some of that skipped: a sentence said twice written once), and speech no
// piece covers (a sentence lost inside a window, or the rest of one after Whisper stopped
// early). Six times a window, or once for each five seconds of it, at most.
const SLOW_SECONDS = 5;
const SLOW_LETTERS_PER_SECOND = 2.2;
const HEARD_MORE = 1.3;
const LOOP_SHARE = 0.35;
const AGAIN_PER_SECONDS = 5;
const AGAIN_AT_LEAST = 6;
// Around what is heard again, and the speech no piece covers worth hearing again.
const AROUND_SECONDS = 0.3;
const UNHEARD_SECONDS = 0.4;
const UNHEARD_JOIN_SECONDS = 1;
// A piece over less speech than this was not heard but made up.
const INVENTED_SECONDS = 0.15;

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

// The addon comes in two builds on x86-64: whisper.node needs these extensions and dies of an
// illegal instruction without them; whisper-x86-64.node runs on any x86-64 processor.
export const FAST_ADDON_FLAGS = ["avx", "avx2", "fma", "f16c", "bmi2"];

/** The addon file this processor runs, from the text of /proc/cpuinfo (null when unreadable). */
export function addonFor(cpuinfo, arch = process.arch) {
  if (arch !== "x64") return "./whisper.node";
  // Every processor listed must have them; the kernel leaves out what it cannot run (AVX
  // without the system saving its registers).
  const lines = [...(cpuinfo ?? "").matchAll(/^flags\s*:(.*)$/gm)].map((m) => new Set(m[1].trim().split(/\s+/)));
  const fast = lines.length > 0 && lines.every((flags) => FAST_ADDON_FLAGS.every((flag) => flags.has(flag)));
  return fast ? "./whisper.node" : "./whisper-x86-64.node";
}

function cpuinfo() {
  try {
    return readFileSync("/proc/cpuinfo", "utf8");
  } catch {
    return null;
  }
}

// The addon is loaded with the first recogniser: the rules here are tested without it.
// NORVA_WHISPER_ADDON names another build of it (the engine run from its source folder).
let addon = null;
function whisperAddon() {
  addon ??= createRequire(import.meta.url)(process.env.NORVA_WHISPER_ADDON || addonFor(cpuinfo()));
  return addon;
}

const toSimplified = OpenCC.Converter({ from: "t", to: "cn" });
const fullWidth = { ",": "，", "?": "？", "!": "！", ":": "：", ";": "；" };
const cjk = /[\u3400-\u9fff\uf900-\ufaff]/u;
// Chinese is written without spaces; Whisper leaves some after the punctuation it writes.
const spaceInChinese = /(?<=[\u3000-\u303f\u3400-\u9fff\uf900-\ufaff\uff00-\uffef])\s+|\s+(?=[\u3000-\u303f\u3400-\u9fff\uf900-\ufaff\uff00-\uffef])/gu;

// Whisper puts its small enumeration comma "﹑" between two sentences as often as between
// items of a list; after a clause this long it ends a sentence, or the two become one line.
const SMALL_COMMA_CLAUSE = 5;
const clauseBefore = (text) => letters(text.split(/[\p{P}\s]/u).at(-1) ?? "");

/** Simplified characters, Chinese punctuation where Whisper used ASCII next to Chinese, no spaces between Chinese. */
export function normalizeText(text) {
  const simplified = toSimplified(text);
  let out = "";
  for (let i = 0; i < simplified.length; i++) {
    const c = simplified[i];
    const mark = fullWidth[c];
    if (mark && (cjk.test(simplified[i - 1] ?? "") || cjk.test(simplified[i + 1] ?? ""))) out += mark;
    else if (c === "." && cjk.test(simplified[i - 1] ?? "") && !/\d/.test(simplified[i + 1] ?? "")) out += "。";
    else if (c === "﹑") out += clauseBefore(out) >= SMALL_COMMA_CLAUSE ? "。" : "、";
    else out += c;
  }
  return out.replace(spaceInChinese, "").trim();
}

export class Recognizer {
  /**
   * options.threads: whisper.cpp's threads for this recogniser (default: every core);
   * options.prompt: the initial prompt, "" for none (see promptWith for the user's words);
   * options.beam: beam search (five beams) instead of greedy decoding;
   * options.fixedPrompt: the prompt's fixed part, whose echoes are not speech;
   * options.words: the user's words in the prompt, whose read-back is not speech either.
   */
  constructor(modelFile, { threads, prompt = PROMPT, beam = false, fixedPrompt = PROMPT, words = [] } = {}) {
    this.model = new (whisperAddon().Model)(modelFile);
    // The threads of the next pass; the recogniser's owner may change them between windows.
    this.threads = threads ?? availableParallelism();
    // whisper.cpp's own decoding otherwise: again at higher temperatures where the text comes
    // out unlikely or repetitive (its log-probability and entropy thresholds), and a segment
    // its no-speech probability calls silence left out.
    this.options = {
      beam: beam ? 5 : 0,
      language: "zh",
      prompt: prompt || "",
      // Each of whisper.cpp's 30-second windows starts from the prompt alone: text carried
      // over is what makes it loop.
      noContext: true,
      suppressNonSpeech: true,
    };
    this.fixedPrompt = fixedPrompt;
    this.words = words;
  }

  /**
   * The runs Whisper wrote for one window of speech (see speechWindows): text with start
   * and duration in seconds of the file. What it made up is sorted out by keepHeard.
   * onPass is called after each pass of Whisper, of which a window may take several.
   */
  recognize(window, onPass = () => {}) {
    const decode = async (piece) => {
      const pieces = await this.decode(piece);
      onPass();
      return pieces;
    };
    return hearWindow(window, decode, { heard: (text) => heard(text, this.fixedPrompt) });
  }

  // One pass of Whisper over a window: its segments as { text, from, to }, seconds into
  // what it was given. The encoder always hears 30 seconds: told to look at less, it
  // loses words of a short piece. Even for the short passes that hear a stretch again alone,
  // a window of the clip plus 4 to 20 s lost sentences and repeats, and its decoder fell back
  // to higher temperatures (a 4 s clip once took 10 s, against 1.3 s with the whole window):
  // talk of five minutes took longer, not less.
  async decode(window) {
    const samples = new Float32Array(window.samples.length);
    for (let i = 0; i < samples.length; i++) samples[i] = window.samples[i] / 32768;
    const seconds = samples.length / SAMPLE_RATE;
    const pieces = this.model.full(samples, { ...this.options, threads: this.threads });
    return pieces.map((piece) => {
      const from = Math.min(Math.max(piece.from, 0), seconds);
      // The list read back goes before anything is judged by it: a pass heard again must not
      // replace a sentence with the list.
      return { text: withoutWordsReadBack(normalizeText(piece.text), this.words, this.fixedPrompt), from, to: Math.min(Math.max(piece.to, from), seconds) };
    });
  }

  /** Frees the model now rather than when the recogniser is collected. */
  close() {
    this.model.free();
  }
}

/** True for a piece that holds far fewer letters than the speech it covers: Whisper skipped some. */
export function skipped(piece) {
  const seconds = spoken(piece.speech);
  return seconds > SLOW_SECONDS && letters(piece.text) < seconds * SLOW_LETTERS_PER_SECOND;
}

// A piece's reach split at the longest pause in its speech; the whole where it has none.
function halves(piece) {
  const from = Math.min(piece.from, piece.speech[0]?.from ?? piece.from);
  const to = Math.max(piece.to, piece.speech.at(-1)?.to ?? piece.to);
  let cut = -1;
  for (let i = 1; i < piece.speech.length; i++) {
    if (cut < 0 || piece.speech[i].from - piece.speech[i - 1].to > piece.speech[cut].from - piece.speech[cut - 1].to) cut = i;
  }
  if (cut < 0) return [{ from, to }];
  return [{ from, to: piece.speech[cut - 1].to }, { from: piece.speech[cut].from, to }];
}

// Where a piece of a window ({ from, to } in it) lies in the file; a stretch of speech lies in one of its parts.
function inFile(window, { from, to }) {
  const middle = (from + to) / 2;
  const at = fileTime(window, middle);
  return { from: Math.max(fileTime(window, from), at - (middle - from)), to: at + (to - middle) };
}

/**
 * The lines of one window ({ text, start, duration } in seconds of the file), given
 * decode(window) → [{ text, from, to }] for one pass of Whisper over a window
 * (seconds into it) and heard(text), false for what Whisper makes up. Each piece is given the
 * window's speech it covers (window.speech, found by loudness); a loop, a piece that skipped
 * speech and speech no piece covers are heard again alone; a piece over no speech is dropped;
 * the rest become lines timed by their speech (linesOf).
 */
export async function hearWindow(window, decode, { heard: isHeard = () => true } = {}) {
  const length = window.samples.length / SAMPLE_RATE;
  const speech = window.speech ?? [{ from: 0, to: length }];
  let budget = Math.max(AGAIN_AT_LEAST, Math.ceil(length / AGAIN_PER_SECONDS));
  const useful = (pieces, offset = 0) =>
    pieces.filter((p) => p.text && isHeard(p.text)).map((p) => ({ text: p.text, from: p.from + offset, to: p.to + offset }));
  // What a stretch of the window (seconds into it) holds heard on its own; null past the budget.
  const alone = async (from, to) => {
    const first = Math.max(0, Math.round((from - AROUND_SECONDS) * SAMPLE_RATE)) / SAMPLE_RATE;
    const piece = budget > 0 ? windowFrom(window, first, to + AROUND_SECONDS) : null;
    if (!piece) return null;
    budget--;
    return useful(await decode(piece), first);
  };
  const reach = (p) => ({ from: Math.min(p.from, p.speech[0]?.from ?? p.from), to: Math.max(p.to, p.speech.at(-1)?.to ?? p.to) });

  const checked = [];
  let prior = null;
  for (const piece of assignSpeech(useful(await decode(window)), speech).pieces) {
    const previous = prior;
    prior = piece;
    if (previous && sameWords(previous.text, piece.text)) {
      const span = reach(piece);
      const again = await alone(span.from, span.to);
      // Heard alone as something else, it was Whisper looping; holding a fair share of the
      // same letters, it was said again (heard alone less well, at times with a listed word
      // for a like-sounding one).
      if (again?.length > 0 && common(piece.text, again.map((a) => a.text).join("")) < LOOP_SHARE * letters(piece.text)) checked.push(...again);
      else checked.push(piece);
      continue;
    }
    if (skipped(piece)) {
      // Heard again in two, split at its longest pause: Whisper given the whole again
      // tends to write the same sentence once for a sentence said twice.
      const again = [];
      for (const half of halves(piece)) {
        const heardAlone = await alone(half.from, half.to);
        if (!heardAlone) break;
        again.push(...heardAlone);
      }
      if (letters(again.map((a) => a.text).join("")) >= letters(piece.text) * HEARD_MORE) {
        checked.push(...again);
        continue;
      }
    }
    checked.push(piece);
  }

  const pieces = checked.map(({ text, from, to }) => ({ text, from, to }));
  const unheard = [];
  for (const s of assignSpeech(pieces, speech).uncovered) {
    const last = unheard.at(-1);
    if (last && s.from - last.to < UNHEARD_JOIN_SECONDS) {
      last.to = s.to;
      last.seconds += s.to - s.from;
    } else {
      unheard.push({ from: s.from, to: s.to, seconds: s.to - s.from });
    }
  }
  for (const region of unheard.filter((r) => r.seconds >= UNHEARD_SECONDS)) {
    const again = await alone(region.from, region.to);
    if (again) pieces.push(...again);
  }
  pieces.sort((a, b) => a.from - b.from);

  const lines = [];
  for (const piece of assignSpeech(pieces, speech).pieces) {
    const near = speech.reduce((sum, s) => sum + Math.max(0, Math.min(s.to, piece.to) - Math.max(s.from, piece.from)), 0);
    if (piece.speech.length === 0 && near < INVENTED_SECONDS) continue;
    const placed = { text: piece.text, ...inFile(window, piece), speech: piece.speech.map((s) => inFile(window, s)) };
    for (const line of linesOf(placed)) lines.push({ text: line.text, start: round(line.from), duration: round(line.to - line.from) });
  }
  return lines.sort((a, b) => a.start - b.start);
}

function round(seconds) {
  return Math.round(seconds * 1000) / 1000;
}
