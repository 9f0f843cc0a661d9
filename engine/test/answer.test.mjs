import assert from "node:assert/strict";
import { test } from "node:test";

import { quickPage } from "../lib/agent.mjs";
import { rank } from "../lib/answer.mjs";
import { collectLines } from "../lib/lines.mjs";
import { citesSentence, meetingDay, requestFor } from "./support/day.mjs";

const day = meetingDay();
const ask = (question, records = day) => quickPage(requestFor({ question }, records));
const texts = (page) => page.items.map((q) => q.text);

const questions = [
  ["消息队列用的是哪个？", "第一，消息队列采用火箭MQ。"],
  ["谁负责对账脚本", "好，对账脚本小张负责，下周五之前。"],
  ["合同模板什么时候发", "有的，我今天下班之前把合同模板发到您邮箱。"],
  ["退款投诉为什么变多了", "还有一件事，客服反馈最近退款相关的投诉变多了。"],
  ["客户的预算是多少", "我们的预算大概在四十万左右，你们报的是五十二万。"],
  // The answer shares no word with the question; it is the reply to the line that does.
  ["压测目标是多少", "按去年大促峰值的两倍算，每秒一万两千单。"],
  ["有哪些需要跟进的事？", "这个问题我来跟进，周三之前给一个优化方案。"],
];

for (const [question, expected] of questions) {
  test(`“${question}” finds “${expected}”`, () => {
    const page = ask(question);
    assert.ok(texts(page).includes(expected), JSON.stringify(texts(page)));
    assert.ok(page.items.length <= 10);
    assert.match(page.summary, /^找到 \d+ 句相关的原话/);
    const record = (id) => day.find((r) => r.id === id);
    const moments = page.items.map((q) => Number(record(q.id).time.replace(":", "")) * 10000 + q.start);
    assert.deepEqual(moments, [...moments].sort((a, b) => a - b));
    for (const q of page.items) assert.ok(citesSentence(day, q), q.text);
    assert.equal(page.groups, undefined);
  });
}

test("nothing relevant is said so, with no quotes", () => {
  for (const question of ["年假还剩几天？", "Kubernetes 集群扩容"]) {
    const page = ask(question);
    assert.deepEqual(page.items, []);
    assert.match(page.summary, /没有找到/);
  }
});

test("a question about one recording only looks at that recording", () => {
  const review = day.filter((r) => r.time === "14:00");
  assert.deepEqual(ask("客户的预算是多少", review).items.filter((q) => /预算/.test(q.text)), []);
  assert.ok(ask("对账脚本", review).items.every((q) => q.id === review[0].id));
});

test("recordings without transcript cannot answer", () => {
  const page = ask("谁负责？", [{ id: "x", time: "10:00", segments: [] }]);
  assert.deepEqual(page.items, []);
  assert.match(page.summary, /还没有转写文字/);
});

test("a day of over 200 000 lines is answered, and its report made", () => {
  // The meeting day over and over, as ten hours of talk every day for weeks would give.
  const base = meetingDay();
  const records = [];
  let lines = 0;
  for (let copy = 0; lines <= 200_000; copy++) {
    for (const record of base) {
      records.push({ ...record, id: `${record.id}-${copy}` });
      lines += record.segments.length;
    }
  }
  const page = ask("谁负责对账脚本", records);
  assert.ok(texts(page).includes("好，对账脚本小张负责，下周五之前。"), JSON.stringify(texts(page)));
  const report = quickPage(requestFor({ template: "每日回顾" }, records));
  assert.ok(report.groups.some((g) => g.items.length > 0));
});

// A question said aloud is answered by the line after it, which may share none of its words;
// a question after a time or a person wants the line that gives one.
test("the reply to a question asked aloud ranks above the question and above lines that only share its words", () => {
  const call = [{ id: "call", time: "10:00", segments: [
    "上回那批牛奶只到了三十箱，单子上写的是五十箱。",
    "差的那二十箱牛奶你们什么时候补？",
    "您放心，周六之前肯定给您送到。",
    "牛奶的发票下个月一起开。",
    "谁去跟仓库说一声？",
    "小周去说，他今天下午在仓库。",
    "牛奶的冷藏车还是原来那辆。",
  ].map((text, i) => ({ start: i * 5, text })) }];
  const best = (question) => rank(collectLines(call), question)[0]?.line.text;
  assert.equal(best("差的牛奶什么时候补？"), "您放心，周六之前肯定给您送到。");
  assert.equal(best("谁去跟仓库说？"), "小周去说，他今天下午在仓库。");
});

// A reply said as a statement (no question before it) or a choice settled a few lines on
// still answers a question that only the earlier line shares words with.
test("the promise or decision a line or two after the one on the subject is among the best three", () => {
  const cases = [
    [["你把第六集的时间码标出来发我。", "嗯，这一集有点长。", "好，我上午就标好发你，十点半之前。"],
      "第六集的时间码什么时候发？", "好，我上午就标好发你，十点半之前。"],
    [["作者顺序怎么排，我们得商量一下。", "师兄那部分代码是他写的。", "你一作，师兄二作，我通讯。"],
      "作者顺序怎么排？", "你一作，师兄二作，我通讯。"],
  ];
  for (const [said, question, answer] of cases) {
    const lines = collectLines([{ id: "talk", time: "10:00", segments: [
      "今天先说别的，展会的车已经订好了。", "会议室下午有人用。", ...said, "好，那就先这样。",
    ].map((text, i) => ({ start: i * 5, text })) }]);
    const top = rank(lines, question).slice(0, 3).map((r) => r.line.text);
    assert.ok(top.includes(answer), `${question} ${JSON.stringify(top)}`);
  }
});
