// What Whisper writes without hearing it: captions of the videos it learnt from, the
// prompt it was given read back (often reworded), and the same line again when it loops.
// Everything here looks at letters and digits only, so punctuation and spacing do not matter.

const letter = /[\p{L}\p{N}]/u;
const bare = (text) => text.replace(/[^\p{L}\p{N}]/gu, "").toLowerCase();

// Whisper's stock captions and sign-offs in Chinese subtitles, written bare. A run that is
// one of them (or, for the distinctive ones, holds one) was not said in a meeting.
const stockWhole = [
  "谢谢观看", "谢谢收看", "感谢观看", "感谢收看", "谢谢大家观看", "谢谢大家收看", "谢谢您的观看",
  "多谢观看", "感谢您的观看", "下期再见", "我们下期再见",
  "字幕", "中文字幕", "字幕组", "请订阅", "订阅", "点赞", "请点赞", "点赞订阅", "欢迎订阅",
  "优优独播剧场", "yoyotelevisionseriesexclusive",
];
const stockWithin = [
  /字幕(由|提供|制作|製作|校对|翻译|志愿者|君)/u,
  /(由|提供).{0,12}字幕/u,
  /不吝点赞/u,
  /点赞.{0,4}订阅/u,
  /订阅.{0,4}(转发|打赏|点赞)/u,
  /明镜与点点/u,
  /amaraorg/u,
  /感谢.{0,8}(观看|收看)/u,
];

/** True for a run that is one of Whisper's stock captions rather than speech. */
export function stockCaption(text) {
  const letters = bare(text);
  return stockWhole.includes(letters) || stockWithin.some((pattern) => pattern.test(letters));
}

// Pieces of the prompt three characters long: a run made mostly of them is the prompt read
// back, however reworded; a sentence that merely mentions one of its words is not.
const GRAM = 3;
const ECHO_SHARE = 0.5;

// Which of text's letters lie in three-letter pieces that prompt holds too.
function promptCover(letters, prompt) {
  const source = bare(prompt);
  const covered = new Array(letters.length).fill(false);
  if (!source) return covered;
  for (let i = 0; i + GRAM <= letters.length; i++) {
    if (source.includes(letters.slice(i, i + GRAM).join("").toLowerCase())) covered.fill(true, i, i + GRAM);
  }
  return covered;
}

/** True when most of text's characters lie in stretches shared with prompt. */
export function echoes(text, prompt) {
  const letters = [...bare(text)];
  if (letters.length < GRAM) return false;
  return promptCover(letters, prompt).filter(Boolean).length / letters.length >= ECHO_SHARE;
}

// A piece of the prompt this long inside a run was not said: no one quotes eight
// characters of it in a meeting.
const ECHO_PIECE = 8;

/** text without the long pieces of prompt that Whisper tacked onto what it heard. */
export function withoutEcho(text, prompt) {
  const chars = [...text];
  const at = [];
  chars.forEach((c, i) => letter.test(c) && at.push(i));
  const covered = promptCover(at.map((i) => chars[i]), prompt);
  const drop = new Array(chars.length).fill(false);
  for (let i = 0; i < at.length; ) {
    let j = i;
    while (j < at.length && covered[j]) j++;
    if (j - i >= ECHO_PIECE) {
      // The piece and the punctuation that closes it.
      let end = at[j - 1] + 1;
      while (end < chars.length && !letter.test(chars[end]) && !/\s/u.test(chars[end])) end++;
      drop.fill(true, at[i], end);
    }
    i = j === i ? i + 1 : j;
  }
  return chars.filter((_, i) => !drop[i]).join("").trim();
}

const bracketed = /^[(（[【《<].*[)）\]】》>]$/u;

/** False for a piece of text that Whisper makes up rather than hears. */
export function heard(text, prompt = "") {
  if (!text || bracketed.test(text.trim())) return false;
  if (bare(text).length === 0) return false;
  return !stockCaption(text) && !echoes(text, prompt);
}

// What leads the user's words into Whisper's prompt (see promptWith).
export const WORDS_LEAD = "会上会提到：";

/**
 * True for a run that is the user's word list read back: two or more of words in a row and
 * nothing else, perhaps after the lead-in. A line that names them among other words
 * ("刘锦丽你好") is speech.
 */
export function wordsReadBack(text, words = []) {
  return listedWords(text, words) >= 2;
}

// What closes a clause; "、" only parts the items of a list, so the list stays one clause.
const clauseEnd = /[，。！？；：,.!?;:…]+/gu;

/**
 * text without the clauses that are the user's word list read back (see wordsReadBack), the
 * marks that close them with them: Whisper at times writes the list before or after what it
 * heard. A clause that names the words among others stays.
 */
export function withoutWordsReadBack(text, words = [], prompt = "") {
  if (words.length === 0) return text;
  const clauses = [];
  let from = 0;
  for (const match of text.matchAll(clauseEnd)) {
    clauses.push(text.slice(from, match.index + match[0].length));
    from = match.index + match[0].length;
  }
  if (from < text.length) clauses.push(text.slice(from));
  // Clauses in a row that hold listed words and nothing else (the lead-in aside) are the
  // list read back when they hold two or more of them.
  const counts = clauses.map((clause) => listedWords(clause, words));
  let out = "";
  for (let i = 0; i < clauses.length; ) {
    // The lead-in and what follows it from the prompt: Whisper at times writes the lead-in, a
    // listed word and the fixed prompt's last words as one sentence. The lead-in before words
    // of the speaker's own stays.
    if (prompt && bare(clauses[i]).startsWith(bare(WORDS_LEAD))) {
      let end = i;
      while (end < clauses.length && fromPrompt(clauses[end], words, prompt)) end++;
      if (end > i + 1 || (end > i && bare(clauses[i]) !== bare(WORDS_LEAD))) {
        i = end;
        continue;
      }
    }
    let j = i;
    let total = 0;
    while (j < clauses.length && counts[j] >= 0) total += counts[j++];
    if (j > i && total >= 2) {
      i = j;
      continue;
    }
    out += clauses.slice(i, Math.max(j, i + 1)).join("");
    i = Math.max(j, i + 1);
  }
  return out.trim();
}

// True for text made of the lead-in, listed words and letters of the prompt in its order.
function fromPrompt(text, words, prompt) {
  let rest = bare(text);
  if (rest.startsWith(bare(WORDS_LEAD))) rest = rest.slice(bare(WORDS_LEAD).length);
  const known = words.map(bare).filter(Boolean).sort((a, b) => b.length - a.length);
  let left = "";
  while (rest) {
    const word = known.find((w) => rest.startsWith(w));
    if (word) {
      rest = rest.slice(word.length);
    } else {
      const [letter] = rest;
      left += letter;
      rest = rest.slice(letter.length);
    }
  }
  return common(left, prompt) === [...left].length;
}

// How many listed words text is made of, perhaps after the lead-in; -1 when it holds anything else.
function listedWords(text, words) {
  let rest = bare(text);
  if (rest.startsWith(bare(WORDS_LEAD))) rest = rest.slice(bare(WORDS_LEAD).length);
  const known = words.map(bare).filter(Boolean).sort((a, b) => b.length - a.length);
  let count = 0;
  while (rest) {
    const word = known.find((w) => rest.startsWith(w));
    if (!word) return -1;
    rest = rest.slice(word.length);
    count++;
  }
  return count;
}

/** How many of a's letters b holds in the same order (their longest common subsequence). */
export function common(a, b) {
  const x = [...bare(a)];
  const y = [...bare(b)];
  let row = new Array(y.length + 1).fill(0);
  for (let i = 1; i <= x.length; i++) {
    const next = [0];
    for (let j = 1; j <= y.length; j++) next[j] = x[i - 1] === y[j - 1] ? row[j - 1] + 1 : Math.max(row[j], next[j - 1]);
    row = next;
  }
  return row[y.length];
}

/** True when two texts say the same, but for one letter in five. */
export function sameWords(a, b) {
  const longest = Math.max([...bare(a)].length, [...bare(b)].length);
  return longest > 0 && common(a, b) >= 0.8 * longest;
}

// The same line twice over the same audio was written twice, not said twice: runs that
// share more than this much of their time are at the same place. (Whisper's loops over
// other speech are heard again alone before this; a sentence said again stays.)
const SAME_PLACE_SECONDS = 0.3;

/**
 * Keeps the runs of one window that were heard, in order: long pieces of the prompt are
 * cut out of them, and a run that repeats the run kept just before it over the same
 * audio goes. last is the run kept last before this window ({ letters, end } or null), so
 * the check carries over a window's seam; words are the user's own, given with the prompt.
 * Only the fixed prompt counts for echoes: a line may name the user's words. Returns the
 * runs and the new last.
 */
export function keepHeard(runs, prompt, last = null, words = []) {
  const kept = [];
  let previous = last;
  for (const run of runs) {
    // The whole run first: cutting the prompt out of a reworded echo leaves a stray word.
    if (!heard(run.text, prompt)) continue;
    const text = withoutWordsReadBack(withoutEcho(run.text, prompt), words, prompt);
    if (!heard(text, prompt)) continue;
    const letters = bare(text);
    if (previous?.letters === letters && run.start < previous.end - SAME_PLACE_SECONDS) continue;
    kept.push(text === run.text ? run : { ...run, text });
    previous = { letters, end: run.start + run.duration };
  }
  return { runs: kept, last: previous };
}
