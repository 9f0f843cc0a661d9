// The excerpt report: transcript lines sorted into headed sections by their kind, no model.

import { weight } from "./cues.mjs";
import { judge } from "./kinds.mjs";
import { inTimeOrder, overDays, quoteOf } from "./lines.mjs";
import { replacedDecisions } from "./timeline.mjs";

const LIMIT = 12;

const taskLike = (c) => c.action || c.deadline || c.selfOwner || c.namedOwner;
// A section's test, and the kinds it quotes (`labels`): how sure a line is to belong there.
const is = (...labels) => Object.assign((j) => labels.includes(j.label), { labels });
const toDo = is("promise", "task");
const only = (labels, takes) => Object.assign(takes, { labels });

// Each line goes to the first section (in `sections` order) that takes its judged kind
// ({ label, sureness, cues } from kinds.mjs), so no line is quoted twice in one report; `display` is
// the order the reader sees.
export const LAYOUTS = {
  "每日回顾": {
    sections: [
      { heading: "决定", takes: is("decision") },
      { heading: "接下来要做", takes: toDo },
      { heading: "待确认", takes: is("open", "hedge") },
      { heading: "要点", takes: is("point"), limit: 8 },
    ],
    display: ["要点", "决定", "接下来要做", "待确认"],
  },
  "承诺与待办": {
    sections: [
      { heading: "明确的承诺", takes: is("promise") },
      { heading: "接下来要做", takes: is("task") },
      { heading: "还没说定", takes: is("hedge") },
      // A question that is nobody's to do is not for a list of to-dos.
      { heading: "待确认", takes: only(["open"], (j) => j.label === "open" && taskLike(j.cues)) },
    ],
    display: ["明确的承诺", "接下来要做", "还没说定", "待确认"],
  },
  "沟通复盘": {
    sections: [
      { heading: "决定", takes: is("decision") },
      // Handing something to someone says who does what; a promise to get back to someone is a
      // follow-up, any other one says who does what. A task nobody was given is not a review's.
      { heading: "分工与安排", takes: only(toDo.labels, (j) => (toDo(j) && j.cues.arrangement) || (j.label === "promise" && !j.cues.followUp)) },
      { heading: "沟通与跟进", takes: only(toDo.labels, (j) => toDo(j) && (j.cues.followUp || j.label === "promise")) },
      { heading: "待确认", takes: is("open", "hedge") },
    ],
    display: ["分工与安排", "沟通与跟进", "决定", "待确认"],
  },
};

// A full section keeps the lines that say most (owner, time, act, figures: the cues' weight),
// each counted by how sure its kind is, so a doubtful line goes before a vague sure one.
const strength = (e) => e.sureness * (1 + Math.min(e.weight, 4) / 4);

/** How strongly a line belongs in the section it was put in, for keeping a full one short. */
export function strengthOf(line) {
  const judged = judge(line.text);
  return strength({ sureness: judged.sureness, weight: weight(judged.cues) });
}

function strongest(entries, limit) {
  if (entries.length <= limit) return entries;
  return [...entries].sort((a, b) => strength(b) - strength(a) || a.line.at - b.line.at).slice(0, limit);
}

/**
 * Builds the report page (summary, groups, notice) of one template over the lines of a day,
 * or of several days (`week`, which lines without text cannot tell). `judgeOf` tells a line's
 * kind from its text (the smart path passes the model's and the classifier's together).
 */
export function buildReport(lines, template, week = overDays(lines), judgeOf = judge) {
  const layout = LAYOUTS[template];
  if (!layout) throw new Error(`unknown template ${template}`);
  const taken = new Map(layout.sections.map((section) => [section.heading, []]));
  // A decision a later one changed is no longer what was decided.
  const replaced = replacedDecisions(lines, judgeOf);
  for (const line of inTimeOrder(lines)) {
    if (replaced.has(line)) continue;
    const judged = judgeOf(line.text);
    const section = layout.sections.find((s) => s.takes(judged));
    // A line torn between two kinds the section takes (a promise or a task) is sure of the section.
    const sureness = section?.takes.labels.reduce((sum, label) => sum + (judged.shares[label] ?? 0), 0);
    if (section) taken.get(section.heading).push({ line, weight: weight(judged.cues), sureness });
  }

  let cut = false;
  const groups = [];
  for (const heading of layout.display) {
    const section = layout.sections.find((s) => s.heading === heading);
    const entries = taken.get(heading);
    if (entries.length === 0) continue;
    const kept = strongest(entries, section.limit ?? LIMIT);
    cut ||= kept.length < entries.length;
    groups.push({ heading, items: inTimeOrder(kept.map((e) => e.line)).map(quoteOf) });
  }

  if (lines.length === 0) return { groups, notice: week ? "这一周的录音还没有转写文字。" : "这一天的录音还没有转写文字。" };
  const recordings = new Set(lines.map((line) => line.id)).size;
  const days = new Set(lines.map((line) => line.date)).size;
  const from = week ? `${days} 天里 ${recordings} 段录音` : `${recordings} 段录音`;
  const counts = groups.map((g) => `${g.heading} ${g.items.length} 条`).join("，");
  const changed = replaced.size && groups.some((g) => g.heading === "决定")
    ? `有 ${replaced.size} 个决定后来改了，只列改后的。` : "";
  const summary = groups.length
    ? `从 ${from}的 ${lines.length} 句转写中摘出：${counts}。${changed}`
    : `${from}的 ${lines.length} 句转写里没有找到这个模板要的内容。`;
  const notice = "按关键词摘出的原话，未经模型整理" + (cut ? "；内容多的段落只列出最相关的几条。" : "。");
  return { summary, groups, notice };
}
