// Speech recogniser benchmark over a 10-minute Mandarin recording with pauses (espeak-ng
// sentences, over and over): real-time factor with the default settings on all cores and
// on shares of 2, 4 and 8 cores (taskset), one recogniser against two side by side, peak
// memory, and the character error rate with and without the prompt. The reference is
// whisper.cpp itself (pywhispercpp from PyPI, installed into a cache folder for the
// benchmark only) given the whole file, on the same model file and the same cores.
// Usage: node bench_speech.mjs <engine folder>
// The model files are kept in NORVA_TEST_MODELS or ~/.cache/norva-test-models/models/whisper-small.

import { execFileSync } from "node:child_process";
import { createWriteStream, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { availableParallelism, homedir, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { Readable } from "node:stream";
import { pipeline } from "node:stream/promises";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const engine = resolve(process.argv[2] ?? "engine");
const { CHECKPOINT_FILES, convertedModel, normalizeText } = await import(pathToFileURL(join(engine, "speech/recognizer.mjs")));

const LONG_SECONDS = 600;
const NAME = "whisper-small";

// Everyday work talk, the kind of thing the recordings hold.
const sentences = [
  "今天上午我们开会讨论了下个月的产品计划。",
  "大家都同意先完成用户调研，然后再决定设计方案。",
  "下午三点我要给客户打电话，确认合同的细节。",
  "明天早上请把会议记录发给我。",
  "这个项目的预算还需要财务部门审批。",
  "我们下周二在公司见面，一起讨论新的合作方式。",
  "请大家在周五之前提交本季度的工作总结。",
  "市场部希望尽快看到新版本的测试结果。",
  "如果时间来得及，我们可以先做一个简单的演示。",
  "客户对上次的报价不太满意，希望我们重新考虑。",
  "技术团队已经修复了登录页面的问题。",
  "下个月我们要招聘两名新的工程师。",
  "华南区的回款比预计慢了两个星期。",
  "仓库那边反映上周的货物有一部分损坏了。",
  "培训课程安排在下周三的下午两点。",
  "会议室的投影仪又坏了，请行政部门处理。",
];

function cacheFolder() {
  if (process.env.NORVA_TEST_MODELS) return process.env.NORVA_TEST_MODELS;
  return join(process.env.XDG_CACHE_HOME || join(homedir(), ".cache"), "norva-test-models");
}

async function modelFolder() {
  const folder = join(cacheFolder(), "models", NAME);
  mkdirSync(folder, { recursive: true });
  for (const file of CHECKPOINT_FILES) {
    const target = join(folder, file);
    if (existsSync(target)) continue;
    const response = await fetch(`https://huggingface.co/openai/${NAME}/resolve/main/${file}`);
    if (!response.ok) throw new Error(`${NAME}/${file}: HTTP ${response.status}`);
    await pipeline(Readable.fromWeb(response.body), createWriteStream(`${target}.part`));
    renameSync(`${target}.part`, target);
  }
  return folder;
}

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

// 16 kHz mono samples of one sentence.
function speak(text, index) {
  const spoken = join(work, `s${index}.wav`);
  const pcm = join(work, `s${index}.raw`);
  // The pinyin voice: Debian's plain cmn voice reads some tone numbers as English words.
  execFileSync("espeak-ng", ["-v", "cmn-latn-pinyin", "-w", spoken, text]);
  execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-i", spoken, "-ar", "16000", "-ac", "1", "-f", "s16le", pcm]);
  const bytes = readFileSync(pcm);
  return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
}

function writeWave(path, parts) {
  const length = parts.reduce((n, p) => n + p.length, 0);
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "latin1");
  header.writeUInt32LE(36 + length * 2, 4);
  header.write("WAVEfmt ", 8, "latin1");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(16000, 24);
  header.writeUInt32LE(32000, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "latin1");
  header.writeUInt32LE(length * 2, 40);
  writeFileSync(path, Buffer.concat([header, ...parts.map((p) => Buffer.from(p.buffer, p.byteOffset, p.length * 2))]));
  return length / 16000;
}

const silence = (seconds) => new Int16Array(Math.round(seconds * 16000));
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
  const spoken = sentences.map(speak);
  // The long recording: the sentences over and over, with pauses of 0.4 to 2 s between them.
  const parts = [silence(1)];
  const said = [];
  let seconds = 1;
  for (let i = 0; seconds < LONG_SECONDS; i++) {
    const sentence = spoken[i % spoken.length];
    const pause = 0.4 + ((i * 7) % 17) / 10;
    parts.push(sentence, silence(pause));
    said.push(sentences[i % sentences.length]);
    seconds += sentence.length / 16000 + pause;
  }
  const long = join(work, "long.wav");
  const length = writeWave(long, parts);
  const reference = characters(said.join(""));
  const cer = (text) => (100 * editDistance(reference, characters(normalizeText(text)))) / reference.length;

  const folder = await modelFolder();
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
