// A request over a week: materials with dates, lines in order across days, quotes grounded in
// the real lines, and the smart prompt kept bounded with a notice when material was left out.
import assert from "node:assert/strict";
import { test } from "node:test";

import { quickPage } from "../lib/agent.mjs";
import { collectLines, inTimeOrder, weekday, whenSaid } from "../lib/lines.mjs";
import { lineCost, numberedText, reportPrompt, REPORT_SYSTEM, WEEK_SYSTEM } from "../lib/prompt.mjs";
import { parseRequest, TEMPLATES } from "../lib/request.mjs";
import { kindQuery } from "../lib/judgement.mjs";
import { ANSWER_ROOM, smartPage, WEEK_MAX_TOKENS } from "../lib/smart.mjs";
import { meetingWeek, weekRequestFor } from "./support/day.mjs";

const week = meetingWeek();
const dateOf = (id) => week.find((r) => r.id === id)?.date;
const groundedIn = (records) => (quote) =>
  records.find((r) => r.id === quote.id)?.segments.some((s) => s.start === quote.start && s.text === quote.text);
const grounded = groundedIn(week);
const read = (fields, records) => parseRequest(JSON.stringify(weekRequestFor(fields, records))).request;

test("weekdays of day keys, across a month and a year end", () => {
  const cases = [["2025-03-03", "周一"], ["2025-03-09", "周日"], ["2025-02-28", "周五"], ["2025-12-31", "周三"],
    ["2026-01-01", "周四"], ["2024-02-29", "周四"], ["1969-12-29", "周一"]];
  for (const [date, expected] of cases) assert.equal(weekday(date), expected, date);
});

test("a material keeps its date only when it is a day key, and a day's material has none", () => {
  const request = read({ template: "每日回顾" });
  assert.deepEqual(request.records.map((r) => r.date), week.map((r) => r.date));
  const odd = parseRequest(JSON.stringify({ action: "quick", template: "每日回顾", allowRemote: false,
    records: [{ id: "a", date: "3月4日", time: "09:30", segments: [] }, { id: "b", date: 20250304, time: "09:30", segments: [] }] }));
  assert.deepEqual(odd.request.records.map((r) => "date" in r), [false, false]);
  const day = parseRequest(JSON.stringify({ action: "quick", template: "每日回顾", allowRemote: false,
    records: [{ id: "a", time: "09:30", segments: [{ start: 0, text: "好" }] }] }));
  assert.equal("date" in day.request.records[0], false);
  assert.equal("date" in collectLines(day.request.records)[0], false);
});

test("lines of a week sort by day, then time, whatever the request's order", () => {
  const shuffled = [...week].reverse();
  const lines = inTimeOrder(collectLines(read({ template: "每日回顾" }, shuffled).records));
  const keys = lines.map((line) => `${line.date} ${line.time} ${line.start.toFixed(1).padStart(8, "0")}`);
  assert.deepEqual(keys, [...keys].sort());
  // Monday and Tuesday both have a recording at 09:30: the day decides.
  assert.equal(lines[0].date, "2025-03-03");
  assert.equal(whenSaid(lines.find((line) => line.date === "2025-03-04")), "周二 09:30");
  assert.equal(whenSaid({ time: "09:30" }), "09:30");
});

test("the quick week report of each template quotes real lines from across the week, in time order", () => {
  for (const template of TEMPLATES) {
    const page = quickPage(read({ template }));
    const quotes = page.groups.flatMap((g) => g.items);
    assert.ok(quotes.length > 0, template);
    assert.ok(quotes.every(grounded), `${template}: every quote is a real line`);
    assert.ok(new Set(quotes.map((q) => dateOf(q.id))).size >= 4, `${template}: most days are quoted`);
    for (const group of page.groups) {
      const order = group.items.map((q) => `${dateOf(q.id)} ${week.find((r) => r.id === q.id).time} ${q.start}`);
      assert.deepEqual(order, [...order].sort((a, b) => a.localeCompare(b, "en", { numeric: true })), group.heading);
    }
    assert.match(page.summary, /从 5 天里 6 段录音的 \d+ 句转写中摘出/);
  }
});

test("a week without transcripts says so of the week, and a day of the day", () => {
  const untranscribed = week.map((record) => ({ ...record, segments: [] }));
  assert.equal(quickPage(read({ template: "每日回顾" }, untranscribed)).notice, "这一周的录音还没有转写文字。");
  const day = parseRequest(JSON.stringify({ action: "quick", template: "每日回顾", allowRemote: false,
    records: [{ id: "a", time: "09:30", segments: [] }] })).request;
  assert.equal(quickPage(day).notice, "这一天的录音还没有转写文字。");
});

test("a quick question over the week says on which days its quotes were said", () => {
  const page = quickPage(read({ question: "报价什么时候发给王总？" }));
  assert.ok(page.items.length >= 2 && page.items.every(grounded));
  assert.deepEqual(new Set(page.items.map((q) => dateOf(q.id))), new Set(["2025-03-04", "2025-03-06"]));
  assert.match(page.summary, /周二 09:30、周四 09:30/);
});

test("the model reads each line with its weekday, and the instructions speak of a week", () => {
  const lines = inTimeOrder(collectLines(read({ template: "每日回顾" }).records));
  assert.match(numberedText(lines), /^1 \[周一 09:30\] 大家早上好/);
  assert.match(numberedText(lines), /\n7 \[周二 09:30\] 喂，王总您好/);
  assert.match(reportPrompt("每日回顾", lines, { index: 1, count: 2 }), /全周转写的第 1 段/);
  assert.notEqual(WEEK_SYSTEM, REPORT_SYSTEM);
});

/** The numbered lines of a prompt, weekday and all. */
function promptLines(prompt) {
  return [...prompt.matchAll(/^(\d+) \[(周.) \d\d:\d\d\] (.*)$/gm)].map((m) => ({ number: Number(m[1]), day: m[2], text: m[3] }));
}

// Counts a token per character; labels the first six lines it is shown with the first heading,
// or cites them for a question.
function fakeModel() {
  const calls = [];
  return {
    calls,
    contextTokens: 4096,
    count: (text) => text.length,
    kinds: [],
    async kindProbabilities(call) {
      this.kinds.push(call);
      return { probabilities: call.queries.map(() => call.words.map(() => 1)), inputTokens: call.queries.join("").length };
    },
    async answer(call) {
      calls.push(call);
      const numbered = promptLines(call.prompt);
      const labels = call.schema.properties.lines.properties;
      const value = labels
        ? { lines: Object.fromEntries(numbered.map((l, i) => [String(l.number), i < 6 ? labels["1"].enum[0] : "无"])), summary: "一周" }
        : { summary: "报价周四发出。", lines: numbered.slice(0, 6).map((l) => l.number) };
      return { value, inputTokens: call.prompt.length, outputTokens: 9 };
    },
  };
}

// Five long days: each day's fixture lines said again and again, as an 8-hour day would be.
function longWeek(repeats) {
  return week.map((record) => ({
    ...record,
    segments: Array.from({ length: repeats }, (_, round) =>
      record.segments.map((s) => ({ start: round * 60 + s.start, text: s.text }))).flat(),
  }));
}

test("a smart week report stays within its bound, reads every day and says what it left out", async () => {
  const cases = [
    { name: "a short week is read within its share", repeats: 1, capped: false },
    { name: "a long week is capped", repeats: 200, capped: true },
  ];
  for (const { name, repeats, capped } of cases) {
    const model = fakeModel();
    const page = await smartPage({ ...read({ template: "每日回顾" }, longWeek(repeats)), action: "smart" }, model);
    const lines = collectLines(longWeek(repeats));
    const asked = new Set(model.kinds.flatMap((call) => call.queries));
    const read_ = lines.filter((line) => asked.has(kindQuery(line.text)));
    // Every line the model read is one of the week's, and they fit the week's room.
    const ofTheWeek = new Set(lines.map((line) => kindQuery(line.text)));
    assert.ok(asked.size > 0 && [...asked].every((query) => ofTheWeek.has(query)), name);
    const tokens = [...new Map(read_.map((line) => [line.text, line])).values()]
      .reduce((sum, line) => sum + lineCost(line, (t) => t.length), 0);
    assert.ok(tokens <= WEEK_MAX_TOKENS, `${name}: ${tokens} tokens of transcript`);
    assert.deepEqual(new Set(read_.map((line) => weekday(line.date))), new Set(["周一", "周二", "周三", "周四", "周五"]), name);
    assert.equal(/只读了最相关的部分/.test(page.notice), capped, `${name}: ${page.notice}`);
    const quotes = page.groups.flatMap((g) => g.items);
    assert.ok(quotes.length > 0 && quotes.every(groundedIn(longWeek(repeats))), name);
  }
});

test("a smart week answer says when matching lines were left out, and a day's answer never does", async () => {
  const long = longWeek(60);
  const weekPage = await smartPage({ ...read({ question: "报价什么时候发？" }, long), action: "smart" }, fakeModel());
  assert.match(weekPage.notice, /只读了最相关的部分/);
  assert.ok(weekPage.items.length > 0 && weekPage.items.every(groundedIn(long)));
  const oneDay = long.map(({ id, time, segments }) => ({ id, time, segments }));
  const dayPage = await smartPage({ ...read({ question: "报价什么时候发？" }, oneDay), action: "smart" }, fakeModel());
  assert.equal(dayPage.notice, undefined);
  const shortWeek = await smartPage({ ...read({ question: "报价什么时候发？" }), action: "smart" }, fakeModel());
  assert.equal(shortWeek.notice, undefined);
});
