// Words with parts of speech, from jieba. The engine is one process per request, and jieba's own
// dictionary (350 000 words) takes longer to load than a whole excerpt report; the engine loads
// words.txt instead, made from it by `node lib/words.mjs`: the common words, the words that
// carry a clause's structure (verbs, times, pronouns, adverbs, prepositions, conjunctions) and
// nicknames (小林, 老王). A word it lacks is cut by jieba's HMM and tagged "x". The cues read
// these words for who does what when; the line classifier may read them as features.

import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
export const WORDS_FILE = fileURLToPath(new URL("words.txt", import.meta.url));

const COMMON = 3000;
const STRUCTURE = /^(v|t|r|p|d|c)/;
const RARE = 50;
const NICKNAME = /^[小老阿][\u4e00-\u9fff]$/;

/** The lines of jieba's dictionary ("word frequency tag") that words.txt keeps, in its order. */
export function trimDictionary(text) {
  return text.split("\n").filter((line) => {
    const [word, frequency, tag] = line.split(" ");
    if (!tag) return false;
    const f = Number(frequency);
    return f >= COMMON || (STRUCTURE.test(tag) && f >= RARE) || (tag === "nr" && NICKNAME.test(word));
  }).map((line) => `${line}\n`).join("");
}

export const jiebaDictionary = () => readFileSync(require.resolve("@node-rs/jieba/dict.txt"), "utf8");

let segmenter;

function loaded() {
  if (!segmenter) {
    const { Jieba } = require("@node-rs/jieba");
    segmenter = Jieba.withDict(readFileSync(WORDS_FILE));
  }
  return segmenter;
}

/** The words of a text with their jieba tags ({ word, tag }). */
export function tagged(text) {
  return loaded().tag(text);
}

/** The words of a text, untagged: a third of the time of tagging them. */
export function wordsOf(text) {
  return loaded().cut(text, false);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) writeFileSync(WORDS_FILE, trimDictionary(jiebaDictionary()));
