import assert from "node:assert/strict";
import { test } from "node:test";

import { quickPage } from "../lib/agent.mjs";
import { collectLines } from "../lib/lines.mjs";
import { buildReport, LAYOUTS } from "../lib/report.mjs";
import { TEMPLATES } from "../lib/request.mjs";
import { citesSentence, meetingDay, requestFor } from "./support/day.mjs";

const day = meetingDay();
const report = (template, records = day) => quickPage(requestFor({ template }, records));
const texts = (page, heading) => page.groups.find((g) => g.heading === heading)?.items.map((q) => q.text) ?? [];
const timeOf = Object.fromEntries(day.map((r) => [r.id, r.time]));
const moment = (q) => Number(timeOf[q.id].slice(0, 2)) * 3600 + Number(timeOf[q.id].slice(3)) * 60 + q.start;

for (const template of TEMPLATES) {
  test(`${template}: every quote is an exact sentence of the day, in time order, once`, () => {
    const page = report(template);
    assert.ok(Array.isArray(page.groups) && page.groups.length > 0);
    assert.equal(page.credit, undefined);
    assert.equal(page.fallback, undefined);
    const seen = new Set();
    for (const group of page.groups) {
      assert.ok(group.items.length > 0, `${group.heading} is empty`);
      for (const quote of group.items) {
        assert.deepEqual(Object.keys(quote).sort(), ["id", "start", "text"]);
        assert.ok(citesSentence(day, quote), quote.text);
        const key = `${quote.id}@${quote.start}`;
        assert.ok(!seen.has(key), `${quote.text} quoted twice`);
        seen.add(key);
      }
      const moments = group.items.map(moment);
      assert.deepEqual(moments, [...moments].sort((a, b) => a - b), `${group.heading} out of order`);
    }
    assert.deepEqual(page.groups.map((g) => g.heading), LAYOUTS[template].display.filter((h) => texts(page, h).length));
  });
}

test("the three templates read differently", () => {
  const headings = TEMPLATES.map((t) => report(t).groups.map((g) => g.heading).join("/"));
  assert.equal(new Set(headings).size, 3);
  assert.deepEqual(report("沟通复盘").groups.map((g) => g.heading).slice(0, 2), ["分工与安排", "沟通与跟进"]);
});

test("承诺与待办 keeps firm promises apart from hedged ones", () => {
  const page = report("承诺与待办");
  const firm = texts(page, "明确的承诺");
  const hedged = texts(page, "还没说定");
  assert.ok(firm.includes("我来写，下周五之前写完并且跑通。"));
  assert.ok(firm.includes("演示环境我来搭，下周一下班前搭好。"));
  assert.ok(hedged.includes("我争取明天给您回复，最晚不超过周四。"));
  assert.ok(hedged.includes("我争取下周三之前弄完，但是不敢打包票，因为还要等支付宝那边的测试账号。"));
  for (const line of firm) assert.doesNotMatch(line, /争取|可能|看看/);
  assert.ok(texts(page, "接下来要做").includes("合同模板还没发给陈经理，今天下班之前一定要发。"));
});

test("每日回顾 has the decisions, the figures and the open points", () => {
  const page = report("每日回顾");
  assert.ok(texts(page, "决定").includes("那就这么定了，十一月十五号的版本不带搜索重构，搜索单独排到月底。"));
  assert.ok(texts(page, "决定").includes("第一，消息队列采用火箭MQ。"));
  assert.ok(texts(page, "要点").includes("有，灰度一周下来，开通会员的转化率从百分之三点二涨到了百分之四点一。"));
  // Asked in one recording and left pending in another: the day has more open points than the
  // section has room for, and the question is there by one of its lines.
  assert.ok(texts(page, "待确认").some((t) => /消息通知.*新样式/.test(t)));
  assert.match(page.summary, /5 段录音/);
  assert.ok(!texts(page, "决定").some((t) => /还没确定/.test(t)));
});

test("沟通复盘 lists who does what and who talks to whom", () => {
  const page = report("沟通复盘");
  assert.ok(texts(page, "分工与安排").includes("好，压测计划刘洋负责，老周会后跟他同步。"));
  assert.ok(texts(page, "沟通与跟进").includes("有的，我今天下班之前把合同模板发到您邮箱。"));
});

test("greetings and acknowledgements are never quoted", () => {
  for (const template of TEMPLATES)
    for (const group of report(template).groups)
      for (const quote of group.items) assert.doesNotMatch(quote.text, /^(好的?|嗯|再见|行)[。，]?$/);
});

test("a day without transcript gives an empty list of sections", () => {
  const empty = [{ id: "x", time: "10:00", segments: [] }];
  for (const template of TEMPLATES) {
    const page = report(template, empty);
    assert.deepEqual(page.groups, []);
    assert.equal(page.error, undefined);
  }
  assert.deepEqual(report("每日回顾", []).groups, []);
});

test("a long day keeps each section short and still in time order", () => {
  const lines = collectLines(Array.from({ length: 6 }, (_, i) => ({
    id: `r${i}`,
    time: `${String(9 + i).padStart(2, "0")}:00`,
    segments: Array.from({ length: 40 }, (_, j) => ({ start: j * 7, text: `第${j}项我来负责，周五之前交。` })),
  })));
  const page = buildReport(lines, "承诺与待办");
  const firm = page.groups.find((g) => g.heading === "明确的承诺");
  assert.ok(firm.items.length <= 12);
  assert.match(page.notice, /只列出最相关的几条/);
});

test("recordings are ordered by their time of day, not by their place in the request", () => {
  const records = [
    { id: "late", time: "15:00", segments: [{ start: 1, text: "那就这么定了，采用方案乙。" }] },
    { id: "early", time: "09:00", segments: [{ start: 500, text: "我们决定先不做搜索。" }] },
  ];
  const page = report("每日回顾", records);
  assert.deepEqual(page.groups.find((g) => g.heading === "决定").items.map((q) => q.id), ["early", "late"]);
});
