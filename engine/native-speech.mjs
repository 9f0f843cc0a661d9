// Norva's Mandarin speech recogniser: one recording per process.
// Usage: node native-speech.mjs <audio.wav> <models folder> [model name]
// Writes one JSON line per stretch of speech to stdout,
//   {"start": seconds, "runs": [{"text", "start", "duration"}]},
// and exits 0 when the whole file is done, 1 on any failure. Diagnostics go to stderr.

import { join } from "node:path";

import { DEFAULT_MODEL } from "./speech/recognizer.mjs";
import { recognizeFile } from "./speech/run.mjs";

async function main() {
  const [audio, models, name = DEFAULT_MODEL] = process.argv.slice(2);
  if (!audio || !models) throw new Error("usage: native-speech.mjs <audio.wav> <models folder> [model name]");
  await recognizeFile(audio, join(models, name), (result) => {
    process.stdout.write(`${JSON.stringify(result)}\n`);
  });
}

main().then(
  () => {
    process.exitCode = 0;
  },
  (failure) => {
    console.error(failure?.stack ?? String(failure));
    process.exitCode = 1;
  },
);
