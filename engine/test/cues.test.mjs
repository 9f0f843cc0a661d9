import assert from "node:assert/strict";
import { test } from "node:test";

import { classify, isDecision, isFirmCommitment, isHedgedIntent, isOpenQuestion, isToDo } from "../lib/cues.mjs";

const cases = [
  ["我来跟进，周三之前给一个方案。", { firm: true, hedged: false }],
  ["测试账号的事交给我，我今天下午就打电话。", { firm: true }],
  ["对账脚本小张负责，下周五之前。", { firm: true }],
  ["我争取下周三之前弄完。", { firm: false, hedged: true }],
  ["我看看吧，也许可以塞进去。", { firm: false, hedged: true }],
  ["设计那边说可能这周能出来。", { firm: false, hedged: true }],
  ["别也许了，这个必须得做。", { hedged: false }],
  ["合同模板今天下班之前一定要发。", { todo: true }],
  ["上周已经把设计稿交给开发了。", { todo: false, firm: false }],
  ["那就这么定了，搜索单独排到月底。", { decision: true }],
  ["消息队列采用火箭MQ。", { decision: true }],
  ["参观具体几点还没确定。", { decision: false, open: true }],
  ["支付服务要不要单独一个库？", { open: true }],
  ["切换时间待定。", { open: true, decision: false }],
  ["好的。", { firm: false, todo: false, open: false, decision: false }],
  ["还有别的事吗？", { open: false }],
];

for (const [text, expected] of cases) {
  test(`cues of “${text}”`, () => {
    const c = classify(text);
    const seen = {
      firm: isFirmCommitment(c),
      hedged: isHedgedIntent(c),
      todo: isToDo(c),
      decision: isDecision(c),
      open: isOpenQuestion(c),
    };
    for (const [key, value] of Object.entries(expected)) assert.equal(seen[key], value, key);
  });
}
