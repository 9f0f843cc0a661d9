// Speech recogniser benchmark over a 10-minute Mandarin recording with pauses (espeak-ng
// sentences, some said again a few lines later, a few names): for each speech model on a
// share of 4 cores (taskset), real-time factor, character error rate, peak memory, the
// sentences missing and the names written right with the user's word list and without it;
// then, for the standard model, all cores and shares of 2 and 8, one recogniser against two
// side by side, and the prompt left out. The reference is whisper.cpp itself (pywhispercpp
// from PyPI, installed into a cache folder for the benchmark only) given the whole file, on
// the same model file and the same cores.
// Usage: node bench_speech.mjs <engine folder> [models|standard|accurate]   (the comparison on 4 cores
// only, of both models or of one); NORVA_BENCH_SECONDS shortens the recording.
// The model files are kept in NORVA_TEST_MODELS or ~/.cache/norva-test-models/models/<model>;
// large-v3-turbo's 1.6 GB are fetched there on the first run.

import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { availableParallelism, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const engine = resolve(process.argv[2] ?? "engine");
const { CHECKPOINT_FILES, TAKES_WORDS, convertedModel, normalizeText } = await import(pathToFileURL(join(engine, "speech/recognizer.mjs")));
const { WORDS, cacheFolder, longRecording, modelFolder } = await import(pathToFileURL(join(here, "material.mjs")));
// "models": the comparison of the models on 4 cores only; "standard" or "accurate": of that one only.
const only = { standard: "whisper-small", accurate: "whisper-large-v3-turbo" }[process.argv[3]];
const onlyModels = process.argv[3] === "models" || only !== undefined;
const MODELS = [["whisper-small", "标准"], ["whisper-large-v3-turbo", "高精度"]].filter(([name]) => !only || name === only);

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

// Which characters of the reference the text keeps: an edit-distance alignment, each
// reference character marked kept when it is matched or substituted, lost when deleted.
function keptCharacters(reference, text) {
  const n = reference.length;
  const m = text.length;
  const width = m + 1;
  const cost = new Uint32Array((n + 1) * width);
  for (let j = 0; j <= m; j++) cost[j] = j;
  for (let i = 1; i <= n; i++) {
    cost[i * width] = i;
    for (let j = 1; j <= m; j++) {
      const same = reference[i - 1] === text[j - 1] ? 0 : 1;
      cost[i * width + j] = Math.min(cost[(i - 1) * width + j] + 1, cost[i * width + j - 1] + 1, cost[(i - 1) * width + j - 1] + same);
    }
  }
  const kept = new Array(n).fill(false);
  for (let i = n, j = m; i > 0;) {
    const here = cost[i * width + j];
    if (j > 0 && here === cost[(i - 1) * width + j - 1] + (reference[i - 1] === text[j - 1] ? 0 : 1)) {
      kept[i - 1] = true;
      i--;
      j--;
    } else if (here === cost[(i - 1) * width + j] + 1) {
      i--;
    } else {
      j--;
    }
  }
  return kept;
}

// The sentences said of which the text lost most characters.
function missingSentences(said, text) {
  const kept = keptCharacters(characters(said.join("")), characters(normalizeText(text)));
  let at = 0;
  const missing = [];
  for (const sentence of said) {
    const length = characters(sentence).length;
    const share = kept.slice(at, at + length).filter(Boolean).length / Math.max(1, length);
    if (share < 0.5) missing.push(sentence);
    at += length;
  }
  return missing;
}

// How many times the names were said, and written right (at most as often as said).
function namesRight(said, text) {
  const count = (haystack, needle) => haystack.split(needle).length - 1;
  const written = normalizeText(text);
  let right = 0;
  let total = 0;
  for (const name of WORDS) {
    const times = said.filter((s) => s.includes(name)).length;
    total += times;
    right += Math.min(times, count(written, name));
  }
  return { right, total };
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

  const python = referencePython();
  console.log(`speech: ${said.length} sentences by espeak-ng over ${length.toFixed(0)} s, ${cores} cores here`);
  const line = (what, run) =>
    console.log(`  ${what.padEnd(52)} RTF ${(run.seconds / length).toFixed(3)}  (${run.seconds.toFixed(1)} s)  CER ${cer(run.text).toFixed(1)} %  peak ${run.maxRssMB.toFixed(0)} MB`);
  const told = (run) => {
    const missing = missingSentences(said, run.text);
    const names = namesRight(said, run.text);
    console.log(`  ${"".padEnd(52)} sentences missing ${missing.length} of ${said.length}${missing.length ? `: ${missing.slice(0, 4).join(" ")}` : ""}  names right ${names.right} / ${names.total}`);
  };

  // Each model on 4 cores: ours with the word list and without it, whisper.cpp on the whole file.
  const share = Math.min(4, cores);
  for (const [name, label] of MODELS) {
    const folder = await modelFolder(CHECKPOINT_FILES, name);
    const modelFile = await convertedModel(folder);
    const run = (words) => measure("taskset", ["-c", cpus(share), process.execPath, join(here, "one.mjs"), engine, long, folder,
      "default", "default", "prompt", words]);
    // A model that is not given the word list runs once.
    const listed = TAKES_WORDS.has(name) ? run("words") : null;
    if (listed) {
      line(`${label} ${name}, ours, word list, ${share} cores`, listed);
      told(listed);
    }
    const unlisted = run("nowords");
    line(`${label} ${name}, ours, no word list, ${share} cores`, unlisted);
    told(unlisted);
    const theirs = measure("taskset", ["-c", cpus(share), python, join(here, "reference.py"), modelFile, long, String(share)]);
    line(`${label} ${name}, whisper.cpp, whole file, ${share} cores`, theirs);
    told(theirs);
    for (const [what, run] of [["word list", listed], ["no word list", unlisted]].filter(([, r]) => r)) {
      console.log(`  → ours (${what}) / whisper.cpp: time ${(run.seconds / theirs.seconds).toFixed(2)}, CER ${(cer(run.text) - cer(theirs.text)).toFixed(1)} points (below 1 and 0 is better)`);
    }
  }
  console.log("  targets: 高精度 no worse than whisper.cpp with its model file in CER and time; no sentence missing; most names right with the list");
  if (!onlyModels) {

  const folder = await modelFolder(CHECKPOINT_FILES);
  const modelFile = await convertedModel(folder);
  console.log("speech: whisper-small (8-bit) on shares of the cores");

  const ours = (share, streams, threads, prompt = "prompt") => {
    const args = [join(here, "one.mjs"), engine, long, folder, String(streams), String(threads), prompt];
    return share ? measure("taskset", ["-c", cpus(share), process.execPath, ...args]) : measure(process.execPath, args);
  };
  const whisperCpp = (share) => measure("taskset", ["-c", cpus(share), python, join(here, "reference.py"), modelFile, long, String(share)]);

  const all = ours(0, "default", "default");
  line(`ours, default settings, all ${cores} cores`, all);
  const bare = ours(0, "default", "default", "noprompt");
  line(`ours, default settings, all cores, no prompt`, bare);

  for (const share of [2]) {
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
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
