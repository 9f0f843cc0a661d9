// Speech recogniser benchmark: real-time factor on 2 threads over a 10-minute Mandarin
// recording, and the character error rate over a set of spoken sentences. The speech is
// made here with espeak-ng (Mandarin voice) and resampled to 16 kHz with ffmpeg.
// Usage: node bench_speech.mjs <engine folder> [model name ...]   (default whisper-small)
// The model files are kept in NORVA_TEST_MODELS or ~/.cache/norva-test-models/models/<name>.

import { execFileSync } from "node:child_process";
import { createWriteStream, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { homedir, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Readable } from "node:stream";
import { pipeline } from "node:stream/promises";
import { pathToFileURL } from "node:url";

const [engineArg, ...modelArgs] = process.argv.slice(2);
const engine = resolve(engineArg ?? "engine");
const models = modelArgs.length > 0 ? modelArgs : ["whisper-small"];
const { recognizeFile } = await import(pathToFileURL(join(engine, "speech/run.mjs")));
const { CHECKPOINT_FILES } = await import(pathToFileURL(join(engine, "speech/recognizer.mjs")));

const THREADS = 2;
const LONG_SECONDS = 600;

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
];

function cacheFolder() {
  if (process.env.NORVA_TEST_MODELS) return process.env.NORVA_TEST_MODELS;
  return join(process.env.XDG_CACHE_HOME || join(homedir(), ".cache"), "norva-test-models");
}

async function modelFolder(name) {
  const folder = join(cacheFolder(), "models", name);
  mkdirSync(folder, { recursive: true });
  for (const file of CHECKPOINT_FILES) {
    const target = join(folder, file);
    if (existsSync(target)) continue;
    const response = await fetch(`https://huggingface.co/openai/${name}/resolve/main/${file}`);
    if (!response.ok) throw new Error(`${name}/${file}: HTTP ${response.status}`);
    await pipeline(Readable.fromWeb(response.body), createWriteStream(`${target}.part`));
    renameSync(`${target}.part`, target);
  }
  return folder;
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

function characters(text) {
  return [...text].filter((c) => /[\p{L}\p{N}]/u.test(c));
}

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

async function textOf(path, folder) {
  let text = "";
  await recognizeFile(path, folder, (r) => {
    text += r.runs.map((run) => run.text).join("");
  }, { threads: THREADS });
  return text;
}

try {
  const spoken = sentences.map(speak);
  console.log(`speech: ${sentences.length} sentences by espeak-ng, ${THREADS} threads, ${LONG_SECONDS / 60}-minute recording`);

  // The long recording: the sentences over and over, with pauses of 0.4 to 2 s between them.
  const parts = [silence(1)];
  let seconds = 1;
  for (let i = 0; seconds < LONG_SECONDS; i++) {
    const sentence = spoken[i % spoken.length];
    const pause = 0.4 + ((i * 7) % 17) / 10;
    parts.push(sentence, silence(pause));
    seconds += sentence.length / 16000 + pause;
  }
  const long = join(work, "long.wav");
  const longSeconds = writeWave(long, parts);

  for (const name of models) {
    const folder = await modelFolder(name);
    // Converting on first use is a one-off; it is measured apart from recognition.
    const { convertedModel } = await import(pathToFileURL(join(engine, "speech/recognizer.mjs")));
    const converting = performance.now();
    await convertedModel(folder);
    const conversion = (performance.now() - converting) / 1000;

    let errors = 0;
    let total = 0;
    const samples = [];
    for (let i = 0; i < sentences.length; i++) {
      const path = join(work, `sentence${i}.wav`);
      writeWave(path, [silence(0.5), spoken[i], silence(0.5)]);
      const heard = await textOf(path, folder);
      const reference = characters(sentences[i]);
      errors += editDistance(reference, characters(heard));
      total += reference.length;
      if (i < 3) samples.push(`    ${sentences[i]} → ${heard}`);
    }

    const started = performance.now();
    await textOf(long, folder);
    const elapsed = (performance.now() - started) / 1000;

    console.log(`${name}:`);
    console.log(samples.join("\n"));
    console.log(`  character error rate: ${((100 * errors) / total).toFixed(1)} % (${errors} edits over ${total} characters)`);
    console.log(`  real-time factor: ${(elapsed / longSeconds).toFixed(3)} (${elapsed.toFixed(1)} s for ${longSeconds.toFixed(1)} s of audio; target 0.1)`);
    console.log(`  model conversion: ${conversion.toFixed(1)} s (once, on first use; near 0 when already converted)`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
