// A long transcription killed halfway (kill -9, as a crash or a power cut ends it) and
// finished by `norva transcribe --pending`, against the same recording transcribed in one
// run, with the real standard model on the same cores. Prints the seconds of each, the
// resumed run's time against the share the uninterrupted run spent on what was left, and
// how many lines the two transcripts share (the resumed one is joined at the kill), by wall
// clock and by CPU seconds.
// Usage: node bench_resume.mjs <norva> <engine folder>
// NORVA_BENCH_CPUS (default 0-1) pins every run; NORVA_BENCH_SECONDS the recording's length
// (default 1800); NORVA_BENCH_KILL the share heard at which the first run is killed (0.5).

import { spawn } from "node:child_process";
import { existsSync, linkSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const norva = resolve(process.argv[2] ?? "build/bin/norva");
const engine = resolve(process.argv[3] ?? "build/share/norva");
process.env.NORVA_BENCH_SECONDS ??= "1800";
const cpus = process.env.NORVA_BENCH_CPUS ?? "0-1";
const killAt = Number(process.env.NORVA_BENCH_KILL) || 0.5;

const { CHECKPOINT_FILES, convertedModel } = await import(pathToFileURL(join(engine, "speech/recognizer.mjs")));
const { longRecording, modelFolder } = await import(pathToFileURL(join(here, "../speech/material.mjs")));

const work = mkdtempSync(join(tmpdir(), "norva-bench-resume-"));
const env = { ...process.env, XDG_DATA_HOME: join(work, "data"), XDG_CONFIG_HOME: join(work, "config"), LANG: "C.UTF-8" };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
const library = join(work, "data", "Norva服务版", "mine");

// The model as an installation holds it, converted once beforehand so that neither run pays for that.
const cached = await modelFolder(CHECKPOINT_FILES);
await convertedModel(cached);
const installed = join(work, "data", "Norva服务版", "models", "whisper-small");
mkdirSync(installed, { recursive: true });
for (const file of [...CHECKPOINT_FILES, "ggml-model-q8_0.bin"]) {
  try {
    linkSync(join(cached, file), join(installed, file));
  } catch {
    copyFileSync(join(cached, file), join(installed, file));
  }
}

// A run of the program on the cores; its CPU seconds (its recogniser's included, which it
// waits for) when counted, which a busy machine sways far less than the wall clock. A run to
// be killed is not counted: the kill must reach the program itself.
function run(args, { onTick, tickMs = 500, counted = true } = {}) {
  return new Promise((done, failed) => {
    const started = performance.now();
    const cpuFile = join(work, "cpu.txt");
    const command = counted ? ["/usr/bin/time", "-f", "%U %S", "-o", cpuFile, norva] : [norva];
    const child = spawn("taskset", ["-c", cpus, ...command, ...args], { env, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (err += d));
    const ticking = onTick && setInterval(() => onTick(child, (performance.now() - started) / 1000), tickMs);
    child.on("error", failed);
    child.on("close", (code, signal) => {
      if (ticking) clearInterval(ticking);
      let cpu = NaN;
      if (counted && existsSync(cpuFile)) {
        const [user, system] = readFileSync(cpuFile, "utf8").trim().split(/\s+/).slice(-2).map(Number);
        cpu = user + system;
        rmSync(cpuFile);
      }
      done({ code, signal, out, err, seconds: (performance.now() - started) / 1000, cpu });
    });
  });
}

const record = (id) => JSON.parse(readFileSync(join(library, id, "record.json"), "utf8"));
const load = () => loadavg().map((n) => n.toFixed(1)).join(" ");

try {
  const { path, length } = longRecording(work);
  const imported = [];
  for (const again of [[], ["--again"]]) {
    const result = await run(["import", path, "--no-transcribe", ...again]);
    if (result.code !== 0) throw new Error(`import: ${result.err}`);
    imported.push(result.out.split("\t")[0]);
  }
  const [whole, cut] = imported;
  console.log(`recording: ${length.toFixed(1)} s of espeak-ng speech; cores ${cpus}; killed at ${(killAt * 100).toFixed(0)} %`);

  console.log(`load before the uninterrupted run: ${load()}`);
  const reference = await run(["transcribe", whole]);
  if (reference.code !== 0) throw new Error(`transcribe: ${reference.err}`);

  console.log(`load before the killed run: ${load()}`);
  let heardAtKill = 0;
  const first = await run(["transcribe", cut], {
    counted: false,
    onTick: (child) => {
      let heard = 0;
      try {
        heard = record(cut).job?.heard ?? 0;
      } catch {
        return; // being written
      }
      if (heard >= killAt * length && !heardAtKill) {
        heardAtKill = heard;
        child.kill("SIGKILL");
      }
    },
  });
  if (!heardAtKill) throw new Error("the first run ended before it could be killed");
  // Its recogniser ends with it; give the system a moment to reap it.
  await new Promise((r) => setTimeout(r, 2000));

  console.log(`load before the resumed run: ${load()}`);
  const resumed = await run(["transcribe", "--pending"]);
  if (resumed.code !== 0) throw new Error(`transcribe --pending: ${resumed.err}`);
  console.log(`load after: ${load()}`);

  const a = record(whole).segments ?? [];
  const b = record(cut).segments ?? [];
  const key = (s) => `${s.start.toFixed(2)} ${s.text}`;
  const inA = new Set(a.map(key));
  const shared = b.filter((s) => inA.has(key(s))).length;
  const left = 1 - heardAtKill / length;
  console.log(`uninterrupted: ${reference.seconds.toFixed(1)} s, ${reference.cpu.toFixed(1)} CPU s`);
  console.log(`killed run: ${first.seconds.toFixed(1)} s, heard ${heardAtKill.toFixed(1)} s (${((heardAtKill / length) * 100).toFixed(1)} %) when killed`);
  console.log(`resumed run: ${resumed.seconds.toFixed(1)} s, ${resumed.cpu.toFixed(1)} CPU s for the ${(left * 100).toFixed(1)} % left`);
  console.log(`resumed / (uninterrupted × share left): ${(resumed.seconds / (reference.seconds * left)).toFixed(3)} wall clock, ${(resumed.cpu / (reference.cpu * left)).toFixed(3)} CPU`);
  console.log(`(killed + resumed) / uninterrupted: ${((first.seconds + resumed.seconds) / reference.seconds).toFixed(3)}`);
  console.log(`lines: ${a.length} uninterrupted, ${b.length} resumed, ${shared} the same (start and text)`);
  // Around the join: the lines from ten seconds before the kill to twenty after, side by side.
  const near = (s) => s.start > heardAtKill - 10 && s.start < heardAtKill + 20;
  console.log("uninterrupted near the join:");
  for (const s of a.filter(near)) console.log(`  ${key(s)}`);
  console.log("resumed near the join:");
  for (const s of b.filter(near)) console.log(`  ${key(s)}`);
} finally {
  if (!process.env.NORVA_BENCH_KEEP) rmSync(work, { recursive: true, force: true });
  else console.log(`kept: ${work}`);
}
