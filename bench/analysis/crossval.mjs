// The quick pages of the tune days as cross-validation has them: each day judged by the model
// that train.py fitted without its fold (train.py --folds=FOLDER writes fold-K.json, each with
// the days it leaves out), through the engine of this tree, and scored as bench_analysis.mjs
// scores the held-out days. No held-out day is read.
// Usage: node crossval.mjs FOLDER [--apart=DAY,DAY] [--show]
//   --show: also print each quote whose label does not fit its heading (not of the days set apart)
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { FITS, add, quickFigures, row } from "./bench_analysis.mjs";
import { labelOf, readDays } from "./days.mjs";
import { TEMPLATES } from "../../engine/lib/request.mjs";

const [folder] = process.argv.slice(2).filter((a) => !a.startsWith("--"));
const apart = new Set(process.argv.find((a) => a.startsWith("--apart="))?.slice("--apart=".length).split(",") ?? []);
const show = process.argv.includes("--show");
const top = fileURLToPath(new URL("../..", import.meta.url));

/** This tree's engine in a folder of its own, with the given weights. */
async function engineWith(kinds) {
  const copy = mkdtempSync(join(tmpdir(), "norva-fold-"));
  cpSync(join(top, "engine", "lib"), join(copy, "engine", "lib"), { recursive: true });
  cpSync(kinds, join(copy, "engine", "lib", "kinds.json"));
  symlinkSync(join(top, "engine", "node_modules"), join(copy, "engine", "node_modules"));
  const lib = (file) => import(join(copy, "engine", "lib", file));
  const [agent, lines, answer] = await Promise.all([lib("agent.mjs"), lib("lines.mjs"), lib("answer.mjs")]);
  return { engine: { quickPage: agent.quickPage, collectLines: lines.collectLines, rank: answer.rank },
    remove: () => rmSync(copy, { recursive: true, force: true }) };
}

const days = new Map(readDays("tune").map((d) => [d.name, d]));
const parts = { all: () => true, ...(apart.size ? { "set apart": (d) => apart.has(d.name), others: (d) => !apart.has(d.name) } : {}) };
const totals = Object.fromEntries(Object.keys(parts).map((p) => [p, { hits: 0, questions: 0, ...Object.fromEntries(TEMPLATES.map((t) => [t, {}])) }]));
for (const file of readdirSync(folder).filter((f) => /^fold-\d+\.json$/.test(f)).sort()) {
  const { days: names } = JSON.parse(readFileSync(join(folder, file), "utf8"));
  const { engine, remove } = await engineWith(join(folder, file));
  try {
    for (const [part, keep] of Object.entries(parts)) {
      // The voiced days are read from written ones: only the written days are judged.
      const judged = names.map((n) => days.get(n)).filter((d) => d && !d.name.startsWith("r-") && keep(d));
      const { figures, hits } = quickFigures(judged, engine);
      for (const template of TEMPLATES) add(totals[part][template], figures[template]);
      totals[part].hits += hits;
      totals[part].questions += judged.reduce((n, d) => n + d.questions.length, 0);
    }
    if (show)
      for (const day of names.map((n) => days.get(n)).filter((d) => d && !d.name.startsWith("r-") && !apart.has(d.name)))
        for (const template of TEMPLATES)
          for (const group of engine.quickPage({ action: "quick", records: day.records, allowRemote: false, template }).groups)
            for (const quote of group.items) {
              const label = labelOf(day, quote.text);
              if (!FITS[group.heading].includes(label)) console.log(`  ${day.name} ${template} ${group.heading} ← ${label}: ${quote.text}`);
            }
  } finally {
    remove();
  }
}
for (const [part, t] of Object.entries(totals)) {
  for (const template of TEMPLATES) console.log(`${part} ${row(template, t[template])}`);
  console.log(`${part} question hit@3 ${t.hits}/${t.questions}`);
}
