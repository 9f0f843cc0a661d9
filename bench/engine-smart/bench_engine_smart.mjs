// Times the smart daily report of a 1-hour meeting (about 9 000 characters) through the engine
// process as the application starts it, pinned to two cores, against a bare node-llama-cpp
// run (bare.mjs) that loads the same model and evaluates as many prompt tokens and generates
// as many tokens. The model is the converted SmolLM2-135M test model, not the release model.
// Then the week case: the smart report of five 8-hour days against that of one 8-hour day,
// both through the engine in the same run (0 week rounds leaves it out).
// Usage: node bench_engine_smart.mjs <node executable> <resources folder> [rounds] [week rounds]
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { meetingDay } from "../../engine/test/support/day.mjs";
import { testModel } from "../../engine/test/support/test-model.mjs";
import { idlestCores } from "../cores.mjs";

const [node, resources, rounds = "3", weekRounds = "1"] = process.argv.slice(2);
const BARE = fileURLToPath(new URL("bare.mjs", import.meta.url));


// One hour of meeting talk: the fixture day's lines in order, again and again, until about
// 9 000 characters, spread evenly over the hour.
function hourMeeting() {
  const said = meetingDay().flatMap((r) => r.segments.map((s) => s.text));
  const texts = [];
  let characters = 0;
  for (let i = 0; characters < 9000; i++) {
    texts.push(said[i % said.length]);
    characters += said[i % said.length].length;
  }
  const step = 3600 / texts.length;
  return { characters, record: { id: "0".repeat(31) + "1", time: "10:00",
    segments: texts.map((text, i) => ({ start: Math.round(i * step * 10) / 10, text })) } };
}

// An 8-hour working day: eight recordings of an hour, about 60 000 characters, a line every
// 10.4 s; each day of the week starts elsewhere in the fixture's talk so days differ.
function workDay(dayOfWeek, date) {
  const said = meetingDay().flatMap((r) => r.segments.map((s) => s.text));
  const records = [];
  let n = dayOfWeek * 37;
  for (let hour = 0; hour < 8; hour++) {
    const segments = [];
    for (let start = 0; start < 3600; start += 10.4, n++) segments.push({ start: Math.round(start * 10) / 10, text: said[n % said.length] });
    records.push({ id: (dayOfWeek * 8 + hour + 1).toString(16).padStart(32, "0"), ...(date ? { date } : {}),
      time: `${String(9 + hour).padStart(2, "0")}:00`, segments });
  }
  return records;
}

const environment = (root) => ({ HOME: root, TMPDIR: root, NODE_NO_WARNINGS: "1", PATH: "/usr/bin:/bin",
  DSH_TELEMETRY_DISABLED: "1" });

function timed(args, options) {
  // Each run gets the two cores that were idlest just before it starts.
  const cores = idlestCores(2, 0.5);
  const start = performance.now();
  const result = spawnSync("taskset", ["-c", cores, ...args], { maxBuffer: 64 * 1024 * 1024, ...options });
  const seconds = (performance.now() - start) / 1000;
  if (result.status !== 0) throw new Error(`${args.join(" ")}: status ${result.status}\n${result.stderr}`);
  return { seconds, cores, stdout: result.stdout.toString("utf8"), stderr: result.stderr.toString("utf8") };
}

// The engine's own account of each model call, from its standard error.
function enginePhases(stderr) {
  const phases = { promptSeconds: 0, generateSeconds: 0, inputTokens: 0, outputTokens: 0 };
  phases.calls = [];
  for (const m of stderr.matchAll(/\[smart\] prompt (\d+) tokens ([\d.]+) s; generated (\d+) tokens ([\d.]+) s/g)) {
    phases.calls.push(`${m[1]}:${m[3]}`);
    phases.inputTokens += Number(m[1]);
    phases.promptSeconds += Number(m[2]);
    phases.outputTokens += Number(m[3]);
    phases.generateSeconds += Number(m[4]);
  }
  return phases;
}

const rates = (p) => `prompt ${p.promptSeconds.toFixed(2)} s = ${(p.inputTokens / p.promptSeconds).toFixed(0)} tokens/s, `
  + `generation ${p.generateSeconds.toFixed(2)} s = ${(p.outputTokens / p.generateSeconds).toFixed(1)} tokens/s`;
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const model = await testModel();
const root = mkdtempSync(join(tmpdir(), "norva-bench-"));
try {
  mkdirSync(join(root, "models"));
  symlinkSync(model, join(root, "models", "Qwen3-0.6B-Q8_0.gguf"));
  const { characters, record } = hourMeeting();
  const request = JSON.stringify({ action: "smart", template: "每日回顾", records: [record], allowRemote: false });
  const textFile = join(tmpdir(), `norva-bench-text-${process.pid}.txt`);
  writeFileSync(textFile, record.segments.map((s) => s.text).join("\n"));

  console.log(`engine-smart: 1-hour meeting, ${record.segments.length} lines, ${characters} characters; `
    + `2 cores (taskset, the idlest two); model SmolLM2-135M-Instruct Q8_0 (test model, not the release Qwen3-0.6B)`);
  const engine = [];
  const bare = [];
  for (let round = 1; round <= Number(rounds); round++) {
    const run = timed([node, join(resources, "native-agent.mjs"), root], { input: request, cwd: root, env: environment(root) });
    const page = JSON.parse(run.stdout);
    if (page.fallback !== false) throw new Error(`the engine fell back: ${page.notice}`);
    const quotes = page.groups.reduce((n, g) => n + g.items.length, 0);
    engine.push(run.seconds);
    const own = enginePhases(run.stderr);
    if (own.inputTokens !== page.inputTokens || own.outputTokens !== page.outputTokens)
      throw new Error("the engine's page and its log disagree on the token counts");
    const reference = timed([node, BARE, resources, model, own.calls.join(","), textFile],
      { cwd: root, env: environment(root) });
    const phases = JSON.parse(reference.stdout);
    bare.push(reference.seconds);
    console.log(`round ${round}: engine ${run.seconds.toFixed(2)} s on cores ${run.cores} (${page.inputTokens} prompt tokens, `
      + `${page.outputTokens} generated, ${page.groups.length} sections, ${quotes} quotes, ${own.calls.length} model calls; ${rates(own)})`);
    console.log(`round ${round}: bare   ${reference.seconds.toFixed(2)} s on cores ${reference.cores} (${rates(phases)}); `
      + `overhead ratio ${(run.seconds / reference.seconds).toFixed(3)}`);
  }
  const best = (values) => Math.min(...values);
  if (engine.length) console.log(`engine wall: best ${best(engine).toFixed(2)} s, median ${median(engine).toFixed(2)} s; `
    + `bare: best ${best(bare).toFixed(2)} s, median ${median(bare).toFixed(2)} s`);
  if (engine.length) console.log(`overhead ratio: best/best ${(best(engine) / best(bare)).toFixed(3)}, median/median `
    + `${(median(engine) / median(bare)).toFixed(3)} (target ≤ 1.15; 1-hour report target 60 s on 2 cores)`);
  rmSync(textFile, { force: true });

  if (Number(weekRounds) > 0) {
    const report = (records) => JSON.stringify({ action: "smart", template: "每日回顾", records, allowRemote: false });
    const cases = [
      { name: "8-hour day", request: report(workDay(0)), seconds: [] },
      { name: "week of five 8-hour days", request: report([0, 1, 2, 3, 4].flatMap((d) => workDay(d, `2025-03-0${3 + d}`))),
        seconds: [] },
    ];
    for (let round = 1; round <= Number(weekRounds); round++) {
      for (const one of cases) {
        const run = timed([node, join(resources, "native-agent.mjs"), root], { input: one.request, cwd: root, env: environment(root) });
        const page = JSON.parse(run.stdout);
        if (page.fallback !== false) throw new Error(`the engine fell back: ${page.notice}`);
        const own = enginePhases(run.stderr);
        one.seconds.push(run.seconds);
        console.log(`week case, round ${round}: ${one.name} ${run.seconds.toFixed(2)} s on cores ${run.cores} `
          + `(${(one.request.length / 1024).toFixed(0)} KB request, ${own.calls.length} model calls, ${page.inputTokens} prompt tokens, `
          + `${page.outputTokens} generated, ${page.groups.reduce((q, g) => q + g.items.length, 0)} quotes; notice: ${page.notice})`);
      }
    }
    const [day, week] = cases.map((one) => median(one.seconds));
    console.log(`week case: day median ${day.toFixed(2)} s, week median ${week.toFixed(2)} s; week / day ${(week / day).toFixed(2)} `
      + `(target ≤ 3)`);
  }
} finally {
  rmSync(root, { recursive: true, force: true });
}
