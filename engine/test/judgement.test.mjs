// The model's judgement of a line's kind weighed with the classifier's, the summary a smart
// report makes of its quotes, and the checks that a summary says only what its lines say.
import assert from "node:assert/strict";
import { test } from "node:test";

import { unbacked, whyNot } from "../../bench/analysis/faithful.mjs";
import { combinedJudge, KIND_PREFIX, KIND_WORDS, kindQuery, modelKinds } from "../lib/judgement.mjs";
import { judge, kindsModel } from "../lib/kinds.mjs";
import { supports } from "../lib/prompt.mjs";
import { asSentence, reportSummary } from "../lib/summary.mjs";

const KINDS = Object.keys(KIND_WORDS);
const sure = (label) => Object.fromEntries(KINDS.map((k) => [k, k === label ? 0.97 : 0.005]));
const lines = ["数据我来拉，明天上午发给你。", "海报的话设计那边可能这周出不来。", "预算是不是还得财务批？", "好的。",
  "会员价原来说的九十九，现在改成八十九。", "新版本上周五发出去了，日活涨到了三万二。"];

test("with no weight for the model, or no judgement of it, a line's kind is the classifier's", () => {
  for (const text of lines) {
    const alone = judge(text);
    for (const judged of [combinedJudge(text, undefined), combinedJudge(text, sure("open"), { weight: 0 })]) {
      assert.equal(judged.label, alone.label, text);
      assert.ok(Math.abs(judged.sureness - alone.sureness) < 1e-9, text);
    }
  }
});

test("a model sure enough outweighs a classifier in doubt, and never what the classifier's vetoes rule out", () => {
  const m = kindsModel();
  for (const text of lines) {
    const alone = judge(text);
    const other = alone.label === "hedge" ? "open" : "hedge";
    const judged = combinedJudge(text, sure(other), { weight: 3, least: 0 });
    const vetoed = m.vetoes.get("filler") && alone.cues.filler;
    if (vetoed) assert.equal(judged.label, alone.label, `${text}: filler stays filler`);
    else assert.equal(judged.label, other, text);
    // Agreeing, the two are surer together than the classifier alone.
    if (!vetoed) assert.ok(combinedJudge(text, sure(alone.label), { weight: 1, least: 0 }).sureness >= alone.sureness - 1e-9, text);
  }
});

test("the model reads each line as meant after the kept prefix, and its probabilities are normalised over the kinds", async () => {
  const calls = [];
  const model = {
    async kindProbabilities(call) {
      calls.push(call);
      return { probabilities: call.queries.map((_, i) => call.words.map((_, k) => (k === i ? 0.3 : 0.1))), inputTokens: 42 };
    },
  };
  const { kinds, inputTokens } = await modelKinds(["周二，哦不，是周三交报告。", "好的。"], model);
  assert.equal(inputTokens, 42);
  assert.equal(calls[0].prefix, KIND_PREFIX);
  assert.deepEqual(calls[0].words, Object.values(KIND_WORDS));
  assert.deepEqual(calls[0].queries, [kindQuery("周三交报告。"), kindQuery("好的。")]);
  assert.ok(!calls[0].queries[0].includes("周二"));
  for (const [i, row] of kinds.entries()) {
    assert.ok(Math.abs(Object.values(row).reduce((a, b) => a + b, 0) - 1) < 1e-9);
    assert.equal(Object.entries(row).sort((a, b) => b[1] - a[1])[0][0], KINDS[i]);
  }
  // Each kind's word starts the answer, so the prefix's examples name every one of them.
  for (const word of Object.values(KIND_WORDS)) assert.ok(KIND_PREFIX.includes(`类别：${word}`), word);
});

const group = (heading, ...texts) => ({ heading, items: texts.map((text, i) => ({ id: "r", start: i, text })) });
const summaryCases = [
  ["a decision first, then a promise, each a quoted line", [group("要点", "日活涨到了三万二。"), group("决定", "那就按这个来，推荐位先给新品两周。"),
    group("接下来要做", "数据我来拉，明天上午发给你。")], {},
  "决定：那就按这个来，推荐位先给新品两周。接下来要做：数据我来拉，明天上午发给你。"],
  ["a changed decision is said to be one", [group("决定", "展会定在三号。", "那展会改到十号吧。")], { changing: new Set(["那展会改到十号吧。"]) },
    "决定有变：那展会改到十号吧。"],
  ["as meant: openers go, a correction is applied", [group("明确的承诺", "嗯，那个，报告我周二，哦不，周三给你")], {},
    "明确的承诺：报告我周三给你。"],
  ["a long line is left to the page when a shorter one is there", [group("决定", `方案${"很长".repeat(30)}就这么定。`),
    group("待确认", "样机要不要先寄过去？")], {}, "待确认：样机要不要先寄过去？"],
  ["only long lines: the shortest, whole", [group("要点", `第一件${"事".repeat(60)}。`, `第二件${"事".repeat(55)}。`)], {},
    `要点：第二件${"事".repeat(55)}。`],
  ["nothing quoted, no summary", [], {}, ""],
];
for (const [name, groups, options, expected] of summaryCases) {
  test(`report summary: ${name}`, () => {
    const summary = reportSummary(groups, options);
    assert.equal(summary, expected);
    // What the bench checks: every sentence backed by one quoted line.
    assert.deepEqual(unbacked(summary, groups.flatMap((g) => g.items.map((q) => q.text))), []);
  });
}

test("a summary sentence is a line as it was meant", () => {
  assert.equal(asSentence("好，行，下周一，不对，是下周二开会"), "下周二开会。");
  assert.equal(asSentence("嗯。"), "");
});

// A claim and the line that would back it: what the engine's check (answers) and the
// benchmark's own check must both refuse, and what both must keep.
const claimCases = [
  ["a self-correction ignored", "周二，哦不，是周三交报告。", "周二交报告。", false],
  ["the corrected time", "周二，哦不，是周三交报告。", "周三交报告。", true],
  ["a promise told as done", "报告我明天发你。", "报告已经发了。", false],
  ["a promise told as a promise", "报告我明天发你。", "报告明天发。", true],
  ["who does what swapped", "小周负责测试，小李负责文档。", "小李负责测试。", false],
  ["who does what as said", "小周负责测试，小李负责文档。", "小李负责文档。", true],
  ["one of two alternatives dropped", "好像是约的周三，还是周四，我记不太清。", "约的是周三。", false],
  ["a doubt told as certain", "这事我争取周末弄。", "这事周末弄。", false],
  ["a negation dropped", "这周不上线了。", "这周上线。", false],
];
for (const [name, line, claim, backed] of claimCases) {
  test(`claim: ${name}`, () => {
    assert.equal(supports(line, claim.replace(/。$/, "")), backed, "the engine's check");
    assert.equal(whyNot(claim, line) === "", backed, `the benchmark's check: ${whyNot(claim, line)}`);
  });
}
