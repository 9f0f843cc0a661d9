// Speech recogniser benchmark over a 10-minute Mandarin recording with pauses (espeak-ng
// sentences, over and over): real-time factor with the default settings on all cores and
// on shares of 2, 4 and 8 cores (taskset), one recogniser against two side by side, peak
// memory, and the character error rate with and without the prompt. The reference is
// whisper.cpp itself (pywhispercpp from PyPI, installed into a cache folder for the
// benchmark only) given the whole file, on the same model file and the same cores.
// Usage: node bench_speech.mjs <engine folder>
// The model files are kept in NORVA_TEST_MODELS or ~/.cache/norva-test-models/models/whisper-small.

import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { availableParallelism, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const engine = resolve(process.argv[2] ?? "engine");
const { CHECKPOINT_FILES, convertedModel, normalizeText } = await import(pathToFileURL(join(engine, "speech/recognizer.mjs")));
const { NAME, cacheFolder, longRecording, modelFolder } = await import(pathToFileURL(join(here, "material.mjs")));

// whisper.cpp through pywhispercpp, in a virtual environment of the benchmark's own.
function referencePython() {
  const venv = join(cacheFolder(), "bench-venv");
  const python = join(venv, "bin", "python");
  if (!existsSync(python)) execFileSync("python3", ["-m", "venv", venv], { stdio: "inherit" });
  try {
    execFileSync(python, ["-c", "import pywhispercpp"], { stdio: "ignore" });
  } catch {
    execFileSync(python, ["-m", "pip", "install", "-q", "pywhispercpp==1.5.1"], { stdio: "inherit" });
  }
  return python;
}

const work = mkdtempSync(join(tmpdir(), "norva-bench-speech-"));

const characters = (text) => [...text].filter((c) => /[\p{L}\p{N}]/u.test(c));

function editDistance(a, b) {
  let row = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const next = [i];
    for (let j = 1; j <= b.length; j++) {
      next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    row = next;
  }
  return row[b.length];
}

function measure(command, args) {
  return JSON.parse(execFileSync(command, args, { encoding: "utf8", maxBuffer: 64 << 20, stdio: ["ignore", "pipe", "ignore"] }));
}

const cpus = (n) => `0-${n - 1}`;

try {
  const cores = availableParallelism();
  const { path: long, length, said } = longRecording(work);
  const reference = characters(said.join(""));
  const cer = (text) => (100 * editDistance(reference, characters(normalizeText(text)))) / reference.length;

  const folder = await modelFolder(CHECKPOINT_FILES);
  const modelFile = await convertedModel(folder);
  const python = referencePython();
  console.log(`speech: ${NAME} (8-bit), ${said.length} sentences by espeak-ng over ${length.toFixed(0)} s, ${cores} cores here`);

  const ours = (share, streams, threads, prompt = "prompt") => {
    const args = [join(here, "one.mjs"), engine, long, folder, String(streams), String(threads), prompt];
    return share ? measure("taskset", ["-c", cpus(share), process.execPath, ...args]) : measure(process.execPath, args);
  };
  const whisperCpp = (share) => measure("taskset", ["-c", cpus(share), python, join(here, "reference.py"), modelFile, long, String(share)]);
  const line = (what, run) =>
    console.log(`  ${what.padEnd(46)} RTF ${(run.seconds / length).toFixed(3)}  (${run.seconds.toFixed(1)} s)  CER ${cer(run.text).toFixed(1)} %  peak ${run.maxRssMB.toFixed(0)} MB`);

  const all = ours(0, "default", "default");
  line(`ours, default settings, all ${cores} cores`, all);
  const bare = ours(0, "default", "default", "noprompt");
  line(`ours, default settings, all cores, no prompt`, bare);

  for (const share of [2, 4]) {
    if (share > cores) continue;
    const mine = ours(share, "default", "default");
    const theirs = whisperCpp(share);
    line(`ours, default settings, ${share} cores`, mine);
    line(`whisper.cpp (pywhispercpp), whole file, ${share} cores`, theirs);
    console.log(`  → ours / whisper.cpp time on ${share} cores: ${(mine.seconds / theirs.seconds).toFixed(2)} (below 1 is faster)`);
  }

  if (cores >= 8) {
    const single8 = ours(8, 1, 8);
    const single4 = ours(8, 1, 4);
    const parallel = ours(8, 2, 4);
    line("ours, 8 cores, one recogniser of 8 threads", single8);
    line("ours, 8 cores, one recogniser of 4 threads", single4);
    line("ours, 8 cores, two recognisers of 4 threads", parallel);
    console.log(`  → two side by side against one: ${(single8.seconds / parallel.seconds).toFixed(2)} × (8 threads), ${(single4.seconds / parallel.seconds).toFixed(2)} × (4 threads)`);
  }
  console.log("  targets: RTF ≤ 0.15 on 4 cores; no slower than whisper.cpp there; CER no worse than whisper.cpp on the whole file");
} finally {
  rmSync(work, { recursive: true, force: true });
}
