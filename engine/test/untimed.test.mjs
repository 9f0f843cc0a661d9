// A transcript imported without times is one segment of many lines: each line and each of its
// sentences is read on its own, and quoted with the segment's start.
import assert from "node:assert/strict";
import { test } from "node:test";

import { quickPage } from "../lib/agent.mjs";
import { collectLines } from "../lib/lines.mjs";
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

test("a line broken without a sentence end stays one line", () => {
  const lines = collectLines([{ id: "a", time: "09:00", segments: [{ start: 0, text: "周五 之前\n发报价。" }] }]);
  assert.deepEqual(lines.map((l) => l.text), ["周五 之前\n发报价。"]);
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
