import assert from "node:assert/strict";
import { test } from "node:test";

import { quickPage } from "../lib/agent.mjs";
import { requestFor } from "./support/day.mjs";

const texts = (page, heading) => page.groups.find((g) => g.heading === heading)?.items.map((q) => q.text) ?? [];
const dayOf = (said) => [{ id: "meet", time: "10:00", segments: said.map((text, i) => ({ start: i * 6, text })) }];

// [what, the lines of the day, decisions 决定 lists, decisions it must not list]
const cases = [
  ["a later date for the same thing replaces the first",
    ["年会定在十二月二十号。", "场地那边还没回话。", "那年会改到十二月二十七号，场地已经订了。"],
    ["那年会改到十二月二十七号，场地已经订了。"], ["年会定在十二月二十号。"]],
  ["going back on a choice (还是…吧)",
    ["供应商这次先不换了。", "报价我再问问。", "算了，供应商还是换吧，下个月起用新的那家。"],
    ["算了，供应商还是换吧，下个月起用新的那家。"], ["供应商这次先不换了。"]],
  ["going back on the decision just before, without naming it",
    ["续约就先签一年，四百个账号。", "那还是签两年吧，两年划算。"],
    ["那还是签两年吧，两年划算。"], ["续约就先签一年，四百个账号。"]],
  ["a change on another subject replaces nothing",
    ["年会定在十二月二十号。", "周报改到周一交。"],
    ["年会定在十二月二十号。", "周报改到周一交。"], []],
  ["the same decision said twice is a repeat, not a change",
    ["报表模块放到二期，这个大家都同意。", "测试下周开始。", "报表模块放到二期，这个大家都同意。"],
    ["报表模块放到二期，这个大家都同意。"], []],
];

for (const [what, said, listed, unlisted] of cases) {
  test(`decisions over time: ${what}`, () => {
    const page = quickPage(requestFor({ template: "每日回顾" }, dayOf(said)));
    const decided = texts(page, "决定");
    for (const text of listed) assert.ok(decided.includes(text), `${text} in ${JSON.stringify(decided)}`);
    for (const text of unlisted) assert.ok(!decided.includes(text), `${text} in ${JSON.stringify(decided)}`);
    if (unlisted.length) assert.match(page.summary, /决定后来改了/);
    else assert.doesNotMatch(page.summary, /改了/);
  });
}
