// The plain-talk day (support/plain-talk.mjs): every labelled line must land where a colleague
// would file it in each template, and the smart path must hand those lines to the model.
import assert from "node:assert/strict";
import { test } from "node:test";

import { quickPage } from "../lib/agent.mjs";
import { collectLines } from "../lib/lines.mjs";
import { LINE_OVERHEAD, pickWithin, reportScores } from "../lib/prompt.mjs";
import { TEMPLATES } from "../lib/request.mjs";
import { requestFor } from "./support/day.mjs";
import { EXPECTED, FIRM_SECTIONS, labelledLines, plainTalkDay } from "./support/plain-talk.mjs";

const day = plainTalkDay();
const rows = labelledLines();
// The text is part of the key, so a quote that is not the line word for word counts as left out.
const key = (q) => `${q.id}@${q.start}:${q.text}`;

/** Each labelled line with the heading it is quoted under in the template's quick report, "" if none. */
function landing(template) {
  const page = quickPage(requestFor({ template }, day));
  const where = new Map(page.groups.flatMap((g) => g.items.map((q) => [key(q), g.heading])));
  return rows.map((row) => ({ ...row, heading: where.get(key(row)) ?? "" }));
}
const landed = Object.fromEntries(TEMPLATES.map((t) => [t, landing(t)]));
const belongs = (row, template) => EXPECTED[row.label][template].includes(row.heading);

// What is said to pass the time is judged by a classifier learned from other days, not by lists
// written for this one: it may quote a remark about the weather among the points or a
// rhetorical question among the open ones, but never under a heading that says something is
// settled or will be done, and seldom at all (at most one in five).
const SMALL_TALK = new Set(["chatter", "rhetorical"]);

test("small talk is never quoted under a firm heading, and seldom at all", () => {
  const talk = rows.filter((r) => SMALL_TALK.has(r.label));
  for (const template of TEMPLATES) {
    const quoted = landed[template].filter((r) => SMALL_TALK.has(r.label) && r.heading);
    assert.deepEqual(quoted.filter((r) => FIRM_SECTIONS[template].includes(r.heading)).map((r) => r.text), [], template);
    assert.ok(quoted.length * 5 <= talk.length, `${template}: ${quoted.map((r) => `${r.text} → ${r.heading}`).join("; ")}`);
  }
});

for (const label of Object.keys(EXPECTED).filter((l) => !SMALL_TALK.has(l))) {
  test(`${label} lines land where they belong in every template`, () => {
    const byTemplate = (of) => Object.fromEntries(TEMPLATES.map((t) => [t, of(t)]));
    const wrong = (template) => landed[template].filter((r) => r.label === label && !belongs(r, template))
      .map((r) => `${r.text} → ${r.heading || "(left out)"}`);
    assert.deepEqual(byTemplate(wrong), byTemplate(() => []));
  });
}

test("over the whole table: every line that should be reported is, and no hedge reads as firm", (t) => {
  let due = 0;
  let found = 0;
  let hedgesAsFirm = 0;
  for (const template of TEMPLATES) {
    for (const row of landed[template]) {
      if (!EXPECTED[row.label][template].includes("")) {
        due++;
        if (belongs(row, template)) found++;
      }
      if (row.label === "hedge" && FIRM_SECTIONS[template].includes(row.heading)) hedgesAsFirm++;
    }
  }
  const hedges = rows.filter((r) => r.label === "hedge").length * TEMPLATES.length;
  t.diagnostic(`recall ${found}/${due} = ${(found / due).toFixed(3)}; `
    + `hedges in firm sections ${hedgesAsFirm}/${hedges}`);
  assert.equal(hedgesAsFirm, 0);
  assert.equal(found, due);
});

test("the smart path's pre-selection hands the model every line the table files, with little room to spare", () => {
  const lines = collectLines(day);
  for (const template of TEMPLATES) {
    const due = rows.filter((r) => !EXPECTED[r.label][template].includes(""));
    // Room for those lines and a fifth more (a question brings the line after it): a line
    // the cues missed scores below the rest of the day's cue lines and is pushed out.
    const budget = 1.2 * due.reduce((n, r) => n + r.text.length + LINE_OVERHEAD, 0);
    const picked = new Set(pickWithin(lines, reportScores(lines, template), budget, (text) => text.length)
      .map((l) => l.text));
    assert.deepEqual(due.filter((r) => !picked.has(r.text)).map((r) => r.text), [], template);
  }
});
