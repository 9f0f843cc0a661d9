// A report's summary made of what the page quotes: one or two sentences, each a quoted line
// as the speaker meant it (self-corrections applied), under the name of its section. Nothing
// is said that a quoted line does not say, so no promise becomes a fact, no owner moves to
// someone else and no alternative is dropped; a small model asked to write the summary did
// all of these.

import { corrected } from "./corrected.mjs";

// Which sections a reader wants first, in each template's words.
const FIRST = ["决定", "明确的承诺", "分工与安排", "接下来要做", "沟通与跟进", "要点", "待确认", "还没说定"];
const SENTENCES = 2;
// Longer lines are left to the page: a summary sentence is read at a glance.
const LONGEST = 50;
// Openers that say nothing (嗯，那个，好，…).
const OPENER = /^(?:嗯+|呃+|啊|那个|这个|好的?|行|对对?|ok|OK|然后|就是)[，,、。\s]+/u;

/** The line as a summary sentence: what was meant, without openers, closed by a stop. */
export function asSentence(text) {
  let said = corrected(text.trim()).replace(/\s+/g, " ");
  for (let before = ""; before !== said;) [before, said] = [said, said.replace(OPENER, "")];
  if (!said) return "";
  return /[。！？!?]$/.test(said) ? said : `${said}。`;
}

/**
 * The summary of a report page's groups: up to two sentences from different sections, the
 * most wanted first; a decision that changes an earlier one (in `changing`, texts) is said
 * to be a change. `strength(text)` orders a section's lines. Empty without quotes.
 */
export function reportSummary(groups, { changing = new Set(), strength = () => 0 } = {}) {
  const order = [...groups].sort((a, b) => rank(a.heading) - rank(b.heading));
  const sentences = [];
  for (const group of order) {
    if (sentences.length >= SENTENCES) break;
    const items = group.items.map((q) => ({ text: q.text, sentence: asSentence(q.text) }))
      .filter((i) => i.sentence && [...i.sentence].length <= LONGEST);
    if (items.length === 0) continue;
    // A changed decision first: the reader's old plan no longer holds.
    const pick = items.find((i) => changing.has(i.text.trim()))
      ?? [...items].sort((a, b) => strength(b.text) - strength(a.text))[0];
    const name = group.heading === "决定" && changing.has(pick.text.trim()) ? "决定有变" : group.heading;
    sentences.push(`${name}：${pick.sentence}`);
  }
  // Only long lines: the shortest one whole, never cut (a cut drops a condition or a negation).
  if (sentences.length === 0) {
    const all = order.flatMap((g) => g.items.map((q) => ({ heading: g.heading, sentence: asSentence(q.text) })))
      .filter((i) => i.sentence).sort((a, b) => [...a.sentence].length - [...b.sentence].length);
    if (all.length) sentences.push(`${all[0].heading}：${all[0].sentence}`);
  }
  return sentences.join("");
}

const rank = (heading) => (FIRST.includes(heading) ? FIRST.indexOf(heading) : FIRST.length);
