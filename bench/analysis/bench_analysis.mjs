// How well the engine reads a day, over labelled days of our own (days/): the quick path and
// the smart path with a stand-in that reads Chinese (granite-3.3-2b-instruct, converted to
// Q8_0 by the engine's test-model converter) on a share of 4 cores, in one run. Per template:
// the share of quoted lines whose label fits their heading, firm promises found, hedges in
// firm sections, decisions under 决定, question hit@3 and time per report. The quick path is
// measured beside the hand-written rules it replaced (the engine of RULES, read from git), on
// the same days. The release model (Qwen3-0.6B) is not what runs here.
// Usage: node bench_analysis.mjs [held-out|tune|kept] [quick|both] [cores] [--against=REVISION] [--threads=N] [--reports]
//   kept: every fourth tune day, the share the weighing rule was not fitted on (combine.py);
//   --reports: the smart reports only, no questions.
//   cores: the CPUs to pin the model to (taskset list), by default the idlest four.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { collectLines } from "../../engine/lib/lines.mjs";
import { rank } from "../../engine/lib/answer.mjs";
import { quickPage } from "../../engine/lib/agent.mjs";
import { TEMPLATES } from "../../engine/lib/request.mjs";
import { smartAnswer, smartReport } from "../../engine/lib/smart.mjs";
import { testModel } from "../../engine/test/support/test-model.mjs";
import { idlestCores } from "../cores.mjs";
import { labelOf, readDays } from "./days.mjs";
import { unbacked } from "./faithful.mjs";

const args = process.argv.slice(2);
const [set = "held-out", paths = "both", pinned] = args.filter((a) => !a.startsWith("--"));
// The last engine whose quick path was judged by hand-written cues alone.
const RULES = args.find((a) => a.startsWith("--against="))?.slice("--against=".length) ?? "195e02d";
const THREADS = Number(args.find((a) => a.startsWith("--threads="))?.slice("--threads=".length) ?? 4);

// Which labels fit under each heading. Offers and concessions are settled terms: a decision.
export const FITS = {
  "要点": ["point"],
  "决定": ["decision"],
  "接下来要做": ["promise", "task"],
  "待确认": ["open", "hedge"],
  "明确的承诺": ["promise"],
  "还没说定": ["hedge"],
  "分工与安排": ["promise", "task"],
  "沟通与跟进": ["promise", "task"],
};
// Sections that say something is settled or will be done.
const FIRM = new Set(["决定", "接下来要做", "明确的承诺", "分工与安排", "沟通与跟进"]);
// Where a firm promise counts as found: its own section where the template has one.
const PROMISE_HOME = { "承诺与待办": new Set(["明确的承诺"]) };
const TEMPLATE_HAS_DECISIONS = new Set(["每日回顾", "沟通复盘"]);
// The kinds of line each template has a heading for: how many of them it quotes at all.
const HOMES = {
  "每日回顾": new Set(["promise", "task", "hedge", "decision", "open", "point"]),
  "承诺与待办": new Set(["promise", "task", "hedge", "open"]),
  "沟通复盘": new Set(["promise", "task", "hedge", "decision", "open"]),
};

// The model runs in this process; pinning it to the idlest four cores keeps it to a share.
const pinToIdlest = () => pinned ?? idlestCores(THREADS, 1);

const request = (day, fields) => ({ action: "quick", records: day.records, allowRemote: false, ...fields });

/** Scores the groups of one report page against the day's labels. */
function scoreReport(day, template, page) {
  const score = { quoted: 0, fitting: 0, promises: 0, found: 0, hedgesFirm: 0, unlabelled: 0, decisions: 0, decided: 0,
    homed: 0, covered: 0, replaced: 0, stale: 0 };
  // Decisions a later one replaced (the days' supersedes= notes): 决定 shows the current one.
  const bare = (t) => t.replace(/\s+/g, "");
  const earlier = [...day.notes.values()].filter((n) => n.supersedes).map((n) => bare(n.supersedes));
  const isStale = (text) => earlier.some((start) => bare(text).startsWith(start) || start.startsWith(bare(text)));
  const quotedLabels = new Set();
  const home = PROMISE_HOME[template] ?? FIRM;
  for (const group of page.groups) for (const quote of group.items) {
    const label = labelOf(day, quote.text);
    score.quoted++;
    if (!label) score.unlabelled++;
    if (label && FITS[group.heading].includes(label)) score.fitting++;
    if (label === "promise" && home.has(group.heading)) score.found++;
    if (label === "hedge" && FIRM.has(group.heading)) score.hedgesFirm++;
    if (label === "decision" && group.heading === "决定" && !isStale(quote.text)) score.decided++;
    if (group.heading === "决定" && isStale(quote.text)) score.stale++;
    if (label && HOMES[template].has(label)) quotedLabels.add(label + "\u0000" + quote.text.trim());
  }
  score.homed = [...day.labels.values()].filter((l) => HOMES[template].has(l)).length;
  score.covered = Math.min(score.homed, quotedLabels.size);
  score.promises = [...day.labels.values()].filter((l) => l === "promise").length;
  // Decisions count only where the template has a 决定 section.
  if (TEMPLATE_HAS_DECISIONS.has(template)) {
    score.decisions = [...day.labels].filter(([text, l]) => l === "decision" && !isStale(text)).length;
    score.replaced = earlier.length;
  }
  return score;
}

// A quote answers a question when it is the answer's line or a sentence of it.
const answers = (day, text, answer) => text.trim() === answer || answer.replace(/\s+/g, "").includes(text.replace(/\s+/g, ""));

// A summary cut mid-word ends on no sentence end.
const cutMidWord = (summary) => summary !== undefined && summary !== "" && !/[。！？!?）」”]$/.test(summary.trim());

export function add(total, score) {
  for (const [key, value] of Object.entries(score)) total[key] = (total[key] ?? 0) + value;
}

export function row(name, t) {
  const share = t.quoted ? (100 * t.fitting / t.quoted).toFixed(0) : "–";
  return `${name.padEnd(14)} placement ${String(t.fitting).padStart(3)}/${String(t.quoted).padEnd(3)} = ${share.padStart(3)} %`
    + (t.unlabelled ? ` (${t.unlabelled} quotes are no labelled line)` : "")
    + `; firm promises ${t.found}/${t.promises}; hedges in firm sections ${t.hedgesFirm}`
    + (t.decisions ? `; current decisions under 决定 ${t.decided}/${t.decisions}` : "")
    + (t.replaced ? `; replaced decisions still under 决定 ${t.stale}/${t.replaced}` : "")
    + `; lines of its kinds quoted ${t.covered}/${t.homed}`
    + (t.seconds / t.reports < 1 ? `; ${(1000 * t.seconds / t.reports).toFixed(1)} ms per report` : `; ${(t.seconds / t.reports).toFixed(2)} s per report`)
    + (t.summaries !== undefined ? `; summaries cut mid-word ${t.cut}/${t.summaries}` : "")
    + (t.pages !== undefined ? `; summaries on pages with quotes ${t.summarised}/${t.pages}, unfaithful sentences ${t.unfaithful}` : "")
    + (t.bare ? `; the bare model on the same tokens ${(t.bare / t.reports).toFixed(2)} s (${(t.seconds / t.bare).toFixed(2)} ×)` : "");
}

// The model's own order of the lines it cited, for hit@3: the page shows them in time order.
// `read`, when given, is the kinds the model gave for the same lines before ({ call, result,
// seconds }): given back, not read again.
function recordingModel(model, read) {
  const calls = [];
  return {
    calls,
    kinds: [],
    contextTokens: model.contextTokens,
    count: model.count,
    async kindProbabilities(call) {
      this.kinds.push(call);
      if (read && JSON.stringify(read.call) === JSON.stringify(call)) return read.result;
      const started = performance.now();
      const result = await model.kindProbabilities(call);
      this.read = { call, result, seconds: (performance.now() - started) / 1000 };
      return result;
    },
    async answer(call) {
      const result = await model.answer(call);
      calls.push({ prompt: call.prompt, value: result.value });
      return result;
    },
  };
}

function citedInOrder(call) {
  const numbered = new Map([...call.prompt.matchAll(/^(\d+) \[[^\]]*\] (.*)$/gm)].map((m) => [Number(m[1]), m[2].trim()]));
  return (call.value.lines ?? []).map((n) => numbered.get(n)).filter(Boolean);
}

/** The quick figures of one engine ({ quickPage, collectLines, rank }) over the days. */
export function quickFigures(days, engine) {
  const figures = Object.fromEntries(TEMPLATES.map((t) => [t, {}]));
  let hits = 0;
  for (const day of days) {
    for (const template of TEMPLATES) {
      const started = performance.now();
      const page = engine.quickPage(request(day, { template }));
      add(figures[template], { ...scoreReport(day, template, page), seconds: (performance.now() - started) / 1000, reports: 1 });
    }
    const all = engine.collectLines(day.records);
    for (const q of day.questions) {
      // What answerQuestion takes its best lines from, before it puts them in time order.
      const top = engine.rank(all, q.question).slice(0, 3).map((r) => r.line.text);
      hits += top.some((text) => answers(day, text, q.answer)) ? 1 : 0;
    }
  }
  return { figures, hits };
}

/** The engine of a revision, taken out of git beside this one's node_modules; none outside git. */
async function rulesEngine(revision) {
  const top = fileURLToPath(new URL("../..", import.meta.url));
  let folder;
  try {
    folder = mkdtempSync(join(tmpdir(), "norva-rules-"));
    const archive = execFileSync("git", ["-C", top, "archive", revision, "engine/lib"], { stdio: ["ignore", "pipe", "ignore"] });
    execFileSync("tar", ["-x", "-C", folder], { input: archive });
    symlinkSync(join(top, "engine", "node_modules"), join(folder, "engine", "node_modules"));
    const lib = (file) => import(join(folder, "engine", "lib", file));
    const [agent, lines, answer] = await Promise.all([lib("agent.mjs"), lib("lines.mjs"), lib("answer.mjs")]);
    return { engine: { quickPage: agent.quickPage, collectLines: lines.collectLines, rank: answer.rank },
      remove: () => rmSync(folder, { recursive: true, force: true }) };
  } catch {
    if (folder) rmSync(folder, { recursive: true, force: true });
    console.log(`(the rules of ${revision} could not be read from git: no figures beside them)`);
    return undefined;
  }
}

async function run() {
  const days = set === "kept" ? readDays("tune").filter((_, i) => i % 4 === 3) : readDays(set);
  const lines = days.reduce((n, d) => n + d.labels.size, 0);
  const questions = days.reduce((n, d) => n + d.questions.length, 0);
  console.log(`analysis: ${set} days ${days.map((d) => d.name).join(", ")}; ${lines} labelled lines, ${questions} questions`);

  const engines = [["quick", { quickPage, collectLines, rank }]];
  const rules = await rulesEngine(RULES);
  if (rules) engines.push([`rules@${RULES}`, rules.engine]);
  try {
    for (const [name, engine] of engines) {
      const { figures, hits } = quickFigures(days, engine);
      for (const template of TEMPLATES) console.log(`${name} ${row(template, figures[template])}`);
      console.log(`${name} question hit@3 ${hits}/${questions}`);
    }
  } finally {
    rules?.remove();
  }
  if (paths === "quick") return;

  const cores = pinToIdlest();
  spawnSync("taskset", ["-a", "-p", "-c", cores, String(process.pid)], { stdio: "ignore" });
  const file = await testModel(undefined, "granite");
  const { openModel } = await import("../../engine/lib/model.mjs");
  const loaded = await openModel(file, { threads: THREADS });
  console.log(`smart: granite-3.3-2b-instruct Q8_0 (stand-in, not the release Qwen3-0.6B), ${THREADS} threads on cores ${cores}`);
  const smart = Object.fromEntries(TEMPLATES.map((t) => [t, { summaries: 0, cut: 0, pages: 0, summarised: 0, unfaithful: 0,
    bare: 0 }]));
  let smartHits = 0;
  try {
    // Every report first, then the questions: a run cut short still has a whole figure.
    // The model reads the same lines of a day for each template (their choice does not depend
    // on it), so it reads them once per day; the other templates' reports are timed as that
    // read plus their own work. The bare model is timed once per day, on the same tokens.
    // Held-out days are scored, not shown.
    const show = set !== "held-out";
    for (const day of days) {
      const all = collectLines(day.records);
      let read;
      let bare;
      for (const template of TEMPLATES) {
        // The report starts from an empty context, as in the engine's own process.
        await loaded.bare([]);
        const model = recordingModel(loaded, read);
        const started = performance.now();
        const page = await smartReport(all, template, model);
        const seconds = (performance.now() - started) / 1000 + (read && !model.read ? read.seconds : 0);
        read ??= model.read;
        // The same tokens through the model in one evaluation, nothing else done.
        bare ??= await loaded.bare(model.kinds.flatMap((call) => [call.prefix, ...call.queries]));
        const quoted = page.groups.flatMap((g) => g.items.map((q) => q.text));
        const wrong = unbacked(page.summary, quoted);
        add(smart[template], { ...scoreReport(day, template, page), seconds, reports: 1, bare: bare.seconds,
          summaries: page.summary ? 1 : 0, cut: cutMidWord(page.summary) ? 1 : 0,
          pages: quoted.length ? 1 : 0, summarised: quoted.length && page.summary ? 1 : 0, unfaithful: wrong.length });
        console.log(`  ${day.name} ${template} ${seconds.toFixed(1)} s (bare ${bare.seconds.toFixed(1)} s, ${bare.tokens} tokens)`
          + (show ? `; summary: ${page.summary ?? "(none)"}${wrong.map((w) => ` [unbacked: ${w.sentence} — ${w.why}]`).join("")}`
            : `; unbacked summary sentences ${wrong.length}`));
        if (show) for (const group of page.groups)
          console.log(`    ${group.heading}: ${group.items.map((i) => `${labelOf(day, i.text) ?? "?"}「${i.text}」`).join(" ")}`);
      }
    }
    for (const template of TEMPLATES) console.log(`smart ${row(template, smart[template])}`);
    for (const day of args.includes("--reports") ? [] : days) {
      const all = collectLines(day.records);
      for (const q of day.questions) {
        const model = recordingModel(loaded);
        const page = await smartAnswer(all, q.question, model);
        const top = model.calls.flatMap(citedInOrder).slice(0, 3);
        const hit = top.some((text) => answers(day, text, q.answer));
        smartHits += hit ? 1 : 0;
        console.log(`  ${day.name} ${q.question} ${hit ? "hit" : "miss"}; summary: ${page.summary}`);
      }
    }
  } finally {
    await loaded.close();
  }
  if (!args.includes("--reports")) console.log(`smart question hit@3 ${smartHits}/${questions}`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await run();
