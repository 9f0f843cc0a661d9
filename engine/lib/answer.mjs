// Answering a question with the transcript lines that match it best.

import { classify } from "./cues.mjs";
import { corrected } from "./corrected.mjs";
import { judge } from "./kinds.mjs";
import { inTimeOrder, quoteOf, whenSaid } from "./lines.mjs";
import { Bm25, questionTokens, tokenize } from "./retrieval.mjs";

const BEST = 5;
const INTENT_BONUS = 2;

// Questions about a kind of line (to-dos, decisions, open points) also pull in lines of
// that kind that share no word with the question.
const INTENTS = [
  { asks: /跟进|待办|要做|任务|承诺|答应|负责|谁来/, fits: ["promise", "task"] },
  { asks: /决定|定了|定下|结论|拍板/, fits: ["decision"] },
  { asks: /待定|没定|待确认|悬而未决|没解决|还有问题/, fits: ["open"] },
];

// One matched bigram this rare (idf) is enough on its own; commoner ones need company.
const RARE = 3.5;
const COVERAGE = 0.3;
const NEAR_BEST = 0.25;

/** Scores every line against the question; returns [{ line, score }] of relevant lines, best first. */
export function rank(lines, question) {
  const query = questionTokens(question);
  // A line is matched as it was meant: 周二，哦不，是周三 answers a question about 周三.
  const index = new Bm25(lines.map((line) => tokenize(corrected(line.text))));
  const intents = INTENTS.filter((intent) => intent.asks.test(question));
  const rareEnough = RARE * (index.k1 + 1) / (1 + index.k1 * 1.5);
  const scored = lines.map((line, i) => {
    const { score, matched } = index.score(i, query);
    // A line must share a fair part of the question's words, or one rare word,
    // or be the kind of line the question asks for.
    const matches = matched > 0 && (matched >= query.length * COVERAGE || score >= rareEnough);
    // Reading a line's cues is the costly part: only for lines that can score.
    if (!matches && intents.length === 0) return { line, score: 0 };
    const cues = classify(line.text);
    if (cues.filler) return { line, score: 0 };
    const bonus = intents.length && intents.some((intent) => intent.fits.includes(judge(line.text).label)) ? INTENT_BONUS : 0;
    return { line, score: (matches ? score : 0) + bonus };
  });
  // A loop, not a spread: a day can hold more lines than the stack has room for arguments.
  const best = scored.reduce((most, s) => Math.max(most, s.score), 0);
  return scored
    .filter((s) => s.score > 0 && s.score >= best * NEAR_BEST)
    .sort((a, b) => b.score - a.score || a.line.at - b.line.at);
}

// A question said aloud is usually answered by the next line of the same recording.
function withReplies(chosen, lines) {
  const picked = new Set(chosen);
  for (const line of chosen) {
    if (!/[?？]\s*$/.test(line.text)) continue;
    const next = lines[line.index + 1];
    if (next && next.id === line.id && !classify(next.text).filler) picked.add(next);
  }
  return [...picked];
}

/** The answer page of a quick question: a summary and the best few quotes in time order. */
export function answerQuestion(lines, question) {
  if (lines.length === 0) return { summary: "这些录音还没有转写文字，没法回答这个问题。", items: [] };
  const best = inTimeOrder(withReplies(rank(lines, question).slice(0, BEST).map((r) => r.line), lines));
  if (best.length === 0) return { summary: "在这些录音里没有找到和这个问题相关的内容。", items: [] };
  const times = [...new Set(best.filter((line) => line.time).map(whenSaid))];
  const from = times.length ? `，出自 ${times.join("、")} 的录音` : "";
  return { summary: `找到 ${best.length} 句相关的原话${from}。`, items: best.map(quoteOf) };
}
