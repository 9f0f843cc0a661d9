// Speech recogniser benchmark: Norva's recogniser against whisper.cpp itself (pywhispercpp,
// installed into a cache folder for the benchmark only) on the very model files Norva
// converted, greedy and beam 5, each on the same cores with the same threads, one at a
// time. The sets are made here (sets.mjs): clean talk, the same in a noisy room through
// AAC, and repeats around three minutes of silence; the "h" sets are held out of tuning.
// Each row: character error rate, sentences missing, repeats kept, lines over a pause
// longer than 2 s, lines over no speech, seconds and CPU seconds against whisper.cpp with
// the same decoding (CPU time says more on a machine others share: the wall clock there
// counts their work too), Norva's passes of Whisper, and peak memory against whisper.cpp's.
// Usage: node bench_speech.mjs <engine folder> [held|tune|choose|words|words-tune] [standard|accurate|both]
//   held (default): the held-out sets; tune: the sets tuned on; choose: ours only, each
//   decoding (greedy or beam, windows of 28 s or whole stretches), on the tune sets;
//   words: ours without and with the user's word list on talk naming those words (held out;
//   words-tune: the tune share's), names spelt right and lines given a listed word not said.
// NORVA_BENCH_CPUS (default 0-3) pins every run; NORVA_BENCH_THREADS (default: that many) its threads.
// The model files are kept in NORVA_TEST_MODELS or ~/.cache/norva-test-models/models/<model>.

import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const engine = resolve(process.argv[2] ?? "engine");
const plan = process.argv[3] ?? "held";
const models = process.argv[4] ?? "both";
const { CHECKPOINT_FILES, convertedModel, normalizeText } = await import(pathToFileURL(join(engine, "speech/recognizer.mjs")));
const { BEAM, WINDOW_SECONDS } = await import(pathToFileURL(join(engine, "speech/run.mjs")));
const { cacheFolder, modelFolder } = await import(pathToFileURL(join(here, "material.mjs")));
const { NAMED, makeSet } = await import(pathToFileURL(join(here, "sets.mjs")));
const { score, scoreWords } = await import(pathToFileURL(join(here, "score.mjs")));

const cpus = process.env.NORVA_BENCH_CPUS ?? "0-3";
const cpuCount = cpus.split(",").reduce((n, part) => {
  const [a, b = a] = part.split("-").map(Number);
  return n + b - a + 1;
}, 0);
const threads = Number(process.env.NORVA_BENCH_THREADS) || cpuCount;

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

function measure(command, args) {
  return JSON.parse(execFileSync("taskset", ["-c", cpus, command, ...args], { encoding: "utf8", maxBuffer: 64 << 20, stdio: ["ignore", "pipe", "ignore"] }));
}

const ours = (audio, folder, options) => measure(process.execPath, [join(here, "one.mjs"), engine, audio, folder, JSON.stringify({ threads, ...options })]);
const theirs = (python, modelFile, audio, beam) => measure(python, [join(here, "reference.py"), modelFile, audio, String(threads), beam ? "beam" : "greedy"]);

const work = mkdtempSync(join(tmpdir(), "norva-bench-speech-"));
try {
  if (plan.startsWith("words")) {
    const held = plan === "words";
    const { words } = NAMED[held ? "held" : "tune"];
    const folder = await modelFolder(CHECKPOINT_FILES, "whisper-small");
    await convertedModel(folder);
    const set = { name: held ? "hn" : "n", ...makeSet(work, held ? "hn" : "n", Number(process.env.NORVA_BENCH_SECONDS) || 180) };
    console.log(`speech, the user's words ${words.join("、")}: pinned to cores ${cpus}, ${threads} threads; machine load: ${loadavg().map((l) => l.toFixed(1)).join(" ")}`);
    console.log("| set | system | CER | sentences missing | names right | lines given a listed word not said | time |");
    console.log("|---|---|---|---|---|---|---|");
    for (const list of [[], words]) {
      const run = ours(set.path, folder, { words: list });
      const s = score(set.said, run.lines, normalizeText);
      const w = scoreWords(set.said, run.lines, words, normalizeText);
      console.log(`| ${set.name} | 标准 Norva, ${list.length ? "with the list" : "no list"} | ${s.cer.toFixed(1)} % | ${s.missing.length} of ${set.said.length} | ${w.right} of ${w.total} | ${w.leaked} | ${run.seconds.toFixed(1)} s |`);
      // What the held-out set said stays unread.
      if (!held) for (const line of w.leakedLines) console.log(`|   | leaked: ${line.start.toFixed(1)}–${line.end.toFixed(1)} s ${line.text} | | | | | |`);
    }
    rmSync(work, { recursive: true, force: true });
    process.exit(0);
  }
  const python = plan === "choose" ? null : referencePython();
  const held = plan === "held";
  const row = (set, what, run, reference) => {
    const s = score(set.said, run.lines, normalizeText);
    const ratio = reference ? `${(run.seconds / reference.seconds).toFixed(2)} ×` : "";
    const cpuRatio = reference ? `${(run.cpuSeconds / reference.cpuSeconds).toFixed(2)} ×` : "";
    const memory = reference ? `${(run.maxRssMB / reference.maxRssMB).toFixed(2)} ×` : "";
    console.log(`| ${set.name} | ${what} | ${s.cer.toFixed(1)} % | ${s.missing.length} of ${set.said.length} | ${s.repeats.kept} of ${s.repeats.total} | ${s.overPause} | ${s.invented} | ${run.seconds.toFixed(1)} s | ${ratio} | ${run.cpuSeconds.toFixed(0)} s | ${cpuRatio} | ${run.passes ?? "—"} | ${run.maxRssMB.toFixed(0)} MB | ${memory} |`);
    // What the held-out sets said stays unread.
    if (s.missing.length && !held) console.log(`|   | missing: ${s.missing.slice(0, 6).join(" ")} | | | | | | | | | | | | |`);
  };
  console.log(`speech: pinned to cores ${cpus}, ${threads} threads for every system; default decoding ${BEAM ? "beam 5" : "greedy"}, windows of ${WINDOW_SECONDS} s`);
  console.log(`machine load: ${loadavg().map((l) => l.toFixed(1)).join(" ")} (1, 5, 15 min)`);
  console.log("| set | system | CER | sentences missing | repeats kept | lines over a pause > 2 s | invented lines | time | vs whisper.cpp, same decoding | CPU time | vs whisper.cpp | passes | peak memory | vs whisper.cpp |");
  console.log("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|");
  const wanted = [["whisper-small", "标准"], ["whisper-large-v3-turbo", "高精度"]]
    .filter(([name]) => models === "both" || (models === "standard") === (name === "whisper-small"));
  for (const [name, label] of wanted) {
    const folder = await modelFolder(CHECKPOINT_FILES, name);
    const modelFile = await convertedModel(folder);
    const small = name === "whisper-small";
    // The large model is some four times slower: shorter sets, and greedy only for whisper.cpp.
    const kinds = small ? ["a", "b", "c"] : ["a", "b"];
    for (const kind of kinds) {
      const setName = held ? `h${kind}` : kind;
      const set = { name: small ? setName : setName.toUpperCase(), ...makeSet(work, setName, Number(process.env.NORVA_BENCH_SECONDS) || (small ? 300 : 120)) };
      if (plan === "choose") {
        for (const beam of [false, true]) {
          for (const windowSeconds of [28, 600]) {
            row(set, `${label} ours, ${beam ? "beam 5" : "greedy"}, windows ${windowSeconds === 28 ? "of 28 s" : "whole stretches"}`, ours(set.path, folder, { beam, windowSeconds }));
          }
        }
        continue;
      }
      const decodings = small ? [false, true] : [false];
      for (const beam of decodings) {
        const reference = theirs(python, modelFile, set.path, beam);
        row(set, `${label} whisper.cpp, ${beam ? "beam 5" : "greedy"}`, reference);
        row(set, `${label} Norva, ${beam ? "beam 5" : "greedy"}${beam === BEAM ? " (default)" : ""}`, ours(set.path, folder, { beam }), reference);
      }
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
