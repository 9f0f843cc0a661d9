// One recognition of a file for the speech benchmark, in a process of its own so that
// taskset can give it a share of the cores. Prints {seconds, cpuSeconds, passes (of Whisper),
// text, lines, maxRssMB} as JSON,
// each line { start, end, text }.
// Usage: node one.mjs <engine folder> <audio.wav> <model folder> [options as JSON]
// options: those of recognizeFile (streams, threads, beam, windowSeconds, prompt), and
// "words": true for the benchmark's word list.

import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const [engine, audio, model, json = "{}"] = process.argv.slice(2);
const { recognizeFile } = await import(pathToFileURL(join(engine, "speech/run.mjs")));
const options = JSON.parse(json);
if (options.words === true) {
  const { WORDS } = await import(pathToFileURL(join(dirname(fileURLToPath(import.meta.url)), "material.mjs")));
  options.words = WORDS;
}

const lines = [];
let passes = 0;
const started = performance.now();
const cpu = process.cpuUsage();
await recognizeFile(audio, model, {
  onResult: (r) => lines.push(...r.runs.map((run) => ({ start: run.start, end: run.start + run.duration, text: run.text }))),
  onPass: () => passes++,
}, options);
const seconds = (performance.now() - started) / 1000;
const used = process.cpuUsage(cpu);
const cpuSeconds = (used.user + used.system) / 1e6;
const text = lines.map((l) => l.text).join("");
process.stdout.write(`${JSON.stringify({ seconds, cpuSeconds, passes, text, lines, maxRssMB: process.resourceUsage().maxRSS / 1024 })}\n`, () => process.exit(0));
