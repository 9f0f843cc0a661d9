// The local model's judgement of a line's kind, weighed with the classifier's: the model reads
// a short list of kinds and a few examples once (kept in its context), then each line, and its
// next-token probabilities over the kinds' words are its judgement. The rule that weighs the
// two was fitted on the tune days (bench/analysis/judgement.mjs) and is kept in judgement.json.

import { readFileSync } from "node:fs";

import { classify } from "./cues.mjs";
import { corrected } from "./corrected.mjs";
import { judge, kindsModel, probabilities } from "./kinds.mjs";

export const RULE_FILE = new URL("judgement.json", import.meta.url);

// The word the model answers with for each kind. Each begins with its own token in the
// stand-in's vocabulary (闲聊 does not: it starts with a byte shared by other words).
export const KIND_WORDS = {
  promise: "承诺", task: "任务", hedge: "未定", decision: "决定", open: "疑问", point: "结果", chatter: "其他",
};

// Short, so that a small model's context keeps it beside any line; the examples are of the
// kinds that are most often mixed up (a promise and a task, a hedge and a plan, a result and a
// decision).
export const KIND_PREFIX = "给工作录音里的每句话标一个类别：\n"
  + "承诺：说话人或点名的人答应要做的事，说了谁做或什么时候做\n"
  + "任务：要做的事，没说谁答应做\n"
  + "未定：没说死的打算、拿不准的话（可能、争取、看看再说、如果）\n"
  + "决定：定下来的安排、选定的做法、改了的决定、新定的规矩\n"
  + "疑问：还没答案的问题\n"
  + "结果：数字、进展、已经发生的事\n"
  + "其他：寒暄、客套、过场话、附和\n\n"
  + "句子：下周一我把报价发给你。\n类别：承诺\n\n"
  + "句子：合同要在月底前寄回去。\n类别：任务\n\n"
  + "句子：这事我争取周末弄，不一定来得及。\n类别：未定\n\n"
  + "句子：那就这么定了，展会改到下个月。\n类别：决定\n\n"
  + "句子：样机要不要先寄过去？\n类别：疑问\n\n"
  + "句子：上个月退货少了两成。\n类别：结果\n\n"
  + "句子：行，我明白您的意思。\n类别：其他\n\n";

/** What follows the prefix for one line; the model's next token is its kind's word. */
export const kindQuery = (text) => `句子：${corrected(text.trim()).replace(/\s+/g, " ")}\n类别：`;

let rule;
/** The fitted rule: { weight, least }; the model counts `weight` times as much as the classifier. */
export function judgementRule(file = RULE_FILE) {
  if (file !== RULE_FILE) return JSON.parse(readFileSync(file, "utf8"));
  return (rule ??= JSON.parse(readFileSync(file, "utf8")));
}

// A probability the model gives a kind is never quite 0: one word it did not say vetoes nothing.
const FLOOR = 1e-4;

/**
 * A line's kind from both judgements: log p = log p_classifier + weight · log p_model, the
 * classifier's per-kind weighing and vetoes kept; below `least` it is chatter, as in judge().
 * `modelled` holds the model's probability of each kind, by label (or is undefined: the
 * classifier alone).
 */
export function combinedJudge(text, modelled, r = judgementRule()) {
  if (!modelled) return judge(text);
  const m = kindsModel();
  const ps = probabilities(text, m);
  const z = ps.map((p, k) => {
    const weighed = p * (m.scale?.[k] ?? 1);
    if (weighed <= 0) return -Infinity;
    return Math.log(weighed) + r.weight * Math.log(Math.max(FLOOR, modelled[m.labels[k]] ?? 0));
  });
  const top = Math.max(...z);
  const e = z.map((v) => Math.exp(v - top));
  const sum = e.reduce((a, b) => a + b, 0);
  let best = 0;
  for (let k = 1; k < e.length; k++) if (e[k] > e[best]) best = k;
  const sureness = e[best] / sum;
  // The rule's own least sureness where it was fitted with one, else the classifier's for the label.
  const least = r.least ?? (Array.isArray(m.least) ? m.least[best] : (m.least ?? 0));
  const shares = Object.fromEntries(m.labels.map((label, k) => [label, e[k] / sum]));
  return { label: sureness >= least ? m.labels[best] : "chatter", sureness, shares,
    cues: classify(corrected(text.trim())) };
}

/**
 * The model's probability of each kind for each text ({ promise: 0.7, … }, normalised over the
 * kinds' words), read from `model.kindProbabilities`, and the tokens it read.
 */
export async function modelKinds(texts, model) {
  const labels = Object.keys(KIND_WORDS);
  const { probabilities: rows, inputTokens } = await model.kindProbabilities({
    prefix: KIND_PREFIX, queries: texts.map(kindQuery), words: labels.map((l) => KIND_WORDS[l]),
  });
  const kinds = rows.map((row) => {
    const sum = row.reduce((a, b) => a + b, 0);
    return Object.fromEntries(labels.map((l, i) => [l, sum > 0 ? row[i] / sum : 1 / labels.length]));
  });
  return { kinds, inputTokens };
}
