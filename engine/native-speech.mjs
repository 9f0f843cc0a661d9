// Norva's Mandarin speech recogniser: one recording per process.
// Usage: node native-speech.mjs <audio.wav> <models folder> [model name]
// Writes to stdout, one JSON object per line:
//   {"start": seconds, "runs": [{"text", "start", "duration"}]}  for each piece of speech heard,
//   {"preparing": share}                                       while the model is converted on first use (0 to 1),
//   {"progress": seconds, "duration": seconds}                 when the model is ready, after each pass and each window,
//   {"done": seconds}                                          last, once the whole file is done;
// then exits 0. When it cannot run here (the model does not fit in the memory available) it
// writes {"refused": text}, the reason for the user, and exits 1; on any other failure it
// writes a diagnostic to stderr and exits 1. NORVA_SPEECH_WORDS holds the user's own words,
// one a line; NORVA_SPEECH_CORES the cores it may use; NORVA_SPEECH_FROM, for a run going on
// from an earlier one, the seconds that one heard up to (a window's end, as its progress
// said): only what follows is heard, and progress starts there.

import { join } from "node:path";

import { DEFAULT_MODEL } from "./speech/recognizer.mjs";
import { Refusal, recognizeFile } from "./speech/run.mjs";
import { sampleCount, SAMPLE_RATE } from "./speech/wav.mjs";

const write = (object) => process.stdout.write(`${JSON.stringify(object)}\n`);

// Ends the process once stdout has taken everything: nothing the recogniser leaves running
// may keep it alive after its last line.
function exit(code) {
  process.stdout.write("", () => process.exit(code));
}

async function main() {
  const [audio, models, name = DEFAULT_MODEL] = process.argv.slice(2);
  if (!audio || !models) throw new Error("usage: native-speech.mjs <audio.wav> <models folder> [model name]");
  const duration = (await sampleCount(audio)) / SAMPLE_RATE;
  const round = (seconds) => Math.round(seconds * 1000) / 1000;
  // The cores the program lets the recogniser have; all of them when it does not say.
  const cores = Number.parseInt(process.env.NORVA_SPEECH_CORES ?? "", 10);
  await recognizeFile(
    audio,
    join(models, name),
    {
      onResult: write,
      onProgress: (seconds) => write({ progress: round(seconds), duration: round(duration) }),
      onPreparing: (share) => write({ preparing: share }),
    },
    {
      cores: cores > 0 ? cores : undefined,
      words: (process.env.NORVA_SPEECH_WORDS ?? "").split("\n"),
      from: Number.parseFloat(process.env.NORVA_SPEECH_FROM ?? "") || 0,
    },
  );
  write({ done: round(duration) });
}

main().then(
  () => exit(0),
  (failure) => {
    if (failure instanceof Refusal) write({ refused: failure.message });
    console.error(failure?.stack ?? String(failure));
    exit(1);
  },
);
