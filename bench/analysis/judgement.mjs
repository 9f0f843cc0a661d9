// Fits the rule that weighs the model's judgement of a line's kind against the classifier's
// (engine/lib/judgement.json), on the tune days only.
//   node judgement.mjs read tune FILE [cores]   the model's kind probabilities of every line of
//                                               the set, into FILE (JSON, text → probabilities)
//   node judgement.mjs fit FILE                 grid-fits { weight, least } on the tune days but
//                                               every fourth, which is kept unread to check it;
//                                               writes engine/lib/judgement.json
//   node judgement.mjs check FILE               the fitted rule on every fourth tune day
// The stand-in is granite-3.3-2b-instruct Q8_0 (the release Qwen3-0.6B cannot be had here).
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";

import { combinedJudge, modelKinds, RULE_FILE } from "../../engine/lib/judgement.mjs";
import { collectLines } from "../../engine/lib/lines.mjs";
import { testModel } from "../../engine/test/support/test-model.mjs";
import { labelOf, readDays } from "./days.mjs";

const [what, ...rest] = process.argv.slice(2);
const [set, file, cores = "12-14"] = what === "read" ? rest : ["tune", rest[0]];

// What a wrong kind costs: a hedge read as firm is what readers notice most (as in training).
const FIRM = new Set(["promise", "task", "decision"]);
export function cost(truth, said) {
  if (truth === said) return 0;
  if (truth === "hedge" && FIRM.has(said)) return 3;
  // A promise and a task both go under the to-dos of two templates.
  if (FIRM.has(truth) && FIRM.has(said) && truth !== "decision" && said !== "decision") return 0.5;
  return 1;
}

/** The labelled lines of days: { text, label } for each line the engine reads. */
function labelled(days) {
  return days.flatMap((day) => collectLines(day.records).map((line) => ({ text: line.text, label: labelOf(day, line.text) })))
    .filter((l) => l.label);
}

function total(lines, kinds, rule) {
  let sum = 0;
  let right = 0;
  for (const { text, label } of lines) {
    const said = combinedJudge(text, kinds[text.trim()], rule).label;
    sum += cost(label, said);
    right += said === label ? 1 : 0;
  }
  return { cost: sum, right, of: lines.length };
}

const kept = (days) => days.filter((_, i) => i % 4 === 3);
const fitted = (days) => days.filter((_, i) => i % 4 !== 3);

async function read() {
  if (set !== "tune") throw new Error("the rule is fitted on the tune days only");
  spawnSync("taskset", ["-a", "-p", "-c", cores, String(process.pid)], { stdio: "ignore" });
  const { openModel } = await import("../../engine/lib/model.mjs");
  const model = await openModel(await testModel(undefined, "granite"), { threads: 3 });
  const out = existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : {};
  try {
    for (const day of readDays(set)) {
      const texts = [...new Set(collectLines(day.records).map((l) => l.text.trim()))].filter((t) => !out[t]);
      const { kinds } = await modelKinds(texts, model);
      texts.forEach((t, i) => (out[t] = kinds[i]));
      writeFileSync(file, JSON.stringify(out));
      console.log(`${day.name}: ${texts.length} lines`);
    }
  } finally {
    await model.close();
  }
}

function fit() {
  const kinds = JSON.parse(readFileSync(file, "utf8"));
  const lines = labelled(fitted(readDays("tune")));
  let best;
  for (let w = 0; w <= 2.001; w += 0.1) for (const least of [0.3, 0.35, 0.4, 0.45, 0.5, 0.55]) {
    const rule = { weight: Number(w.toFixed(1)), least };
    const t = total(lines, kinds, rule);
    if (!best || t.cost < best.t.cost) best = { rule, t };
  }
  const base = total(lines, kinds, { weight: 0 });
  console.log(`classifier alone: cost ${base.cost}, ${base.right}/${base.of} right`);
  console.log(`fitted ${JSON.stringify(best.rule)}: cost ${best.t.cost}, ${best.t.right}/${best.t.of} right`);
  writeFileSync(RULE_FILE, `${JSON.stringify(best.rule)}\n`);
}

function check() {
  const kinds = JSON.parse(readFileSync(file, "utf8"));
  const lines = labelled(kept(readDays("tune")));
  const base = total(lines, kinds, { weight: 0 });
  const rule = JSON.parse(readFileSync(RULE_FILE, "utf8"));
  const t = total(lines, kinds, rule);
  console.log(`kept tune days: classifier alone cost ${base.cost}, ${base.right}/${base.of}; with the model ${JSON.stringify(rule)} cost ${t.cost}, ${t.right}/${t.of}`);
}

if (what === "read") await read();
else if (what === "fit") fit();
else if (what === "check") check();
else console.error("usage: node judgement.mjs read tune FILE [cores] | fit FILE | check FILE");
