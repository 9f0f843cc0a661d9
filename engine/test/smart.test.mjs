// The smart path without a model: prompts, schemas, candidate lines, pieces, merging and
// the fallbacks, with a model object that answers from the prompt it is given.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { handle, MODEL_FILE, quickPage } from "../lib/agent.mjs";
import { combinedJudge, judgementRule, KIND_PREFIX, KIND_WORDS, kindQuery } from "../lib/judgement.mjs";
import { judge, kindsModel, probabilities } from "../lib/kinds.mjs";
import { collectLines } from "../lib/lines.mjs";
import { answerSchema, groundedSummary, intoPieces, LINE_OVERHEAD, mergeReport, numberedText, pickWithin, placeLine,
  questionCandidates, questionPrompt, reportPrompt, reportSchema, reportScores, sentencesOfSummary, subQuestions } from "../lib/prompt.mjs";
import { buildReport, LAYOUTS } from "../lib/report.mjs";
import { TEMPLATES } from "../lib/request.mjs";
import { CREDIT, smartPage } from "../lib/smart.mjs";
import { citesSentence, meetingDay, requestFor } from "./support/day.mjs";

const day = meetingDay();
const lines = collectLines(day);
const chars = (text) => text.length;

// Root folders with and without a (dummy) model file; the fake `open` never reads it.
const withModel = mkdtempSync(join(tmpdir(), "norva-smart-"));
mkdirSync(join(withModel, "models"));
writeFileSync(join(withModel, MODEL_FILE), "not a real model");
const withoutModel = mkdtempSync(join(tmpdir(), "norva-smart-"));
after(() => {
  rmSync(withModel, { recursive: true, force: true });
  rmSync(withoutModel, { recursive: true, force: true });
});

/** The numbered lines of a prompt, as { number, text }. */
function promptLines(prompt) {
  return [...prompt.matchAll(/^(\d+) \[\d\d:\d\d\] (.*)$/gm)].map((m) => ({ number: Number(m[1]), text: m[2] }));
}

/**
 * A model that counts a token per character and answers by the rules given: `pick(text)`
 * names the heading a line belongs to (reports) or whether it answers (questions).
 */
function fakeModel({ contextTokens = 4096, pick = () => undefined, kind = () => undefined, fail } = {}) {
  const calls = [];
  return {
    calls,
    kinds: [],
    closed: 0,
    contextTokens,
    count: chars,
    // The kind `kind` names for a line's text, nearly sure; no opinion (all alike) otherwise.
    async kindProbabilities(call) {
      this.kinds.push(call);
      if (fail && fail(this.kinds.length)) throw new Error("out of memory");
      const probabilities = call.queries.map((query) => {
        const said = KIND_WORDS[kind(query.replace(/^句子：|\n类别：$/g, ""))];
        return call.words.map((word) => (said === undefined ? 1 : word === said ? 0.97 : 0.005));
      });
      return { probabilities, inputTokens: call.prefix.length + call.queries.join("").length };
    },
    async answer(call) {
      calls.push(call);
      if (fail && fail(calls.length)) throw new Error("out of memory");
      const numbered = promptLines(call.prompt);
      const labels = call.schema.properties.lines.properties;
      const enumOf = labels ? Object.keys(labels).map(Number) : call.schema.properties.lines.items.enum;
      assert.deepEqual(enumOf, numbered.map((l) => l.number), "schema enum = numbered lines");
      let value;
      if (labels) {
        // One label per line; the summary repeats the first line it labels, so it names only what is quoted.
        const headings = labels["1"].enum;
        const label = (l) => (headings.includes(pick(l.text)) ? pick(l.text) : "无");
        value = { lines: Object.fromEntries(numbered.map((l) => [String(l.number), label(l)])),
          summary: `这一段有 ${numbered.length} 行。${numbered.find((l) => label(l) !== "无")?.text ?? ""}` };
      } else {
        value = { summary: "小张负责对账脚本。", lines: numbered.filter((l) => pick(l.text)).map((l) => l.number) };
      }
      return { value, inputTokens: call.prompt.length + call.system.length, outputTokens: 17 };
    },
    async close() {
      this.closed++;
    },
  };
}

const smartRequest = (fields, records = day) => ({ ...requestFor(fields, records), action: "smart" });
const realLine = (quote) => citesSentence(day, quote);

test("numbered lines carry the time of day of each line and nothing but its text", () => {
  const some = collectLines([{ id: "a", time: "09:30", segments: [{ start: 0, text: "早上好。" }, { start: 95.5, text: " 周五 之前\n发报价。" }] }]);
  assert.equal(numberedText(some), "1 [09:30] 早上好。\n2 [09:31] 周五 之前发报价。");
});

for (const template of TEMPLATES) {
  test(`${template}: the prompt lists its headings and the schema allows only them and the shown lines`, () => {
    const piece = lines.slice(0, 7);
    const prompt = reportPrompt(template, piece);
    for (const heading of LAYOUTS[template].display) assert.ok(prompt.includes(`- ${heading}：`), heading);
    assert.deepEqual(promptLines(prompt).map((l) => l.text), piece.map((l) => l.text));
    const schema = reportSchema(LAYOUTS[template].display, piece.length);
    // One label per shown line, in order: a heading of the template or none.
    const labels = schema.properties.lines;
    assert.deepEqual(Object.keys(labels.properties), ["1", "2", "3", "4", "5", "6", "7"]);
    assert.deepEqual(labels.required, Object.keys(labels.properties));
    for (const label of Object.values(labels.properties)) assert.deepEqual(label.enum, [...LAYOUTS[template].display, "无"]);
    assert.deepEqual(Object.keys(schema.properties), ["lines", "summary"]);
    assert.ok(schema.properties.summary.items.maxLength <= 60 && schema.properties.summary.maxItems <= 2);
    // The exact shape is shown, the summary's limit said, and the prompt ends on the transcript.
    assert.ok(prompt.includes(`{"lines": {"1": "${LAYOUTS[template].display[0]}", "2": "无", "3": "${LAYOUTS[template].display[2]}", …, "7": "无"}, "summary": ["……。", "……。"]}`));
    assert.match(prompt, /不超过 \d+ 个字/);
    assert.ok(prompt.endsWith(piece.at(-1).text));
  });
}

test("a question's schema asks for a citation only when retrieval found matching lines", () => {
  assert.equal(answerSchema(3, true).properties.lines.minItems, 1);
  assert.equal(answerSchema(3, false).properties.lines.minItems, 0);
  assert.deepEqual(answerSchema(3, true).properties.lines.items.enum, [1, 2, 3]);
  const prompt = questionPrompt("谁负责对账脚本？", lines.slice(0, 2));
  assert.match(prompt, /^问题：谁负责对账脚本？/);
  assert.ok(prompt.includes(`{"lines": [行号, …], "summary": "……"}`) && prompt.endsWith(lines[1].text));
  assert.deepEqual(Object.keys(answerSchema(3, true).properties), ["lines", "summary"]);
});

test("candidate lines keep the cues, drop the filler, stay within budget and in time order", () => {
  const cost = (some) => some.reduce((n, l) => n + l.text.length + LINE_OVERHEAD, 0);
  const budget = cost(lines) * 0.3;
  const picked = pickWithin(lines, reportScores(lines, "每日回顾"), budget, chars);
  const texts = picked.map((l) => l.text);
  assert.ok(cost(picked) <= budget);
  assert.ok(picked.length < lines.length / 2);
  assert.ok(texts.includes("那就这么定了，十一月十五号的版本不带搜索重构，搜索单独排到月底。"));
  assert.ok(!texts.some((t) => /^(好的?|嗯|再见|行)[。，！]?$/.test(t)));
  assert.deepEqual(picked, [...picked].sort((a, b) => a.at - b.at));
});

test("a line too long for one prompt is never a candidate", () => {
  const some = collectLines([{ id: "a", time: "09:00", segments: [
    { start: 0, text: `那就这么定了${"采用方案乙".repeat(200)}。` },
    { start: 5, text: "那就这么定了，采用方案甲。" },
  ] }]);
  const picked = pickWithin(some, [5, 4], 10_000, chars, 500);
  assert.deepEqual(picked.map((l) => l.start), [5]);
});

test("a question asked aloud comes with the line that answers it", () => {
  const { lines: picked, matched } = questionCandidates(lines, "对账脚本谁来写", 400, chars);
  assert.equal(matched, true);
  const texts = picked.map((l) => l.text);
  assert.ok(texts.includes("对账脚本谁来写？"));
  assert.ok(texts.includes("我来写，下周五之前写完并且跑通。"));
});

test("a question no line matches still gets the day's strongest lines to read", () => {
  const { lines: picked, matched } = questionCandidates(lines, "天气预报怎么说", 400, chars);
  assert.equal(matched, false);
  assert.ok(picked.length > 0);
});

const pieceCases = [
  ["everything fits", 100_000, 1],
  ["a few pieces", 1_200, 4],
  ["one line per piece when each is over budget", 5, lines.length],
];
for (const [name, budget, least] of pieceCases) {
  test(`pieces: ${name}`, () => {
    const pieces = intoPieces(lines, budget, chars);
    assert.deepEqual(pieces.flat(), lines);
    assert.ok(pieces.length >= least);
    for (const piece of pieces)
      assert.ok(piece.length === 1 || piece.reduce((n, l) => n + l.text.length + LINE_OVERHEAD, 0) <= budget);
  });
}

test("merging labelled pieces quotes each line once, under its label after the classifier's veto, in time order", () => {
  const a = lines.slice(0, 20);
  const b = lines.slice(20, 40);
  const labels = (piece, chosen) => Object.fromEntries(piece.map((_, i) => [String(i + 1), chosen[i + 1] ?? "无"]));
  const decided = lines.findIndex((l) => /这么定了/.test(l.text));
  const hedge = lines.findIndex((l) => /争取下周三/.test(l.text));
  const firm = lines.findIndex((l) => /小林周三之前出首屏/.test(l.text));
  const filler = lines.findIndex((l) => /^好的?。?$/.test(l.text.trim()));
  assert.ok([decided, hedge, firm, filler].every((i) => i >= 0 && i < 40), "fixture lines in the first two pieces");
  const inPiece = (i) => (i < 20 ? [0, i + 1] : [1, i - 19]);
  const chosen = [{}, {}];
  const label = (i, heading) => { const [p, n] = inPiece(i); chosen[p][n] = heading; };
  label(decided, "决定");
  label(hedge, "接下来要做"); // a hedge labelled as a task: the classifier sends it to 待确认
  label(firm, "待确认"); // a firm promise labelled as open: the classifier sends it where the quick path does
  label(filler, "要点"); // filler is never quoted
  const answers = [
    { value: { lines: labels(a, chosen[0]), summary: "上午过了进度。" }, lines: a },
    { value: { lines: { ...labels(b, chosen[1]), 99: "决定" }, summary: "排期定了，还有一项由小王负责。" }, lines: b },
  ];
  const merged = mergeReport("每日回顾", answers);
  const under = (heading) => merged.groups.find((g) => g.heading === heading)?.items.map((q) => q.text) ?? [];
  assert.ok(under("决定").includes(lines[decided].text));
  assert.ok(under("待确认").includes(lines[hedge].text));
  // The lines the classifier gives a kind and the model left as 无 are kept where the excerpts put them.
  const promised = lines.slice(0, 40).filter((l) => ["promise", "task"].includes(judge(l.text).label)).map((l) => l.text);
  assert.ok(promised.some((text) => text !== lines[firm].text), "a firm promise the model left as 无");
  for (const text of [lines[firm].text, ...promised]) assert.ok(under("接下来要做").includes(text), text);
  const excerpt = buildReport(lines.slice(0, 40), "每日回顾");
  for (const heading of ["决定", "待确认"])
    assert.deepEqual(under(heading), excerpt.groups.find((g) => g.heading === heading).items.map((q) => q.text), heading);
  // The excerpts keep eight points, the model's page twelve: the eight are among them.
  const points = excerpt.groups.find((g) => g.heading === "要点").items.map((q) => q.text);
  assert.deepEqual(points.filter((text) => !under("要点").includes(text)), []);
  assert.ok(!merged.groups.some((g) => g.items.some((q) => q.text === lines[filler].text)));
  assert.deepEqual(merged.groups.map((g) => g.heading), ["要点", "决定", "接下来要做", "待确认"]);
  // Neither summary names only what the quoted lines say (进度, 小王): both are dropped.
  assert.equal(merged.summary, "");
  for (const group of merged.groups) for (const quote of group.items) assert.ok(realLine(quote));
});

test("a section labelled on many pieces keeps twelve lines", () => {
  const answers = intoPieces(lines, 300, chars).map((piece) => ({
    value: { lines: Object.fromEntries(piece.map((_, i) => [String(i + 1), "要点"])), summary: "" }, lines: piece,
  }));
  const merged = mergeReport("每日回顾", answers);
  assert.equal(merged.groups[0].items.length, 12);
  assert.equal(merged.summary, "");
});

// Lines no cue places go where the model says, unless nothing of that kind is in them.
const modelPlaced = [
  ["承诺与待办", "今年一共用了三百个账号，比去年多了五十个。", "明确的承诺", undefined],
  ["每日回顾", "今年一共用了三百个账号，比去年多了五十个。", "要点", "要点"],
  ["承诺与待办", "客户那边的投诉少了不少。", "还没说定", undefined],
  ["每日回顾", "这个方案客户那边反响很好。", "待确认", undefined],
  ["沟通复盘", "回头我跟客户那边说一声。", "沟通与跟进", "沟通与跟进"],
  ["承诺与待办", "这批一共要两千台，分两批交货。", "明确的承诺", undefined],
  ["沟通复盘", "去年一共收了两百多张名片，转化了十几个客户。", "决定", undefined],
  // Small talk is never quoted, whatever the model calls it.
  ["每日回顾", "好，从小周开始，一个个来。", "要点", undefined],
  ["每日回顾", "好，今天的事情记一下。", "要点", undefined],
  ["每日回顾", "嗯，那个，咱们先对一下这周的进度。", "要点", undefined],
];
for (const [template, text, label, heading] of modelPlaced) {
  test(`${template}: “${text}” labelled ${label} goes under ${heading ?? "no heading"}`, () => {
    assert.equal(placeLine(template, { text }, label), heading);
  });
}

const quotedLines = ["系统升级推迟到下个月，这周先把报表做完。", "对账脚本小张负责，下周五之前。", "样品下周一送到仓库。",
  "周五下午开评审会。", "样机要不要提前寄过去？", "年度报告我争取下周整理出来。"];
const summaryCases = [
  ["kept whole when it names what the lines say", "系统升级推迟到下个月。小张下周五之前交对账脚本。", 100,
    "系统升级推迟到下个月。小张下周五之前交对账脚本。"],
  ["cut at its last sentence end, never mid-word", "系统升级推迟到下个月。对账脚本由小张负责；定", 24, "系统升级推迟到下个月。"],
  ["dropped when the grammar cut it with no sentence end", "系统升级推迟到下个月，对账脚本由小张负责，报表这", 24, ""],
  ["closed when it simply stopped", "系统升级推迟到下个月", 100, "系统升级推迟到下个月。"],
  ["an invented fact goes, the rest stays", "仓库负责盘点。系统升级推迟到下个月。", 100, "系统升级推迟到下个月。"],
  ["a wrong time goes", "报表不保证周一完成。", 100, ""],
  ["an invented clause goes, the sentence's other clauses stay", "系统升级推迟到下个月，仓库负责盘点。", 100, "系统升级推迟到下个月。"],
  ["template junk goes", "${用户} 讨论了升级。}}, 结果：系统升级推迟到下个月。", 100, ""],
  // One line must say the claim: words gathered from several lines do not.
  ["a time said of something else goes", "样品下周五送达。", 100, ""],
  ["a negation no line says goes", "系统升级不推迟。", 100, ""],
  ["what a question asks is not said to be so", "样机需提前寄。", 100, ""],
  ["an intention is not told as certain", "年度报告下周整理。", 100, ""],
  ["a paraphrase of one line stays", "小张负责对账脚本，下周五之前交。", 100, "小张负责对账脚本，下周五之前交。"],
  ["instructions echoed as an answer go", "直接回答问题（找不到就说没有提到），lines 列出支持回答的原话行号，最多 6 行。", 100, ""],
];
// A report's summary comes as sentences, each in its own room.
const sentenceCases = [
  [["系统升级推迟到下个月。", "报表这周做完"], "系统升级推迟到下个月。报表这周做完。"],
  [["系统升级推迟到下个月，这周先把报表做完，对账脚本小张负责。下周五之前还要把对账脚本的测试和文档都"], "系统升级推迟到下个月，这周先把报表做完，对账脚本小张负责。"],
  [["系统升级推迟到下个月，这周先把报表做完，对账脚本小张负责，下周五之前还要把对账脚本的测试和文档都"], ""],
  [[], ""],
];
for (const [sentences, expected] of sentenceCases) {
  test(`summary sentences ${JSON.stringify(sentences)}`, () => assert.equal(sentencesOfSummary(sentences), expected));
}

for (const [name, summary, room, expected] of summaryCases) {
  test(`summary: ${name}`, () => assert.equal(groundedSummary(summary, quotedLines, room), expected));
}

const splitCases = [
  ["谁负责对账脚本？", ["谁负责对账脚本？"]],
  ["谁负责对账脚本？什么时候上线？", ["谁负责对账脚本？", "什么时候上线？"]],
  ["报价是多少；实施周期多长", ["报价是多少", "实施周期多长"]],
  ["上线时间定了吗？另外，预算呢？", ["上线时间定了吗？", "预算呢？"]],
  ["好吗？嗯？", ["好吗？嗯？"]],
];
for (const [question, parts] of splitCases) {
  test(`sub-questions of “${question}”`, () => assert.deepEqual(subQuestions(question), parts));
}

test("a smart report follows the model where it is surer than the classifier, and counts what it read", async () => {
  // One recording of the day.
  const short = [day[1]];
  const some = collectLines(short);
  const m = kindsModel();
  // The classifier's second choice, which the model is sure of.
  const runnerUp = (text) => probabilities(text, m).map((p, k) => [p * (m.scale?.[k] ?? 1), m.labels[k]])
    .sort((x, y) => y[0] - x[0])[1][1];
  const heading = (judged) => LAYOUTS["每日回顾"].sections.find((sec) => sec.takes(judged))?.heading;
  const doubted = some.filter((l) => judge(l.text).label !== "chatter" && judge(l.text).sureness < 0.9
    && heading({ ...judge(l.text), label: runnerUp(l.text) }) !== heading(judge(l.text))).slice(0, 3);
  assert.ok(doubted.length > 0, "the fixture has lines the classifier doubts between two headings");
  const bare = (query) => query.replace(/^句子：|\n类别：$/g, "");
  const wanted = new Map(doubted.map((l) => [bare(kindQuery(l.text)), runnerUp(l.text)]));
  const model = fakeModel({ kind: (said) => wanted.get(said) });
  const page = await handle(smartRequest({ template: "每日回顾" }, short), withModel, { open: async () => model });
  assert.equal(model.calls.length, 0, "a report asks the model for no text");
  assert.equal(model.kinds.length, 1);
  const [call] = model.kinds;
  assert.equal(call.prefix, KIND_PREFIX);
  assert.deepEqual(call.words, Object.values(KIND_WORDS));
  assert.deepEqual(page.credit, CREDIT);
  assert.equal(page.fallback, false);
  assert.equal(page.inputTokens, KIND_PREFIX.length + call.queries.join("").length);
  assert.equal(page.outputTokens, 0);
  const under = (p, text) => p.groups.find((g) => g.items.some((q) => q.text === text))?.heading;
  const quick = quickPage(requestFor({ template: "每日回顾" }, short));
  assert.ok(judgementRule().weight > 0, "the fitted rule gives the model a say");
  let moved = 0;
  for (const line of some) {
    const modelled = wanted.has(bare(kindQuery(line.text)))
      ? { ...Object.fromEntries(Object.keys(KIND_WORDS).map((k) => [k, 0.005])), [runnerUp(line.text)]: 0.97 } : undefined;
    // Lines the model has no opinion of (all kinds alike) are judged as the classifier judges them.
    const judged = combinedJudge(line.text, modelled ?? Object.fromEntries(Object.keys(KIND_WORDS).map((k) => [k, 1 / 7])));
    assert.ok(call.queries.includes(kindQuery(line.text)) || !modelled, `the model read “${line.text}”`);
    // Each line is where the weighed judgement puts it (a full section keeps its twelve strongest).
    const expected = judged.label === "chatter" ? undefined : heading(judged);
    const full = page.groups.find((g) => g.heading === expected)?.items.length >= 12;
    if (!(full && under(page, line.text) === undefined)) assert.equal(under(page, line.text), expected, line.text);
    if (expected !== under(quick, line.text)) moved++;
  }
  assert.ok(moved > 0, "the model changed the page");
  for (const group of page.groups) for (const quote of group.items) {
    assert.deepEqual(Object.keys(quote), ["id", "start", "text"]);
    assert.ok(realLine(quote), quote.text);
  }
  assert.ok(page.summary.length > 0);
  assert.equal(model.closed, 1);
});

test("an 8-hour day: the model reads the report's share of it, one line at a time after the kept prefix", async () => {
  const long = Array.from({ length: 8 }, (_, h) => ({
    id: `r${h}`,
    time: `${String(9 + h).padStart(2, "0")}:00`,
    segments: Array.from({ length: 300 }, (_, j) => ({
      start: j * 12,
      text: j % 3 ? `第${h}场第${j}句，我们讨论了订单服务的进度。` : `那就这么定了，第${h}场第${j}项采用方案乙。`,
    })),
  }));
  const model = fakeModel({ contextTokens: 2048 });
  const page = await smartPage(smartRequest({ template: "每日回顾" }, long), model);
  const queries = model.kinds.flatMap((call) => call.queries);
  const all = collectLines(long);
  const share = 0.3 * all.reduce((n, l) => n + l.text.length + LINE_OVERHEAD, 0);
  assert.ok(queries.length > 100, `${queries.length} lines read`);
  assert.ok(queries.reduce((n, q) => n + q.length, 0) <= share, "within the report's share");
  for (const query of queries) assert.ok(KIND_PREFIX.length + query.length < model.contextTokens);
  const decided = page.groups.find((g) => g.heading === "决定").items;
  // A full section keeps twelve, as the excerpts do, in time order.
  assert.equal(decided.length, 12);
  const times = decided.map((q) => Number(q.id.slice(1)) * 100_000 + q.start);
  assert.deepEqual(times, [...times].sort((a, b) => a - b));
});

test("a smart question answers with the model's summary and the chosen real lines", async () => {
  const model = fakeModel({ pick: (text) => /对账脚本/.test(text) });
  const page = await handle(smartRequest({ question: "谁负责对账脚本？" }), withModel, { open: async () => model });
  assert.equal(page.summary, "小张负责对账脚本。");
  assert.ok(page.items.length > 0);
  for (const quote of page.items) assert.ok(realLine(quote) && /对账脚本/.test(quote.text));
  assert.deepEqual(page.credit, CREDIT);
  assert.equal(page.parts, undefined);
});

test("a question of several questions answers each as a part", async () => {
  const model = fakeModel({ pick: (text) => /对账脚本|报价/.test(text) });
  const page = await handle(smartRequest({ question: "谁负责对账脚本？报价什么时候答复？" }), withModel,
    { open: async () => model });
  assert.equal(model.calls.length, 2);
  assert.deepEqual(page.parts.map((p) => p.question), ["谁负责对账脚本？", "报价什么时候答复？"]);
  for (const part of page.parts) {
    assert.equal(typeof part.summary, "string");
    for (const quote of part.items) assert.ok(realLine(quote));
  }
  assert.equal(page.outputTokens, 34);
  assert.equal(page.summary, undefined);
});

const fallbackCases = [
  ["no model file", withoutModel, async () => assert.fail("must not load"), /还没有安装本机分析模型/, 0],
  ["the model does not load", withModel, async () => { throw new Error("bad magic"); }, /本机模型暂时不能使用/, 0],
  ["the model fails midway", withModel, async () => fakeModel({ fail: () => true }), /本机模型暂时不能使用/, 1],
];
for (const [name, root, open, notice, closed] of fallbackCases) {
  for (const fields of [{ template: "承诺与待办" }, { question: "谁负责对账脚本？" }]) {
    test(`${name}: the ${fields.template ? "report" : "question"} falls back to the excerpt page`, async () => {
      let model;
      const page = await handle(smartRequest(fields), root, { open: async (file) => (model = await open(file)) });
      const quick = quickPage(requestFor(fields));
      assert.equal(page.fallback, true);
      assert.equal(page.credit, undefined);
      assert.match(page.notice, notice);
      assert.deepEqual(page.groups, quick.groups);
      assert.deepEqual(page.items, quick.items);
      assert.equal(model?.closed ?? 0, closed);
    });
  }
}

test("a smart request for a day without transcript needs no model", async () => {
  const page = await handle(smartRequest({ template: "每日回顾" }, [{ id: "x", time: "10:00", segments: [] }]), withModel,
    { open: async () => assert.fail("must not load") });
  assert.equal(page.fallback, true);
  assert.deepEqual(page.groups, []);
  assert.match(page.notice, /还没有转写文字/);
});

test("when the excerpts fail as well, the page is an error", async () => {
  const page = await handle({ ...smartRequest({ template: "每日回顾" }), template: "没有这个模板" }, withModel,
    { open: async () => fakeModel() });
  assert.deepEqual(Object.keys(page), ["error"]);
  assert.match(page.error, /\p{Script=Han}/u);
});

test("the model's page lists a changed decision as it stands, not as it was", () => {
  const piece = collectLines([{ id: "m", time: "10:00", segments: [
    "年会定在十二月二十号。", "场地那边还没回话。", "那年会改到十二月二十七号，场地已经订了。",
  ].map((text, i) => ({ start: i * 6, text })) }]);
  const merged = mergeReport("每日回顾", [{ value: { lines: { 1: "决定", 3: "决定" }, summary: "" }, lines: piece }]);
  const decided = merged.groups.find((g) => g.heading === "决定")?.items.map((q) => q.text);
  assert.deepEqual(decided, ["那年会改到十二月二十七号，场地已经订了。"]);
});
