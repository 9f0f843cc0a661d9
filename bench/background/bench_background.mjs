// Background transcription benchmark: the window's event-loop latency (a 10 ms timer probe on
// the main thread) while the 10-minute speech file is transcribed, against the same probe with
// nothing running in the same run, on this machine and on a 4-core share (taskset); and the
// real-time factor under each rule for the recogniser's cores (all of them, or half, both at
// the lower priority the program gives it), idle and with busy loops holding half the cores.
// Usage: node bench_background.mjs <bench_background> <engine folder>
// NORVA_BENCH_SHARES (default "0,4": this machine and a 4-core share), NORVA_BENCH_LOADS
// ("idle,busy") and NORVA_BENCH_RULES ("all,half") choose the cases; each takes minutes.

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { availableParallelism, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const [probe, engineArgument] = process.argv.slice(2);
const engine = resolve(engineArgument ?? "engine");
const { CHECKPOINT_FILES, convertedModel } = await import(pathToFileURL(join(engine, "speech/recognizer.mjs")));
const { longRecording, modelFolder } = await import(pathToFileURL(join(here, "../speech/material.mjs")));

const work = mkdtempSync(join(tmpdir(), "norva-bench-background-"));
try {
  const { path: audio, length } = longRecording(work);
  const folder = await modelFolder(CHECKPOINT_FILES);
  await convertedModel(folder); // converted once, outside the timings
  const cores = availableParallelism();
  const run = (share, given, busy) => {
    const args = [probe, engine, folder, audio, String(given), String(busy)];
    const command = share ? ["taskset", ["-c", `0-${share - 1}`, ...args]] : [args[0], args.slice(1)];
    // A transcription that fails (a recogniser starved past its five silent minutes) is a result too.
    try {
      return JSON.parse(execFileSync(command[0], command[1], { encoding: "utf8", stdio: ["ignore", "pipe", "inherit"] }));
    } catch (failure) {
      return JSON.parse(failure.stdout);
    }
  };
  const half = (n) => Math.max(2, Math.floor(n / 2));
  console.log(`background transcription: ${length.toFixed(0)} s of speech, ${cores} cores here; probe lateness in ms`);
  const chosen = (name, fallback) => (process.env[name] ?? fallback).split(",");
  for (const share of chosen("NORVA_BENCH_SHARES", "0,4").map(Number)) {
    const n = share || cores;
    if (n > cores) continue;
    const loads = chosen("NORVA_BENCH_LOADS", "idle,busy");
    for (const busy of [0, Math.floor(n / 2)].filter((b) => loads.includes(b ? "busy" : "idle"))) {
      const rules = chosen("NORVA_BENCH_RULES", "all,half");
      for (const [rule, given] of [["all cores", n], ["half the cores", half(n)]].filter(([r]) => rules.includes(r.split(" ")[0]))) {
        const r = run(share, given, busy);
        const where = share ? `${share}-core share` : "this machine";
        console.log(
          `  ${where.padEnd(13)} ${busy ? `${busy} busy`.padEnd(8) : "idle".padEnd(8)} ${rule.padEnd(15)} (${String(given).padStart(2)})` +
            (r.failure ? `  FAILED after ${r.seconds.toFixed(0)} s: ${r.failure}` : "") +
            `  RTF ${r.rtf.toFixed(3)}  probe p50 ${r.runP50.toFixed(2)} / p99 ${r.runP99.toFixed(2)}` +
            `  (nothing running: p50 ${r.idleP50.toFixed(2)} / p99 ${r.idleP99.toFixed(2)}; p99 ratio ${(r.runP99 / Math.max(r.idleP99, 0.01)).toFixed(2)})` +
            `  target p99 ≤ 50 ms: ${r.runP99 <= 50 ? "met" : "missed"}`,
        );
      }
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
