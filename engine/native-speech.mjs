// Norva's Mandarin speech recogniser: one recording per process.
// Usage: node native-speech.mjs <audio.wav> <models folder> [model name]
// Writes one JSON line per stretch of speech to stdout,
//   {"start": seconds, "runs": [{"text", "start", "duration"}]},
// and exits 0 when the whole file is done, 1 on any failure. Diagnostics go to stderr.

import { join } from "node:path";

import { DEFAULT_MODEL, Recognizer, convertedModel } from "./speech/recognizer.mjs";
import { speechStretches } from "./speech/vad.mjs";
import { readSamples, sampleCount } from "./speech/wav.mjs";

async function main() {
  const [audio, models, name = DEFAULT_MODEL] = process.argv.slice(2);
  if (!audio || !models) throw new Error("usage: native-speech.mjs <audio.wav> <models folder> [model name]");
  // Fail on an unreadable file before spending seconds on the model.
  await sampleCount(audio);
  const recognizer = new Recognizer(await convertedModel(join(models, name)));
  for await (const stretch of speechStretches(readSamples(audio))) {
    const runs = await recognizer.recognize(stretch);
    if (runs.length === 0) continue;
    process.stdout.write(`${JSON.stringify({ start: stretch.start, runs })}\n`);
  }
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
