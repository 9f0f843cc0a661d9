// A transcript imported without times is one segment of many lines: each of its sentences is
// read on its own, and quoted with the segment's start.
import assert from "node:assert/strict";
import { test } from "node:test";

import { quickPage } from "../lib/agent.mjs";
import { collectLines, LONGEST, sentencesOf } from "../lib/lines.mjs";
import { numberedText } from "../lib/prompt.mjs";
import { requestFor } from "./support/day.mjs";

const memo = [{ id: "memo", time: "08:40", segments: [{ start: 12, text: [
  "记几件事。",
  "发票我明天上午寄给客户。下周三之前要交房租。",
  "会议室到底谁来订？",
  "学车的事改天再说吧。",
].join("\n") }] }];
const texts = (page, heading) => page.groups.find((g) => g.heading === heading)?.items.map((q) => q.text) ?? [];

test("each line and sentence of an untimed segment is a line of its own, at the segment's start", () => {
  const lines = collectLines(memo);
  assert.deepEqual(lines.map((l) => l.text), ["记几件事。", "发票我明天上午寄给客户。", "下周三之前要交房租。",
    "会议室到底谁来订？", "学车的事改天再说吧。"]);
  assert.ok(lines.every((l) => l.start === 12 && l.id === "memo"));
  assert.equal(numberedText(lines).split("\n").length, 5);
});

// How any text is cut: hard-wrapped lines joined, every sentence on its own, a run-on sentence
// at its clause ends, lines with no sentence end anywhere (a subtitle file's) kept as they are.
const cuts = [
  ["a line broken mid-sentence is joined", "周五 之前\n发报价。", ["周五 之前发报价。"]],
  ["Latin words keep their space across a wrap", "先跑一遍 unit\ntest 再合并。", ["先跑一遍 unit test 再合并。"]],
  ["one paragraph, several sentences, even in one timed segment", "我明天把合同发给您。您那边周五前盖章寄回！可以吗？",
    ["我明天把合同发给您。", "您那边周五前盖章寄回！", "可以吗？"]],
  ["a memo wrapped at twenty characters", "下午跟小周对了一下，测试报告他周\n三之前发给我。合同那块我回头跟法务\n碰一下。水电费月底前交掉。",
    ["下午跟小周对了一下，测试报告他周三之前发给我。", "合同那块我回头跟法务碰一下。", "水电费月底前交掉。"]],
  ["lines without any sentence end stay lines", "买菜\n交房租\n给妈妈打电话", ["买菜", "交房租", "给妈妈打电话"]],
  ["an empty line or a list item starts anew", "待办：\n1. 买菜\n2. 交房租。\n\n没写完的话", ["待办：", "1. 买菜", "2. 交房租。", "没写完的话"]],
];
for (const [what, text, sentences] of cuts)
  test(`sentences: ${what}`, () => assert.deepEqual(sentencesOf(text), sentences));

test("a run-on sentence is cut at clause ends into pieces no longer than the limit", () => {
  const clause = "这批货我们先按原来的价格走";
  const text = Array.from({ length: 8 }, (_, i) => `${clause}${i}`).join("，") + "。";
  const pieces = sentencesOf(text);
  assert.ok(pieces.length > 1);
  assert.equal(pieces.join(""), text);
  for (const piece of pieces) assert.ok([...piece].length <= LONGEST, piece);
  // One clause longer than the limit has nowhere to be cut.
  const long = `${"很长".repeat(LONGEST)}。`;
  assert.deepEqual(sentencesOf(long), [long]);
});

test("the report and the questions of an untimed transcript quote its sentences", () => {
  const report = quickPage(requestFor({ template: "承诺与待办" }, memo));
  assert.ok(texts(report, "明确的承诺").includes("发票我明天上午寄给客户。"));
  assert.ok(texts(report, "接下来要做").includes("下周三之前要交房租。"));
  assert.ok(texts(report, "还没说定").includes("学车的事改天再说吧。"));
  for (const group of report.groups) for (const quote of group.items) assert.equal(quote.start, 12);
  const answer = quickPage(requestFor({ question: "房租什么时候交？" }, memo));
  assert.deepEqual(answer.items.map((q) => q.text), ["下周三之前要交房租。"]);
});

test("a wrapped memo keeps its to-dos apart, and a question about it gets the one sentence", () => {
  const wrapped = [{ id: "note", time: "21:00", segments: [{ start: 0, text: [
    "今天事情有点多。小周，测试报告你周",
    "三前发我。合同那块，回头我跟法务碰",
    "一下。要是周末有空，我就把文档顺一",
    "遍。",
  ].join("\n") }] }];
  const report = quickPage(requestFor({ template: "承诺与待办" }, wrapped));
  const quoted = report.groups.flatMap((g) => g.items.map((q) => q.text));
  assert.ok(quoted.length >= 2, JSON.stringify(report.groups));
  for (const text of quoted) assert.ok([...text].length < 30, text);
  assert.ok(!texts(report, "明确的承诺").includes("要是周末有空，我就把文档顺一遍。"));
  const answer = quickPage(requestFor({ question: "测试报告什么时候发？" }, wrapped));
  // The line after may come too (a reply is often there); never the whole memo.
  assert.equal(answer.items[0]?.text, "小周，测试报告你周三前发我。");
  for (const quote of answer.items) assert.ok([...quote.text].length < 30, quote.text);
});
