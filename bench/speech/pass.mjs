// One pass of Whisper over one clip, Norva's addon against whisper.cpp through pywhispercpp
// (reference.py) and the binding Norva used before (@napi-rs/whisper, when installed), with
// the same decoding parameters (whisper.cpp's defaults, Mandarin, no prompt) and the same
// threads on the same cores. The runs take turns so that a change in the machine's load
// falls on all of them; each loads its model before the clock starts.
// Usage: node pass.mjs <engine folder> [clip.wav|- [model file|- [rounds=5 [greedy|beam]]]]
//   "-" or nothing: 28 s of the tune set's clean talk, and the converted Whisper small.
// Norva's addon runs in both its builds: for AVX2 processors and for any x86-64 one.
// Child: node pass.mjs --one ours|baseline|napi <engine folder> <clip.wav> <model file> <threads> <beam 0|1>
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));

if (process.argv[2] === "--one") {
  const [, , , who, engine, clip, modelFile, threadsText, beamText] = process.argv;
  const threads = Number(threadsText);
  const beam = beamText === "1";
  const { readSamples } = await import(pathToFileURL(join(engine, "speech/wav.mjs")));
  const blocks = [];
  for await (const block of readSamples(clip)) blocks.push(block);
  const samples = new Float32Array(blocks.reduce((n, b) => n + b.length, 0));
  let at = 0;
  for (const block of blocks) for (const value of block) samples[at++] = value / 32768;
  let run;
  if (who === "ours" || who === "baseline") {
    const { Model } = createRequire(import.meta.url)(join(engine, who === "ours" ? "speech/whisper.node" : "speech/whisper-x86-64.node"));
    const model = new Model(modelFile);
    run = () => model.full(samples, { threads, beam: beam ? 5 : 0, language: "zh", noContext: true, suppressNonSpeech: false }).map((s) => s.text).join("");
  } else {
    const { Whisper, WhisperFullParams, WhisperSamplingStrategy } = createRequire(join(engine, "package.json"))("@napi-rs/whisper");
    const whisper = new Whisper(modelFile);
    const params = new WhisperFullParams(beam ? WhisperSamplingStrategy.BeamSearch : WhisperSamplingStrategy.Greedy);
    params.language = "zh";
    params.nThreads = threads;
    params.printProgress = false;
    params.printRealtime = false;
    params.printTimestamps = false;
    // As the recogniser used it: its pieces through the callback.
    params.onNewSegment = () => {};
    run = () => whisper.full(params, samples);
  }
  const started = performance.now();
  const cpu = process.cpuUsage();
  const text = run();
  const used = process.cpuUsage(cpu);
  process.stdout.write(`${JSON.stringify({ seconds: (performance.now() - started) / 1000, cpuSeconds: (used.user + used.system) / 1e6, text, maxRssMB: process.resourceUsage().maxRSS / 1024 })}\n`, () => process.exit(0));
} else {
  const engine = resolve(process.argv[2] ?? "engine");
  let [clip = "-", modelFile = "-"] = process.argv.slice(3, 5);
  const work = mkdtempSync(join(tmpdir(), "norva-bench-pass-"));
  process.on("exit", () => rmSync(work, { recursive: true, force: true }));
  if (clip === "-") {
    const { makeSet } = await import(pathToFileURL(join(here, "sets.mjs")));
    clip = join(work, "clip.wav");
    execFileSync("sox", [makeSet(work, "a", 28).path, clip, "trim", "0", "28"]);
  }
  if (modelFile === "-") {
    const { CHECKPOINT_FILES, convertedModel } = await import(pathToFileURL(join(engine, "speech/recognizer.mjs")));
    const { modelFolder } = await import(pathToFileURL(join(here, "material.mjs")));
    modelFile = await convertedModel(await modelFolder(CHECKPOINT_FILES));
  }
  const rounds = Number(process.argv[5] ?? 5);
  const beam = process.argv[6] === "beam";
  const cpus = process.env.NORVA_BENCH_CPUS ?? "0-3";
  const threads = Number(process.env.NORVA_BENCH_THREADS) || cpus.split(",").reduce((n, part) => {
    const [a, b = a] = part.split("-").map(Number);
    return n + b - a + 1;
  }, 0);
  const python = join(process.env.NORVA_TEST_MODELS ? dirname(process.env.NORVA_TEST_MODELS) : join(process.env.HOME, ".cache/norva-test-models"), "bench-venv/bin/python");
  const pinned = (command, args) =>
    JSON.parse(execFileSync("taskset", ["-c", cpus, command, ...args], { encoding: "utf8", maxBuffer: 16 << 20, stdio: ["ignore", "pipe", "ignore"] }));
  const systems = {
    "whisper.cpp (pywhispercpp)": () => pinned(python, [join(here, "reference.py"), modelFile, clip, String(threads), beam ? "beam" : "greedy"]),
    "Norva's addon": () => pinned(process.execPath, [fileURLToPath(import.meta.url), "--one", "ours", engine, clip, modelFile, String(threads), beam ? "1" : "0"]),
  };
  if (existsSync(join(engine, "speech/whisper-x86-64.node"))) {
    systems["Norva's addon, any x86-64"] = () => pinned(process.execPath, [fileURLToPath(import.meta.url), "--one", "baseline", engine, clip, modelFile, String(threads), beam ? "1" : "0"]);
  }
  let napi = true;
  try {
    createRequire(join(engine, "package.json")).resolve("@napi-rs/whisper");
  } catch {
    napi = false;
  }
  if (napi) systems["@napi-rs/whisper 0.0.4"] = () => pinned(process.execPath, [fileURLToPath(import.meta.url), "--one", "napi", engine, clip, modelFile, String(threads), beam ? "1" : "0"]);
  const runs = Object.fromEntries(Object.keys(systems).map((name) => [name, []]));
  const loads = [];
  for (let round = 0; round < rounds; round++) {
    for (const [name, run] of Object.entries(systems)) runs[name].push(run());
    loads.push(loadavg()[0]);
  }
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const reference = runs["whisper.cpp (pywhispercpp)"];
  const refWall = median(reference.map((r) => r.seconds));
  const refCpu = median(reference.map((r) => r.cpuSeconds));
  console.log(`one pass, ${beam ? "beam 5" : "greedy"}, ${threads} threads on cores ${cpus}, ${rounds} rounds taking turns; load (1 min) ${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}`);
  console.log("| system | median wall | vs whisper.cpp | best wall | median CPU | vs whisper.cpp | peak memory | same text as whisper.cpp |");
  console.log("|---|---|---|---|---|---|---|---|");
  for (const [name, list] of Object.entries(runs)) {
    const wall = median(list.map((r) => r.seconds));
    const cpu = median(list.map((r) => r.cpuSeconds));
    const same = list.filter((r, i) => r.text.replace(/\s+/gu, "") === reference[i].text.replace(/\s+/gu, "")).length;
    console.log(`| ${name} | ${wall.toFixed(2)} s | ${(wall / refWall).toFixed(2)} × | ${Math.min(...list.map((r) => r.seconds)).toFixed(2)} s | ${cpu.toFixed(1)} s | ${(cpu / refCpu).toFixed(2)} × | ${median(list.map((r) => r.maxRssMB)).toFixed(0)} MB | ${same} of ${list.length} |`);
  }
}
