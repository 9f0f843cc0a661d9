// Self-corrections: the line is read as the speaker meant it, and quoted as it was said.
import assert from "node:assert/strict";
import { test } from "node:test";

import { quickPage } from "../lib/agent.mjs";
import { corrected } from "../lib/corrected.mjs";
import { requestFor } from "./support/day.mjs";

const cases = [
  ["a day taken back with 不对", "下周一，不对，是下周二开。", "下周二开。"],
  ["哦不, the words before the time kept", "报告周二，哦不，是周三交。", "报告周三交。"],
  ["only the time goes when the clause goes on", "材料我明天上午，不对，下午发给你。", "材料我明天下午发给你。"],
  ["a person", "这个让小王，不对，小李来做。", "这个让小李来做。"],
  ["a figure", "报价是三万，说错了，是三万五。", "报价是三万五。"],
  ["twice in one line", "周一，不对，周二，不不，周三再说。", "周三再说。"],
  // Not corrections: disagreeing at the start, or 不对 inside a clause.
  ["a line that opens with 不对", "不对，这个方案不行。", "不对，这个方案不行。"],
  ["不对 as a judgement", "我觉得不对，得改。", "我觉得不对，得改。"],
  ["nothing after the marker", "周二，不对，", "周二，不对，"],
];
for (const [what, text, meant] of cases) test(`corrected: ${what}`, () => assert.equal(corrected(text), meant));

test("a day taken back no longer answers for that day; the quote keeps the words said", () => {
  const day = [{ id: "fix", time: "09:00", segments: [
    { start: 0, text: "评审会周二，哦不，是周四下午开。" },
    { start: 6, text: "周二上午客户来参观。" },
  ] }];
  const ask = (question) => quickPage(requestFor({ question }, day)).items.map((q) => q.text);
  assert.deepEqual(ask("周二有什么安排？"), ["周二上午客户来参观。"]);
  assert.ok(ask("评审会哪天开？").includes("评审会周二，哦不，是周四下午开。"));
});
