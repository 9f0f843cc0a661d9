// What kind of line a transcript line is (promise, task, hedge, decision, open, point, chatter),
// judged by a classifier learned from labelled days: a logistic regression over the line's
// characters, its words and the cues' reading of it. Training reads the features from
// featuresOf, the very function used here, so what was learned is what is used.

import { readFileSync } from "node:fs";

import { classify, isDecision, isFirmCommitment, isHedgedIntent, isKeyPoint, isOpenQuestion, isToDo } from "./cues.mjs";
import { corrected } from "./corrected.mjs";
import { wordsOf } from "./words.mjs";

export const KINDS_FILE = new URL("kinds.json", import.meta.url);

// The cues' flags and their verdicts, as features the classifier weighs like any other.
const FLAGS = ["filler", "asked", "selfOwner", "namedOwner", "deadline", "action", "assured", "hedged", "vague",
  "selfHedge", "undecided", "decision", "arrangement", "done", "requested", "toListener", "followUp", "conditional", "rhetorical", "rule", "settles"];
const VERDICTS = { firm: isFirmCommitment, todo: isToDo, hedge: isHedgedIntent, decided: isDecision,
  open: isOpenQuestion, point: isKeyPoint };
const VERDICT_LIST = Object.entries(VERDICTS);

// NFKC of text made only of ASCII, common Chinese characters and punctuation is the full-width
// forms made ASCII (，→ ,): done here without ICU, which took a tenth of a report's time.
const PLAIN = /^[\u0000-\u007f\u3001\u3002\u4e00-\u9fff\uff01-\uff5e\u2018\u2019\u201c\u201d]*$/;
const WIDE = /[\uff01-\uff5e]/g;
const narrowed = (wide) => String.fromCharCode(wide.charCodeAt(0) - 0xfee0);
const nfkc = (text) => (PLAIN.test(text) ? text.replace(WIDE, narrowed) : text.normalize("NFKC"));
const evened = (meant) => nfkc(meant).replace(/\s+/g, "").replace(/[0-9]+(\.[0-9]+)?/g, "0");

/** The text a line's kind is read from: corrections applied, digits and spaces evened out. */
export function normalised(text) {
  return evened(corrected(text.trim()));
}

// Times and people, whatever their words: "小李周四前发我" and "老王明天发我" read alike as
// "P T 前发我". A nickname is 小/老/阿 and one character that does not make a common word.
const TIME = /(?:下下?|这|本|上)?(?:个)?(?:周|星期|礼拜)[一二三四五六日天末]|大?[今明后昨前]天|今晚|明早|明晚|月底|月初|年底|年初|[上下]午|晚上|早上|中午|(?:0|[一二三四五六七八九十两]+)(?:点半?|号|月|日)/g;
const PERSON = /[小老阿](?![时区心组店孩板家式型样题说的了时候学伙公费半米麦])[\u4e00-\u9fff]|[\u4e00-\u9fff](?:经理|总监|主任|老师|师傅)/g;

/** The normalised text with times as "T" and people as "P" (Latin letters are lowered first). */
export function shaped(said) {
  return said.toLowerCase().replace(TIME, "T").replace(PERSON, "P");
}

/** Visits each 1- to 3-gram of a text (in UTF-16 units, as the scoring's trie reads them). */
function eachGram(group, of, visit) {
  for (let i = 0; i < of.length; i++) {
    visit(group, of[i]);
    if (i + 2 <= of.length) visit(group, of.slice(i, i + 2));
    if (i + 3 <= of.length) visit(group, of.slice(i, i + 3));
  }
}

/**
 * Calls `visit(group, key)` with each feature of a line, by group: "g" character 1- to 3-grams
 * (^ and $ mark its ends), "s" those of its shape (times and people as T and P), "e" those of
 * its last clause, "w" the segmenter's words, "c" the cues. `groups` picks which. A feature
 * may come more than once. (Parts of speech, tried as features, did not help the
 * cross-validated figures and cost three times the words' time.) `grams(group, text)` is
 * given the text of each n-gram group instead, when it is there.
 */
function eachFeature(text, groups, visit, grams = (group, of) => eachGram(group, of, visit)) {
  const meant = corrected(text.trim());
  const said = evened(meant);
  if (groups.includes("g")) grams("g", `^${said}$`);
  if (groups.includes("s")) grams("s", `^${shaped(said)}$`);
  // The last clause of a line often says what the line does (…，不一定能借到): its own grams.
  if (groups.includes("e")) grams("e", `${said.split(/[,;:，；：]/).filter((c) => /[^。！？!?.]/.test(c)).at(-1) ?? said}$`);
  if (groups.includes("w")) for (const word of wordsOf(said)) visit("w", word);
  if (groups.includes("c")) {
    const cues = classify(meant);
    for (const flag of FLAGS) if (cues[flag]) visit("c", flag);
    if (cues.figures > 0) visit("c", "figures");
    // Someone else named for it and the speaker not: work given out (压测计划刘洋负责), a task.
    if (cues.namedOwner && !cues.selfOwner) visit("c", "othersOwn");
    for (const [name, verdict] of VERDICT_LIST) if (verdict(cues)) visit("c", name);
  }
}

/** The features of a line (see eachFeature) as "group:key", each once. */
export function featuresOf(text, groups = ["g", "s", "e", "w", "c"]) {
  const features = new Set();
  eachFeature(text, groups, (group, key) => features.add(`${group}:${key}`));
  return [...features];
}

let model;
const GRAM_GROUPS = new Set(["g", "s", "e"]);
// An edge of the n-gram trie is keyed by its parent node and the next UTF-16 unit as one small
// integer: one Map for the whole trie, no object per node, no string built to look a gram up.
// The units are numbered among those the features use, so that the key stays a small integer
// (node × 65536 would be a heap number, hashed and allocated at every look-up); a unit no
// feature has ends the look-up before any.
const NONE = -1;

/**
 * kinds.json as written by training: { labels, groups, bias, vetoes, scale, least, features:
 * "group:key" lines joined by "\n", weights: one row of one weight per label for each feature,
 * end to end, as little-endian 32-bit floats in base64 }. Thousands of short strings and
 * numbers in JSON took longer to parse than a day's report takes to judge its lines.
 */
export function readKinds(file = KINDS_FILE) {
  const m = JSON.parse(readFileSync(file, "utf8"));
  const bytes = Buffer.from(m.weights, "base64");
  const weights = new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
  return { ...m, features: m.features ? m.features.split("\n") : [], weights };
}

/** The row of a feature in the model (-1 when it has none). */
export function rowOf(m, group, key) {
  if (!GRAM_GROUPS.has(group)) return m.rows[group]?.get(key) ?? -1;
  let node = m.roots[group];
  for (let k = 0; k < key.length && node !== undefined; k++) {
    const unit = m.units[key.charCodeAt(k)];
    node = unit === NONE ? undefined : m.edges.get(node * m.width + unit);
  }
  return node === undefined ? -1 : m.rowAt[node];
}

/** The classifier (see readKinds), each feature's row found by group and key. */
export function kindsModel() {
  if (!model) {
    const m = readKinds();
    const rows = {};
    const roots = {};
    const edges = new Map();
    const rowAt = [];
    const units = new Int32Array(65536).fill(NONE);
    let width = 0;
    for (const feature of m.features) {
      if (!GRAM_GROUPS.has(feature[0])) continue;
      for (let k = 2; k < feature.length; k++) {
        const c = feature.charCodeAt(k);
        if (units[c] === NONE) units[c] = width++;
      }
    }
    m.features.forEach((feature, i) => {
      const group = feature[0];
      if (!GRAM_GROUPS.has(group)) {
        (rows[group] ??= new Map()).set(feature.slice(2), i);
        return;
      }
      let node = roots[group];
      if (node === undefined) rowAt.push(-1), (node = roots[group] = rowAt.length - 1);
      for (let k = 2; k < feature.length; k++) {
        const edge = node * width + units[feature.charCodeAt(k)];
        let next = edges.get(edge);
        if (next === undefined) rowAt.push(-1), edges.set(edge, (next = rowAt.length - 1));
        node = next;
      }
      rowAt[node] = i;
    });
    // Vetoes by the cue they hang on: "filler" → the kinds a filler line is not.
    const vetoes = new Map();
    for (const v of m.vetoes ?? []) vetoes.set(v.if.slice(2), [...(vetoes.get(v.if.slice(2)) ?? []), ...v.not.map((l) => m.labels.indexOf(l))]);
    model = { ...m, rows, roots, edges, units, width, rowAt: Int32Array.from(rowAt), flat: m.weights, vetoes,
      seen: new Uint32Array(m.features.length), stamp: 0, z: [], vetoed: [] };
    const it = model;
    it.visit = (group, key) => {
      if (group === "c" && it.vetoes.has(key)) it.vetoed.push(it.vetoes.get(key));
      addRow(it, it.rows[group]?.get(key) ?? -1);
    };
    it.grams = (group, of) => addGrams(it, group, of);
  }
  return model;
}

/**
 * The probability of each label for a line, in the model's label order. A veto ("a line the
 * cues call filler is no promise") takes the kinds it names out of the running.
 */
export function probabilities(text, m = kindsModel()) {
  // The line's sums and stamp live on the model while it is read: no closures made per line.
  const k = m.labels.length;
  const z = (m.z = [...m.bias]);
  // Each feature counts once however often it comes: rows seen for this line carry its stamp.
  m.stamp++;
  m.vetoed.length = 0;
  eachFeature(text, m.groups, m.visit, m.grams);
  for (const labels of m.vetoed) for (const j of labels) z[j] = -Infinity;
  let top = -Infinity;
  for (let j = 0; j < k; j++) top = Math.max(top, z[j]);
  let sum = 0;
  for (let j = 0; j < k; j++) sum += (z[j] = Math.exp(z[j] - top));
  for (let j = 0; j < k; j++) z[j] /= sum;
  return z;
}

/** Adds a feature's row to the line being read (see probabilities). */
function addRow(m, row) {
  if (row < 0 || m.seen[row] === m.stamp) return;
  m.seen[row] = m.stamp;
  const { z, flat } = m;
  const k = z.length;
  for (let j = 0, at = row * k; j < k; j++) z[j] += flat[at + j];
}

/** Adds the rows of each 1- to 3-gram of a text that the model has, walking its trie. */
function addGrams(m, group, of) {
  const root = m.roots[group];
  if (root === undefined) return;
  const { edges, rowAt, units, width } = m;
  const n = of.length;
  let b = n > 0 ? units[of.charCodeAt(0)] : NONE;
  let c = n > 1 ? units[of.charCodeAt(1)] : NONE;
  for (let i = 0; i < n; i++) {
    // The units of the gram's three places, each read once.
    const a = b;
    b = c;
    c = i + 2 < n ? units[of.charCodeAt(i + 2)] : NONE;
    if (a === NONE) continue;
    const one = edges.get(root * width + a);
    if (one === undefined) continue;
    addRow(m, rowAt[one]);
    if (b === NONE) continue;
    const two = edges.get(one * width + b);
    if (two === undefined) continue;
    addRow(m, rowAt[two]);
    if (c === NONE) continue;
    const three = edges.get(two * width + c);
    if (three !== undefined) addRow(m, rowAt[three]);
  }
}

const judged = new Map();
const JUDGED = 20_000;

/**
 * A line's kind ({ label, sureness, shares, cues }), remembered per text. The probabilities are weighed
 * by label as training chose (a hedge read as firm costs more than a line left out), and a line
 * not sure enough of its kind (training sets the least sureness per kind) counts as chatter:
 * not quoted. `sureness` is the weighed probability of its label, `shares` that of each label.
 */
export function judge(text) {
  let j = judged.get(text);
  if (!j) {
    const m = kindsModel();
    const ps = probabilities(text, m);
    let sum = 0;
    for (let k = 0; k < ps.length; k++) sum += (ps[k] *= m.scale?.[k] ?? 1);
    let best = 0;
    for (let k = 1; k < ps.length; k++) if (ps[k] > ps[best]) best = k;
    const sureness = ps[best] / sum;
    if (judged.size >= JUDGED) judged.clear();
    // The least sureness a line needs, one per label (an older file has one for all).
    const least = Array.isArray(m.least) ? m.least[best] : (m.least ?? 0);
    // The cues of the corrected line, as the features read them (classify remembers them).
    const shares = {};
    for (let k = 0; k < ps.length; k++) shares[m.labels[k]] = ps[k] / sum;
    j = { label: sureness >= least ? m.labels[best] : "chatter", sureness, shares, cues: classify(corrected(text.trim())) };
    judged.set(text, j);
  }
  return j;
}
