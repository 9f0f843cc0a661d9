// The smart page. Reports: the local model reads a share of the day's lines and gives, for
// each, its probability of each kind; weighed with the classifier's, that judgement lays out
// the page as the excerpts are laid out, and the summary is made of quoted lines. Questions:
// the model answers with line numbers through a grammar. Every quote is built from the real
// line, so none can be invented.
//
// `model` is anything with
//   contextTokens                       the context size, in tokens
//   count(text)                         tokens of a text
//   kindProbabilities({prefix, queries, words}) → {probabilities: [[p per word] per query], inputTokens}
//   answer({system, prompt, schema, maxTokens}) → {value, inputTokens, outputTokens}
// (lib/model.mjs for the real one; the tests pass their own).

import { combinedJudge, KIND_PREFIX, modelKinds } from "./judgement.mjs";
import { judge } from "./kinds.mjs";
import { collectLines, inTimeOrder, overDays } from "./lines.mjs";
import { buildReport, LAYOUTS } from "./report.mjs";
import { answerOf, answerSchema, lineCost, pickWithin, questionCandidates, questionPrompt, reportScores, subQuestions,
  systemFor } from "./prompt.mjs";
import { reportSummary } from "./summary.mjs";
import { changingDecisions } from "./timeline.mjs";

export const CREDIT = Object.freeze({ remaining: 0, limit: 0, remote: false });

// A share of the day is enough for a report: the lines with cues and the day's topic lines.
// Prompt evaluation is most of the time on a CPU, so this is what keeps an hour within a minute.
const REPORT_SHARE = 0.3;
const REPORT_MIN_TOKENS = 1200;
const REPORT_MAX_TOKENS = 16000;
// A week gets one and a half times a day's room, not five times: its report must stay within
// three times a day's, and the model writes more about a week's pieces than about a day's.
export const WEEK_MAX_TOKENS = 1.5 * REPORT_MAX_TOKENS;
const QUESTION_TOKENS = 1500;
const OUTPUT_TOKENS = 768;
const MARGIN = 64;
// A line the classifier is this sure of is read by the model only when there is room left.
const SURE = 0.9;
/** What a prompt must leave of the context for the answer. */
export const ANSWER_ROOM = OUTPUT_TOKENS + MARGIN;

class Meter {
  constructor() {
    this.inputTokens = 0;
    this.outputTokens = 0;
    this.leftOut = false;
  }
  add(result) {
    this.inputTokens += result.inputTokens;
    this.outputTokens += result.outputTokens;
    return result.value;
  }
  fields() {
    return { credit: { ...CREDIT }, inputTokens: this.inputTokens, outputTokens: this.outputTokens, fallback: false };
  }
}

// Room left for transcript lines once the instructions and the answer are accounted for.
function lineBudget(model, system, prompt) {
  const budget = model.contextTokens - model.count(system) - model.count(prompt) - OUTPUT_TOKENS - MARGIN;
  if (budget < 200) throw new Error(`context of ${model.contextTokens} tokens is too small`);
  return budget;
}

// Over several days each day gets the share of the room its transcript has, so one busy
// day cannot crowd the others out of the report.
function pickByDay(lines, scores, budget, count, longest) {
  if (!overDays(lines)) return pickWithin(lines, scores, budget, count, longest);
  const days = new Map();
  lines.forEach((line, i) => {
    if (!days.has(line.date)) days.set(line.date, []);
    days.get(line.date).push(i);
  });
  const total = lines.reduce((sum, line) => sum + lineCost(line, count), 0);
  const picked = [];
  for (const indices of days.values()) {
    const own = indices.map((i) => lines[i]);
    const tokens = own.reduce((sum, line) => sum + lineCost(line, count), 0);
    picked.push(...pickWithin(own, indices.map((i) => scores[i]), (budget * tokens) / total, count, longest));
  }
  return inTimeOrder(picked);
}

/**
 * Scores a day's lines for the model's reading, whatever the template: lines the classifier is
 * already sure of go last (the model would not change them), filler is not read.
 */
export function kindScores(lines) {
  const scores = reportScores(lines, "每日回顾");
  return lines.map((line, i) => {
    if (scores[i] <= 0) return 0;
    const { sureness } = judge(line.text);
    return sureness >= SURE ? scores[i] * 0.1 : scores[i] + 4 * (1 - sureness);
  });
}

/**
 * The smart report of the lines of a day, or of several days, in one template: the model reads
 * a share of the lines (as much as a report may take), its judgement of each one's kind is
 * weighed with the classifier's, and the page is laid out as the excerpts are.
 */
export async function smartReport(lines, template, model) {
  const count = (text) => model.count(text);
  if (!LAYOUTS[template]) throw new Error(`unknown template ${template}`);
  const most = overDays(lines) ? WEEK_MAX_TOKENS : REPORT_MAX_TOKENS;
  const tokens = lines.reduce((sum, line) => sum + lineCost(line, count), 0);
  const share = Math.min(most, Math.max(REPORT_MIN_TOKENS, tokens * REPORT_SHARE));
  const candidates = pickByDay(lines, kindScores(lines), share, count, model.contextTokens - count(KIND_PREFIX) - MARGIN);

  const meter = new Meter();
  const { kinds, inputTokens } = await modelKinds(candidates.map((line) => line.text), model);
  meter.add({ value: undefined, inputTokens, outputTokens: 0 });
  const modelled = new Map(candidates.map((line, i) => [line.text.trim(), kinds[i]]));
  const judged = new Map();
  const judgeOf = (text) => {
    const key = text.trim();
    if (!judged.has(key)) judged.set(key, combinedJudge(text, modelled.get(key)));
    return judged.get(key);
  };
  const week = overDays(lines);
  const { groups } = buildReport(lines, template, week, judgeOf);
  const changing = new Set([...changingDecisions(lines, judgeOf)].map((line) => line.text.trim()));
  const summary = reportSummary(groups, { changing, strength: (text) => judgeOf(text).sureness });
  // The cap, not the share, decided what was read: say so.
  const capped = tokens * REPORT_SHARE > most;
  const notice = `本机模型读了 ${lines.length} 句转写中的 ${candidates.length} 句，和关键词的判断一起整理，引用的都是原话`
    + (capped ? "；转写太多，超出了一次能读的量，只读了最相关的部分。" : "。");
  return { ...(summary ? { summary } : {}), groups, notice, ...meter.fields() };
}

async function answerOne(lines, question, model, meter) {
  const system = systemFor(lines);
  const budget = Math.min(QUESTION_TOKENS, lineBudget(model, system, questionPrompt(question, [])));
  const { lines: candidates, matched, leftOut } = questionCandidates(lines, question, budget, (text) => model.count(text));
  meter.leftOut ||= leftOut;
  if (candidates.length === 0) return { summary: "转写里没有找到和这个问题相关的内容。", items: [] };
  const value = meter.add(await model.answer({
    system,
    prompt: questionPrompt(question, candidates),
    schema: answerSchema(candidates.length, matched),
    maxTokens: OUTPUT_TOKENS,
  }));
  return answerOf(value, candidates);
}

/** The smart answer to a question; several sub-questions are answered one by one as `parts`. */
export async function smartAnswer(lines, question, model) {
  const meter = new Meter();
  const questions = subQuestions(question);
  let page;
  if (questions.length === 1) {
    page = await answerOne(lines, question, model, meter);
  } else {
    const parts = [];
    for (const sub of questions) parts.push({ question: sub, ...(await answerOne(lines, sub, model, meter)) });
    page = { parts };
  }
  // A week holds far more matching lines than one prompt has room for.
  const notice = overDays(lines) && meter.leftOut ? { notice: "相关的原话太多，只读了最相关的部分。" } : {};
  return { ...page, ...notice, ...meter.fields() };
}

/** The smart page of a checked request with at least one transcript line. */
export async function smartPage(request, model) {
  const lines = collectLines(request.records);
  return request.question ? smartAnswer(lines, request.question, model) : smartReport(lines, request.template, model);
}
