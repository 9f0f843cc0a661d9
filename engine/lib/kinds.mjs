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
  "selfHedge", "undecided", "decision", "arrangement", "done", "requested", "followUp"];
const VERDICTS = { firm: isFirmCommitment, todo: isToDo, hedge: isHedgedIntent, decided: isDecision,
  open: isOpenQuestion, point: isKeyPoint };

/** The text a line's kind is read from: corrections applied, digits and spaces evened out. */
export function normalised(text) {
  return corrected(text.trim()).normalize("NFKC").replace(/\s+/g, "").replace(/[0-9]+(\.[0-9]+)?/g, "0");
}

/**
 * Calls `visit(group, key)` with each feature of a line, by group: "g" character 1- to 3-grams
 * (^ and $ mark its ends), "e" those of its last clause, "w" the segmenter's words, "c" the
 * cues. `groups` picks which. A feature may come more than once. (Parts of speech, tried as
 * features, did not help the cross-validated figures and cost three times the words' time.)
 */
function eachFeature(text, groups, visit) {
  const said = normalised(text);
  const grams = (group, of) => {
    for (let i = 0; i < of.length; i++) {
      visit(group, of[i]);
      if (i + 2 <= of.length) visit(group, of.slice(i, i + 2));
      if (i + 3 <= of.length) visit(group, of.slice(i, i + 3));
    }
  };
  if (groups.includes("g")) grams("g", `^${said}$`);
  // The last clause of a line often says what the line does (…，不一定能借到): its own grams.
  if (groups.includes("e")) grams("e", `${said.split(/[,;:，；：]/).filter((c) => /[^。！？!?.]/.test(c)).at(-1) ?? said}$`);
  if (groups.includes("w")) for (const word of wordsOf(said)) visit("w", word);
  if (groups.includes("c")) {
    const cues = classify(corrected(text.trim()));
    for (const flag of FLAGS) if (cues[flag]) visit("c", flag);
    if (cues.figures > 0) visit("c", "figures");
    for (const [name, verdict] of Object.entries(VERDICTS)) if (verdict(cues)) visit("c", name);
  }
}

/** The features of a line (see eachFeature) as "group:key", each once. */
export function featuresOf(text, groups = ["g", "e", "w", "c"]) {
  const features = new Set();
  eachFeature(text, groups, (group, key) => features.add(`${group}:${key}`));
  return [...features];
}

let model;

/**
 * The classifier's weights as kinds.json has them ({ labels, groups, bias, vetoes, scale, least,
 * weights: { "group:key": [one per label] } }), each feature's row in one flat array and found
 * by group and key without building its name: a day's report looks up thousands.
 */
export function kindsModel() {
  if (!model) {
    const m = JSON.parse(readFileSync(KINDS_FILE, "utf8"));
    const features = Object.keys(m.weights);
    const flat = new Float64Array(features.length * m.labels.length);
    const rows = Object.fromEntries(m.groups.map((group) => [group, new Map()]));
    features.forEach((feature, i) => {
      flat.set(m.weights[feature], i * m.labels.length);
      const colon = feature.indexOf(":");
      rows[feature.slice(0, colon)]?.set(feature.slice(colon + 1), i);
    });
    const vetoes = (m.vetoes ?? []).map((v) => ({ ...v, not: v.not.map((l) => m.labels.indexOf(l)) }));
    model = { ...m, weights: undefined, rows, flat, vetoes, seen: new Uint32Array(features.length), stamp: 0 };
  }
  return model;
}

/**
 * The probability of each label for a line, in the model's label order. A veto ("a line the
 * cues call filler is no promise") takes the kinds it names out of the running.
 */
export function probabilities(text, m = kindsModel()) {
  const k = m.labels.length;
  const z = [...m.bias];
  // Each feature counts once however often it comes: rows seen for this line carry its stamp.
  const stamp = ++m.stamp;
  const vetoed = [];
  eachFeature(text, m.groups, (group, key) => {
    if (group === "c") for (const veto of m.vetoes) if (veto.if === `c:${key}`) vetoed.push(veto);
    const row = m.rows[group].get(key);
    if (row === undefined || m.seen[row] === stamp) return;
    m.seen[row] = stamp;
    for (let j = 0; j < k; j++) z[j] += m.flat[row * k + j];
  });
  for (const veto of vetoed) for (const j of veto.not) z[j] = -Infinity;
  const top = Math.max(...z);
  const e = z.map((v) => Math.exp(v - top));
  const sum = e.reduce((a, b) => a + b, 0);
  return e.map((v) => v / sum);
}

const judged = new Map();
const JUDGED = 20_000;

/**
 * A line's kind ({ label, sureness, cues }), remembered per text. The probabilities are weighed
 * by label as training chose (a hedge read as firm costs more than a line left out), and a line
 * no kind is sure enough of counts as chatter: not quoted. `sureness` is the weighed
 * probability of its label.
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
    j = { label: sureness >= (m.least ?? 0) ? m.labels[best] : "chatter", sureness, cues: classify(corrected(text.trim())) };
    judged.set(text, j);
  }
  return j;
}
