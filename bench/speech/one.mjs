// One recognition of a file for the speech benchmark, in a process of its own so that
// taskset can give it a share of the cores. Prints {seconds, text, maxRssMB} as JSON.
// Usage: node one.mjs <engine folder> <audio.wav> <model folder> <streams|default> <threads|default> <prompt|noprompt> [words]

import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const [engine, audio, model, streams, threads, prompt, words] = process.argv.slice(2);
const { recognizeFile } = await import(pathToFileURL(join(engine, "speech/run.mjs")));
const options = {};
if (streams !== "default") options.streams = Number(streams);
if (threads !== "default") options.threads = Number(threads);
if (prompt === "noprompt") options.prompt = "";
if (words === "words") {
  const { WORDS } = await import(pathToFileURL(join(dirname(fileURLToPath(import.meta.url)), "material.mjs")));
  options.words = WORDS;
}

let text = "";
const started = performance.now();
await recognizeFile(audio, model, { onResult: (r) => (text += r.runs.map((run) => run.text).join("")) }, options);
const seconds = (performance.now() - started) / 1000;
process.stdout.write(`${JSON.stringify({ seconds, text, maxRssMB: process.resourceUsage().maxRSS / 1024 })}\n`, () => process.exit(0));
