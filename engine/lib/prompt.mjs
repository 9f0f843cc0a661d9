// What the model is shown and how its answers come back as quotes: candidate lines chosen by
// cues and retrieval, numbered transcript text, the JSON schemas its output must follow, and
// the merging of answers about several pieces of one day. No model here.

import { corrected } from "./corrected.mjs";
import { classify, weight } from "./cues.mjs";
import { judge } from "./kinds.mjs";
import { inTimeOrder, quoteOf, weekday } from "./lines.mjs";
import { LAYOUTS, strengthOf } from "./report.mjs";
import { rank } from "./answer.mjs";
import { Bm25, tokenize } from "./retrieval.mjs";
import { replacedDecisions } from "./timeline.mjs";

/** What each section heading asks for, in the words the model reads. */
export const SECTION_HINTS = {
  "要点": "已经有的结果、数字和进展",
  "决定": "已经拍板、大家同意的事，也包括改了的安排、选定的做法、谈定的价格和让步",
  "接下来要做": "有人要去做的事，带负责人或时间",
  "待确认": "还没定下来的问题、没说死的打算",
  "明确的承诺": "有人明确答应要做的事，说了谁做或什么时候做，口头说的“包在我身上”也算",
  "还没说定": "说了“争取、可能、看看、商量一下、改天再说”这类没说死的打算",
  "分工与安排": "谁负责什么、谁什么时候去做",
  "沟通与跟进": "要和谁沟通、同步、回复、打电话、发邮件的事",
};
/** The label of a line that belongs under no heading. */
export const NO_HEADING = "无";
const NO_HEADING_HINT = "寒暄、客套、开场和结束的话、过场话，或者不属于上面任何一类";

/** The grammar's room for an answer's summary (twice this), in characters. */
export const SUMMARY_CHARS = 100;
// A report's summary is written as at most two sentences, each in its own room: a small model
// asked for one or two sentences writes a list that runs into the limit mid-sentence. The
// prompt asks for less than the room, so a sentence can end.
const SENTENCES = 2;
const SENTENCE_LIMIT = 30;
const SENTENCE_CHARS = 45;
const ANSWER_LIMIT = 80;
export const QUOTES_PER_ANSWER = 6;
const SECTION_LIMIT = 12;
// What numbering adds to a line ("123 [09:31] " and the line break), counted generously.
export const LINE_OVERHEAD = 14;
// And what the weekday ("周二 ") adds to a line of a request over several days.
export const WEEKDAY_OVERHEAD = 8;

/** Tokens a line takes in a prompt, its numbering included. */
export function lineCost(line, count) {
  return count(line.text) + LINE_OVERHEAD + (line.date ? WEEKDAY_OVERHEAD : 0);
}

function clock(line) {
  const minutes = Math.floor(line.at / 60);
  return `${String(Math.floor(minutes / 60) % 24).padStart(2, "0")}:${String(minutes % 60).padStart(2, "0")}`;
}

/**
 * The transcript as the model sees it: one numbered line each, "12 [09:31] text", or
 * "12 [周二 09:31] text" over several days.
 */
export function numberedText(lines) {
  return lines.map((line, i) => {
    const when = line.date ? `${weekday(line.date)} ${clock(line)}` : clock(line);
    return `${i + 1} [${when}] ${line.text.replace(/\s+/g, " ").trim()}`;
  }).join("\n");
}

// The day's topic words: bigrams that come back in several lines. Lines that use many of
// them tend to be what the day was about, even without a cue word.
function topicScores(lines) {
  const documents = lines.map((line) => tokenize(line.text));
  const index = new Bm25(documents);
  const spread = [...index.frequency.entries()]
    .filter(([token, df]) => df >= 2 && df <= Math.max(2, lines.length / 4) && token.length > 1)
    .sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1))
    .slice(0, 30)
    .map(([token]) => token);
  const scores = lines.map((_, i) => index.score(i, spread).score);
  const best = scores.reduce((most, s) => Math.max(most, s), 0); // no spread: days can be huge
  return best > 0 ? scores.map((s) => s / best) : scores;
}

/**
 * Scores the lines of a day for a report: lines the excerpt layout would take score highest (as
 * sure as their kind is), then other lines with cues, then lines on the day's topics; filler
 * scores 0.
 */
export function reportScores(lines, template) {
  const layout = LAYOUTS[template];
  if (!layout) throw new Error(`unknown template ${template}`);
  const topics = topicScores(lines);
  return lines.map((line, i) => {
    const cues = classify(line.text);
    if (cues.filler) return 0;
    const judged = judge(line.text);
    // A line the excerpts would quote counts as much as the classifier is sure of its kind.
    const taken = layout.sections.some((section) => section.takes(judged));
    return (taken ? 3 * judged.sureness : 0) + Math.min(weight(cues), 4) * 0.5 + topics[i];
  });
}

/**
 * Keeps the best-scored lines whose token count fits `budget`, in time order; a kept line
 * that ends in a question brings the line that answers it when there is room. A line that
 * alone costs more than `longest` (the room of one prompt) is left out.
 */
export function pickWithin(lines, scores, budget, count, longest = Infinity) {
  const order = lines.map((_, i) => i).filter((i) => scores[i] > 0)
    .sort((a, b) => scores[b] - scores[a] || a - b);
  const kept = new Set();
  let used = 0;
  const take = (i) => {
    if (kept.has(i)) return true;
    const cost = lineCost(lines[i], count);
    if (used + cost > budget || cost > longest) return false;
    kept.add(i);
    used += cost;
    return true;
  };
  for (const i of order) {
    if (!take(i)) continue;
    const next = lines[i + 1];
    if (/[?？]\s*$/.test(lines[i].text) && next && next.id === lines[i].id && !classify(next.text).filler)
      take(i + 1);
  }
  return inTimeOrder([...kept].map((i) => lines[i]));
}

/**
 * Candidate lines for a question: the retrieval's best (`matched`), or the day's strongest
 * lines when none match, so the model can still find what the words alone miss; `leftOut`
 * when matching lines did not fit.
 */
export function questionCandidates(lines, question, budget, count) {
  const ranked = rank(lines, question);
  if (ranked.length === 0)
    return { lines: pickWithin(lines, reportScores(lines, "每日回顾"), budget, count), matched: false, leftOut: false };
  const scores = new Map(ranked.map((r) => [r.line, r.score]));
  const kept = pickWithin(lines, lines.map((line) => scores.get(line) ?? 0), budget, count);
  const keptSet = new Set(kept);
  return { lines: kept, matched: true, leftOut: ranked.some((r) => !keptSet.has(r.line)) };
}

/**
 * Splits lines (in order) into runs whose token count stays within `budget` each, and of at
 * most `most` lines: each line's label takes room in the answer too.
 */
export function intoPieces(lines, budget, count, most = Infinity) {
  const pieces = [];
  let piece = [];
  let used = 0;
  for (const line of lines) {
    const cost = lineCost(line, count);
    if (piece.length && (used + cost > budget || piece.length >= most)) {
      pieces.push(piece);
      piece = [];
      used = 0;
    }
    piece.push(line);
    used += cost;
  }
  if (piece.length) pieces.push(piece);
  return pieces;
}

const lineNumbers = (n) => Array.from({ length: n }, (_, i) => i + 1);

/**
 * The output schema of a report piece: one label per numbered line, in order (a heading, or
 * NO_HEADING), then a short summary. A label per line is the simplest task a small model can
 * do, and no line can be skipped or counted up into a heading.
 */
export function reportSchema(headings, lineCount) {
  const numbers = lineNumbers(lineCount).map(String);
  return {
    type: "object",
    properties: {
      lines: {
        type: "object",
        properties: Object.fromEntries(numbers.map((n) => [n, { enum: [...headings, NO_HEADING] }])),
        required: numbers,
        additionalProperties: false,
      },
      summary: { type: "array", items: { type: "string", maxLength: SENTENCE_CHARS }, minItems: 1, maxItems: SENTENCES },
    },
    required: ["lines", "summary"],
    additionalProperties: false,
  };
}

/**
 * The output schema of an answer: its summary and the line numbers that support it; at least
 * one when retrieval found matching lines (`cite`).
 */
export function answerSchema(lineCount, cite) {
  // The lines first: the summary is written after choosing what supports it.
  return {
    type: "object",
    properties: {
      lines: { type: "array", items: { enum: lineNumbers(lineCount) }, minItems: cite ? 1 : 0,
        maxItems: QUOTES_PER_ANSWER },
      summary: { type: "string", maxLength: SUMMARY_CHARS * 2 },
    },
    required: ["lines", "summary"],
    additionalProperties: false,
  };
}

export const REPORT_SYSTEM = "你是工作录音的整理助手。用户给出一天录音的转写，每行开头是行号和时间。"
  + "你只根据这些转写回答，用简体中文，不编造；引用原话时只写行号。";
export const WEEK_SYSTEM = "你是工作录音的整理助手。用户给出一周录音的转写，每行开头是行号、星期和时间。"
  + "你只根据这些转写回答，用简体中文，不编造；引用原话时只写行号。";

/** The instructions for lines of one day or of several. */
export const systemFor = (lines) => (lines.some((line) => line.date) ? WEEK_SYSTEM : REPORT_SYSTEM);

// The shape the grammar forces, shown as it must be written; the transcript comes last, so the
// prompt never ends on words the model could carry on into a field.
function labelShape(headings, count) {
  const shown = Math.min(count, 3);
  const labels = Array.from({ length: shown }, (_, i) => `"${i + 1}": "${i === 1 ? NO_HEADING : headings[i % headings.length]}"`);
  const rest = count > shown ? `, …, "${count}": "${NO_HEADING}"` : "";
  return `{"lines": {${labels.join(", ")}${rest}}, "summary": ["……。", "……。"]}`;
}

/** The user turn of a report piece. */
export function reportPrompt(template, lines, part) {
  const headings = LAYOUTS[template].display;
  const labels = [...headings.map((h) => `- ${h}：${SECTION_HINTS[h]}`), `- ${NO_HEADING}：${NO_HEADING_HINT}`].join("\n");
  const whole = lines.some((line) => line.date) ? "全周" : "全天";
  const where = part ? `（这是${whole}转写的第 ${part.index} 段，共 ${part.count} 段）` : "";
  return `请按“${template}”整理下面的转写${where}。\n`
    + `给每一行转写选一个标签，只看这一行自己说了什么，不看它在第几行：\n${labels}\n`
    + `说了“争取、可能、看看、再说”的打算不算承诺，也不算决定；问句不算决定。\n`
    + `标完所有行以后，在 summary 里用一两句话概括最要紧的一两件事，一句一项，每句不超过 ${SENTENCE_LIMIT} 个字，`
    + `用句号结尾，不要罗列；只写转写里说到的事，不猜测。\n`
    + `回答只能是这样的 JSON，每个行号一个标签，共 ${lines.length} 行：\n${labelShape(headings, lines.length)}\n\n`
    + `转写：\n${numberedText(lines)}`;
}

/** The user turn of a question. */
export function questionPrompt(question, lines) {
  return `问题：${question}\n`
    + `从下面的转写里找出回答这个问题的原话，最多 ${QUOTES_PER_ANSWER} 行，再用一两句话回答（不超过 ${ANSWER_LIMIT} 个字）；`
    + `只写转写里说到的事，找不到就说转写里没有提到。\n`
    + `回答只能是这样的 JSON：{"lines": [行号, …], "summary": "……"}\n\n`
    + `转写：\n${numberedText(lines)}`;
}

/** Maps chosen line numbers (1-based, possibly repeated or out of range) to their lines. */
export function chosenLines(numbers, lines) {
  const picked = [];
  for (const n of numbers ?? []) {
    const line = Number.isInteger(n) ? lines[n - 1] : undefined;
    if (line && !picked.includes(line)) picked.push(line);
  }
  return picked;
}

/**
 * Where a line the model labelled goes: the classifier vetoes what it knows. Filler is never
 * quoted; a line the classifier gives a kind (a hedge, a question, a promise, a task, a
 * decision, a point) goes where the quick path puts it, labelled 无 or not, so a hedge never
 * lands in a firm section nor a promise among the hedges, and the page has every line the
 * excerpts would quote. The model places the lines judged chatter, and leaves out what it
 * labels 无.
 */
export function placeLine(template, line, heading) {
  const layout = LAYOUTS[template];
  const judged = judge(line.text);
  const { cues } = judged;
  if (cues.filler) return undefined;
  if (judged.label !== "chatter") {
    // Where two headings take the kind (a promise: who does what, or a follow-up), the model's choice stands.
    const chosen = layout.sections.find((section) => section.heading === heading);
    if (chosen?.takes(judged)) return heading;
    return layout.sections.find((section) => section.takes(judged))?.heading;
  }
  if (!layout.display.includes(heading)) return undefined;
  // A line with nothing of its kind in it: no hedge or question is what the cues know by their
  // words, no promise or arrangement names nobody, and nothing is to be done where nobody and
  // no act is named.
  if (UNSURE.has(heading)) return undefined;
  const owner = cues.selfOwner || cues.namedOwner;
  if (OWNED.has(heading) && !owner) return undefined;
  if (TO_DO.has(heading) && !(cues.action || owner)) return undefined;
  // A result told as done (收了三百多张名片) decides nothing.
  if (heading === "决定" && cues.done) return undefined;
  return heading;
}

const UNSURE = new Set(["待确认", "还没说定"]);
const TO_DO = new Set(["接下来要做", "明确的承诺", "分工与安排", "沟通与跟进"]);
// Sections that say who: a promise or an arrangement names someone.
const OWNED = new Set(["明确的承诺", "分工与安排"]);

const SENTENCE_END = /[。！？!?]/;
/** Where the last sentence of some characters ends, or -1. */
const lastSentenceEnd = (chars) => Math.max(-1, ...chars.map((ch, i) => (SENTENCE_END.test(ch) ? i : -1)));

// Words a summary of a working day may use without a line saying them: what the talk was, not
// what was said in it.
const ABOUT_THE_DAY = /讨论了?|谈了|聊了|提到了?|说了|明确了|确定了|会议|会上|今天|大家|双方|对方|几件事|事项|相关|主要|其中|以及|并且|另外|还有|需要|需|了|的|和|与|及|并|在|是|将|会|要|对|把|被|由|等/g;
// What a claim names that must be said as such in the line that supports it: times, figures
// and Latin names (下周五 is not supported by 周五 said elsewhere, nor 周一 by 这周).
const SPECIFIC = /(上|下|这|本)?(周|星期)[一二三四五六日天末]|[0-9一二三四五六七八九十]+[号日]|[今明后昨]天|(上|下|这|本)(周|个?月)|月[底初]|年[底初]|[上下中]午|晚上|[0-9]+(\.[0-9]+)?%?|[零一二两三四五六七八九十百千万]{2,}|[一两二三四五六七八九十]+(?=[个位名家次款份张箱套台件条单页周天月年秒成倍块元折点])|[A-Za-z][A-Za-z0-9]+/g;
const NEGATION = /[不没未别无]/;
// Said as uncertain, it is not to be told as certain (我争取下周整理 is not 下周整理).
const UNCERTAIN = /争取|可能|也许|尽量|看看|估计|应该|大概|试试|不一定|不敢保证|再说|未定|待定|还没|不确定|是否|好像|记不[太大]?清/;
// A claim that something is done needs a line that says it was.
const DONE = /已经|已|完成了|做完了|办好了|弄好了|搞定了/;
const PERSON = /[小老阿][\u4e00-\u9fff]|[\u4e00-\u9fff](?:经理|总监|主任|老师|师傅)/g;
const ALTERNATIVE = /还是|或者|或是/;
// The clause of a text (between commas and stops) that holds a word; the whole text when none does.
const clauseOf = (text, word) => text.split(/[，,；;。！？!?]/).find((c) => c.includes(word)) ?? text;
// The share of a claim's character pairs its line must say: a paraphrase moves words around,
// an invented claim shares a word or two.
const COVERED = 0.7;

function pairs(text) {
  const han = text.replace(ABOUT_THE_DAY, " ").match(/[\u4e00-\u9fff]+/g) ?? [];
  return han.flatMap((run) => [...run].slice(1).map((ch, i) => run[i] + ch));
}

/**
 * Whether one line says what a clause of a summary claims: each time, figure and Latin name
 * it names, any negation, its uncertainty, and most of its wording. One line, not words
 * gathered from several: "样品下周五送达" is not said by one line on 样品 and another on 周五.
 */
export function supports(said, claim) {
  // What the speaker meant: a time or a name taken back (周二，哦不，是周三) is not said.
  const line = corrected(said);
  if ((claim.match(SPECIFIC) ?? []).some((specific) => !line.includes(specific))) return false;
  if (DONE.test(claim) && !DONE.test(line)) return false;
  // Each person named does what the line has them do, not what it has another do (小周测试，
  // 小李文档 is not 小李测试).
  const people = line.match(PERSON) ?? [];
  for (const person of claim.match(PERSON) ?? []) {
    if (!line.includes(person)) return false;
    const does = pairs(clauseOf(claim, person).replace(person, " "));
    const share = (who) => does.filter((pair) => clauseOf(line, who).includes(pair)).length;
    if (people.some((other) => other !== person && share(other) > share(person))) return false;
  }
  // Of two alternatives (周三还是周四), neither alone.
  const alternatives = ALTERNATIVE.exec(line) && (clauseOf(line, ALTERNATIVE.exec(line)[0]).match(SPECIFIC) ?? []);
  if (alternatives?.length >= 2 && !ALTERNATIVE.test(claim) && alternatives.some((a) => claim.includes(a))) return false;
  // A question says nothing is so (样机要不要提前寄？ does not say 样机需提前寄).
  if (/[?？]\s*$/.test(line) && !/是否|要不要|能不能|还没|未定|待定|不确定|[?？吗]/.test(claim)) return false;
  if (NEGATION.test(claim) && !NEGATION.test(line)) return false;
  if (UNCERTAIN.test(line) && !UNCERTAIN.test(claim)) return false;
  const own = pairs(claim);
  if (own.length === 0) return true;
  return own.filter((pair) => line.includes(pair)).length >= COVERED * own.length;
}

/**
 * A summary cut only at a sentence end, keeping the sentences and clauses that one of
 * `quoted` (the texts the page quotes) says. Empty when nothing is left.
 */
export function groundedSummary(text, quoted, room = SUMMARY_CHARS) {
  let summary = (text ?? "").replace(/\s+/g, " ").trim();
  if (!summary) return "";
  const last = lastSentenceEnd([...summary]);
  if (last >= 0) summary = [...summary].slice(0, last + 1).join("");
  // Cut short by the grammar's room, with no sentence end to cut at: nothing to keep.
  else if ([...summary].length >= room) return "";
  else summary += "。";
  // Sentence by sentence, clause by clause: what no quoted line says goes, the rest stays.
  const sentences = summary.match(/[^。！？!?]+[。！？!?]/g) ?? [];
  return sentences.map((sentence) => {
    // A sentence with template syntax in it (${用户}, }}, ) is the prompt's shape carried on.
    if (/[{}$<>\[\]"\\|_（）()]/.test(sentence)) return "";
    const end = sentence.at(-1);
    const clauses = sentence.slice(0, -1).split(/[，；,;]/).map((c) => c.trim()).filter(Boolean);
    const kept = clauses.filter((clause) => quoted.some((line) => supports(line, clause)));
    return kept.length ? kept.join("，") + end : "";
  }).join("");
}

/**
 * The sentences of a report piece's summary as one text: each closed by a full stop, and one
 * that filled its room without a sentence end left out (it was cut mid-sentence).
 */
export function sentencesOfSummary(summary) {
  if (!Array.isArray(summary)) return summary ?? "";
  return summary.map((item) => {
    const sentence = item.replace(/\s+/g, " ").trim();
    if (!sentence || SENTENCE_END.test(sentence.at(-1))) return sentence;
    const chars = [...sentence];
    return chars.length < SENTENCE_CHARS ? `${sentence}。` : chars.slice(0, lastSentenceEnd(chars) + 1).join("");
  }).join("");
}

/**
 * Merges the labelled lines of the pieces of a day into report groups: each line once, under
 * the section its label names after the cues' veto (a line labelled twice keeps the section
 * the quick path's precedence puts first), sections in display order, quotes in time order;
 * a section labelled on many lines keeps its strongest ones. The summaries are checked
 * against the lines quoted.
 */
export function mergeReport(template, answers) {
  const layout = LAYOUTS[template];
  const precedence = layout.sections.map((section) => section.heading);
  const placed = new Map();
  const replaced = replacedDecisions(answers.flatMap((a) => a.lines), judge);
  for (const { value, lines } of answers) {
    for (const [number, label] of Object.entries(value.lines ?? {})) {
      const line = lines[Number(number) - 1];
      const heading = line && placeLine(template, line, label);
      if (!heading || (heading === "决定" && replaced.has(line))) continue;
      const before = placed.get(line);
      if (!before || precedence.indexOf(heading) < precedence.indexOf(before.heading))
        placed.set(line, { heading, rank: Number(number) });
    }
  }
  const groups = [];
  for (const heading of layout.display) {
    let own = [...placed.entries()].filter(([, p]) => p.heading === heading).map(([line, p]) => ({ line, rank: p.rank }));
    // Over the limit, the strongest lines stay (as in the excerpts); among equals, each piece's first lines
    // before anyone's later ones, so the whole day stays in view.
    if (own.length > SECTION_LIMIT)
      own = own.map((entry) => ({ ...entry, strength: strengthOf(entry.line) }))
        .sort((a, b) => b.strength - a.strength || a.rank - b.rank || a.line.at - b.line.at)
        .slice(0, SECTION_LIMIT);
    if (own.length) groups.push({ heading, items: inTimeOrder(own.map((e) => e.line)).map(quoteOf) });
  }
  const quoted = groups.flatMap((g) => g.items.map((q) => q.text));
  const summaries = answers.map(({ value }) => groundedSummary(sentencesOfSummary(value.summary), quoted, Infinity))
    .filter(Boolean);
  return { summary: [...new Set(summaries)].join("\n"), groups };
}

/** The sub-questions of a question that asks several things at once, or [question]. */
export function subQuestions(question) {
  const parts = question.split(/(?<=[？?])\s*|[；;\n]+\s*/u)
    .map((p) => p.trim().replace(/^(还有|另外|以及|并且|那)[，,]?/u, "").trim())
    .filter((p) => p.replace(/[\s？?。，,]/gu, "").length >= 2);
  return parts.length >= 2 ? parts : [question];
}

/** The answer to one (sub-)question from the model's output about `lines`. */
export function answerOf(value, lines) {
  const items = inTimeOrder(chosenLines(value.lines, lines)).map(quoteOf);
  const own = items.length ? groundedSummary(value.summary, items.map((q) => q.text), SUMMARY_CHARS * 2) : "";
  const summary = own || (items.length ? `找到 ${items.length} 句相关的原话。` : "转写里没有提到这件事。");
  return { summary, items };
}
