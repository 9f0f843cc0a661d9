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
  { asks: /决定|定了|定下|结论|拍板|最后|怎么定|定在|定多少|改到|改成|选了|选哪/, fits: ["decision"] },
  { asks: /待定|没定|待确认|悬而未决|没解决|还有问题/, fits: ["open"] },
];

// One matched bigram this rare (idf) is enough on its own; commoner ones need company.
const RARE = 3.5;
const COVERAGE = 0.3;
const NEAR_BEST = 0.25;

const ASKED = /[?？]\s*$/;
const REPLY = 1;
const ASKING = 0.3;
const WANT_BONUS = 1;
// The share of a line's score that each of the next three lines of its recording takes.
const CARRY = [0.5, 0.35, 0.25];
const SETTLES = new Set(["promise", "decision"]);
const TIME_SAID = /[0-9一二三四五六七八九十两]+(点|号|月|日|天|周)|周[一二三四五六日末]|星期|[今明后]天|月底|月初|上午|下午|晚上|早上|中午|之前|以前|马上|回头/;
const WANTS = [
  { asks: /什么时候|啥时候|几点|哪天|几号|多久|何时|多长时间|时间/, gives: (text) => TIME_SAID.test(text) },
  { asks: /谁/, gives: (text, cues) => cues.selfOwner || cues.namedOwner },
  { asks: /多少|几个|几台|几件|几天|价格|多少钱|定价/, gives: (text, cues) => cues.figures > 0 },
];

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
    return { line, score: (matches ? score : 0) + bonus, matches };
  });
  const own = scored.map((s) => (s.matches ? s.score : 0));
  // A line that asks what the question asks is answered by the next line of its recording:
  // the reply takes most of its score, and the asking line keeps less of it.
  for (let i = 0; i + 1 < scored.length; i++) {
    const asking = scored[i];
    const reply = scored[i + 1];
    if (!asking.matches || !ASKED.test(asking.line.text) || reply.line.id !== asking.line.id) continue;
    if (classify(reply.line.text).filler || ASKED.test(reply.line.text)) continue;
    reply.score += REPLY * asking.score;
    reply.matches = true;
    reply.replies = true;
    asking.score *= ASKING;
  }
  // Talk stays on a subject for a line or two: a line that names what is asked passes part of
  // its score to the promise or decision after it in its recording, which is often the reply
  // or the settled version, in words of its own ("时间码发我。" — "好，十点半之前。").
  const wants = WANTS.filter((want) => want.asks.test(question));
  const carried = scored.map(() => 0);
  for (let i = 0; i < scored.length; i++) {
    if (!own[i]) continue;
    for (let k = 1; k <= CARRY.length && i + k < scored.length; k++) {
      const next = scored[i + k];
      if (next.line.id !== scored[i].line.id) break;
      carried[i + k] = Math.max(carried[i + k], CARRY[k - 1] * own[i]);
    }
  }
  for (let i = 0; i < scored.length; i++) {
    // A reply to a question asked aloud has its share already.
    if (!carried[i] || scored[i].replies || classify(scored[i].line.text).filler) continue;
    if (!SETTLES.has(judge(scored[i].line.text).label)) continue;
    scored[i].score += carried[i];
  }
  // What kind of answer the question wants (a time, a person, a figure): lines that give one.
  if (wants.length)
    for (const s of scored) if (s.score > 0 && wants.some((want) => want.gives(s.line.text, classify(s.line.text)))) s.score += WANT_BONUS;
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
