// What Whisper writes without hearing it: captions of the videos it learnt from, the
// prompt it was given read back (often reworded), and the same line again when it loops.
// Everything here looks at letters and digits only, so punctuation and spacing do not matter.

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

/** True when most of text's characters lie in stretches shared with prompt. */
export function echoes(text, prompt) {
  const letters = [...bare(text)];
  const source = bare(prompt);
  if (!source || letters.length < GRAM) return false;
  const covered = new Array(letters.length).fill(false);
  for (let i = 0; i + GRAM <= letters.length; i++) {
    if (source.includes(letters.slice(i, i + GRAM).join(""))) covered.fill(true, i, i + GRAM);
  }
  return covered.filter(Boolean).length / letters.length >= ECHO_SHARE;
}

const bracketed = /^[(（[【《<].*[)）\]】》>]$/u;

/** False for a piece of text that Whisper makes up rather than hears. */
export function heard(text, prompt = "") {
  if (!text || bracketed.test(text.trim())) return false;
  if (bare(text).length === 0) return false;
  return !stockCaption(text) && !echoes(text, prompt);
}

/**
 * Keeps the runs that were heard, in order, dropping any whose text repeats the run kept
 * just before it (Whisper's loops). previous is the text of the last run kept so far, so
 * the check carries over from one stretch to the next; returns the runs and the new previous.
 */
export function keepHeard(runs, prompt, previous = "") {
  const kept = [];
  let last = bare(previous);
  for (const run of runs) {
    if (!heard(run.text, prompt)) continue;
    const letters = bare(run.text);
    if (letters === last) continue;
    kept.push(run);
    last = letters;
  }
  return { runs: kept, previous: last };
}
