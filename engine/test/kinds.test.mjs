// The line classifier: its weights are of the features the engine computes, and the kinds of
// line the hand-written rules got wrong land where a colleague would file them.
import assert from "node:assert/strict";
import { test } from "node:test";

import { quickPage } from "../lib/agent.mjs";
import { featuresOf, judge, kindsModel, normalised, probabilities, readKinds, rowOf } from "../lib/kinds.mjs";
import { requestFor } from "./support/day.mjs";

test("every weight is of a feature group the engine computes, and the day's lines find their n-grams", () => {
  const m = kindsModel();
  const file = readKinds();
  assert.ok(file.groups.length > 0);
  for (const group of file.groups) assert.ok(["g", "s", "e", "w", "c"].includes(group), group);
  assert.equal(file.weights.length, file.features.length * file.labels.length);
  for (const group of file.groups) assert.ok(file.features.some((f) => f.startsWith(`${group}:`)), group);
  // Every feature is found where the engine looks for it.
  file.features.forEach((f, i) => assert.equal(rowOf(m, f[0], f.slice(2)), i, f));
  // A change to how the engine writes a feature (its normalising, its prefix) that training did
  // not see would leave the weights unused.
  const grams = featuresOf("您放心，零件下周一之前一定寄到。", m.groups).filter((f) => /^[gse]:/.test(f));
  const known = grams.filter((f) => rowOf(m, f[0], f.slice(2)) >= 0);
  assert.ok(known.length * 2 > grams.length, `${known.length} of ${grams.length} n-grams have weights`);
  // A veto hangs on a cue the engine computes.
  const cues = new Set(featuresOf("如果没问题，我明天一定发给您，好的。", ["c"]).concat(featuresOf("嗯。", ["c"])));
  for (const veto of file.vetoes) assert.match(veto.if, /^c:[a-zA-Z]+$/);
  assert.ok(file.vetoes.every((v) => v.not.every((l) => file.labels.includes(l))));
  assert.ok(cues.has("c:filler"));
});

test("the engine's scoring is the sum of the weights of the features training was given", () => {
  const file = readKinds();
  const k = file.labels.length;
  const row = new Map(file.features.map((f, i) => [f, i]));
  for (const text of ["嗯。", "小李，周报你周四前发给我。", "要是下周不忙，我就把报销单整理一下。", "哈哈哈哈哈哈，好好好好。", "Review一下PR，周五 merge。"]) {
    const features = featuresOf(text, file.groups);
    const z = [...file.bias];
    for (const f of features) if (row.has(f)) for (let j = 0; j < k; j++) z[j] += file.weights[row.get(f) * k + j];
    for (const veto of file.vetoes) if (features.includes(veto.if)) for (const l of veto.not) z[file.labels.indexOf(l)] = -Infinity;
    const top = Math.max(...z);
    const sum = z.reduce((a, v) => a + Math.exp(v - top), 0);
    const expected = z.map((v) => Math.exp(v - top) / sum);
    const got = probabilities(text);
    for (let j = 0; j < k; j++) assert.ok(Math.abs(got[j] - expected[j]) < 1e-9, `${text}: ${file.labels[j]} ${got[j]} ≠ ${expected[j]}`);
  }
});

// Lines of the kinds the rules misread, in a day of their own: one recording, one line a segment.
const lines = {
  hedge: [
    "要是下周不忙，我就把报销单整理一下。",
    "如果客户那边同意，我们下个月就换系统。",
    "这季度的指标能不能完成，我真没把握。",
    "我记得是约的十号，也可能是十二号，记不清了。",
  ],
  acknowledgement: ["嗯嗯，我懂您的意思。", "好好好，这个我明白。"],
  promise: [
    "小李，周报你周四前发给我。",
    "会议室我已经订好了，明天下午两点。",
    "报价那块，回头我跟财务对一下。",
    "房租这周五之前要交上，别又忘了。",
    "您放心，换的零件下周一之前一定寄到。",
  ],
  decision: [
    "这个报表功能先不做了，挪到下个版本。",
    "以后五百以下的采购直接找主管批就行。",
    "年会最后定在城东那家酒店。",
  ],
};
const day = [{ id: "kinds", time: "10:00", segments: Object.values(lines).flat().map((text, i) => ({ start: i * 5, text })) }];
const headingOf = (page, text) => page.groups.find((g) => g.items.some((q) => q.text === text))?.heading ?? "";
const FIRM = {
  "每日回顾": ["决定", "接下来要做"],
  "承诺与待办": ["明确的承诺", "接下来要做"],
  "沟通复盘": ["决定", "分工与安排", "沟通与跟进"],
};

test("hedges, conditions and acknowledgements are never quoted under a firm heading", () => {
  for (const template of Object.keys(FIRM)) {
    const page = quickPage(requestFor({ template }, day));
    for (const text of [...lines.hedge, ...lines.acknowledgement])
      assert.ok(!FIRM[template].includes(headingOf(page, text)), `${template}: ${text} → ${headingOf(page, text)}`);
  }
});

test("orders, arrangements made, indirect promises, reminders and reassurances are things to do", () => {
  const review = quickPage(requestFor({ template: "每日回顾" }, day));
  const todo = quickPage(requestFor({ template: "承诺与待办" }, day));
  for (const text of lines.promise) {
    assert.equal(headingOf(review, text), "接下来要做", text);
    assert.ok(FIRM["承诺与待办"].includes(headingOf(todo, text)), `${text} → ${headingOf(todo, text)}`);
  }
});

test("a cut, a standing rule and a choice told as settled are decisions", () => {
  const page = quickPage(requestFor({ template: "沟通复盘" }, day));
  for (const text of lines.decision) assert.equal(headingOf(page, text), "决定", text);
});

test("a self-corrected line is judged as corrected", () => {
  // Taken back, the doubt is gone: what remains is the promise.
  assert.equal(judge("这周可能，不对，我周五之前一定把合同发您。").label, "promise");
  assert.equal(judge("小王，不对，小李周三之前把报表交上来。").label, judge("小李周三之前把报表交上来。").label);
});

test("a line is evened out as NFKC would, with or without full-width forms and rarer characters", () => {
  const lines = ["好的，周三上午给您！", "ＰＰＴ我今晚改好（第２版）：发你邮箱？", "“放心”，‘肯定’到。",
    "面积一百二十㎡，Ⅲ期……再说", "café 的 ﬁle 明天发", "预算 3.5 万，第 12 版"];
  for (const line of lines)
    assert.equal(normalised(line), line.normalize("NFKC").replace(/\s+/g, "").replace(/[0-9]+(\.[0-9]+)?/g, "0"), line);
});

test("a standing rule, a choice settled with 还是…吧 and a date fixed are decisions in both templates that have 决定", () => {
  // Such lines were left out or filed among the points, where the page had room for them.
  const decisions = [
    "那还是租三年吧，三年便宜。",
    "复试就放在十二号周四下午，地点在三楼。",
    "以后每次出库都要扫码登记，别光记在纸上。",
    "那就这样，周一周三我值班，周二周四小王值班。",
  ];
  const settled = [{ id: "settled", time: "15:00", segments: decisions.map((text, i) => ({ start: i * 5, text })) }];
  for (const template of ["每日回顾", "沟通复盘"]) {
    const page = quickPage(requestFor({ template }, settled));
    for (const text of decisions) assert.equal(headingOf(page, text), "决定", `${template}: ${text}`);
  }
});
