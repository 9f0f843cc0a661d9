// What the speech benchmarks share: the speech models' files in the test models' cache, and
// a 10-minute Mandarin recording with pauses (espeak-ng sentences, over and over), in which
// some sentences come again a few lines later, 好的 is answered again and again, and a few
// names come up that Whisper cannot know.

import { execFileSync } from "node:child_process";
import { createWriteStream, existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { Readable } from "node:stream";
import { pipeline } from "node:stream/promises";

// NORVA_BENCH_SECONDS makes it shorter, for a machine that others share.
export const LONG_SECONDS = Number(process.env.NORVA_BENCH_SECONDS) || 600;

// Everyday work talk, the kind of thing the recordings hold.
export const sentences = [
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

// The user's own words, and the sentences that name them.
export const WORDS = ["刘锦丽", "科锐达", "灰度发布"];
const named = [
  "刘锦丽下午会把科锐达的合同发过来。",
  "灰度发布安排在周四晚上。",
  "科锐达的采购经理明天来公司。",
];

// The order they are said in: each work sentence, with 好的 after some, a named one now and
// then, and a sentence said again two lines later.
function script() {
  const out = [];
  sentences.forEach((sentence, i) => {
    out.push(sentence);
    if (i % 4 === 1) out.push("好的。");
    if (i % 5 === 2) out.push(named[(i / 5) % named.length | 0]);
    if (i % 6 === 3) out.push(sentences[(i + 1) % sentences.length], sentence);
  });
  return out;
}

export function cacheFolder() {
  if (process.env.NORVA_TEST_MODELS) return process.env.NORVA_TEST_MODELS;
  return join(process.env.XDG_CACHE_HOME || join(homedir(), ".cache"), "norva-test-models");
}

/** The folder with the model's checkpoint files (the recogniser names them), fetched once. */
export async function modelFolder(checkpointFiles, name = "whisper-small") {
  const folder = join(cacheFolder(), "models", name);
  mkdirSync(folder, { recursive: true });
  for (const file of checkpointFiles) {
    const target = join(folder, file);
    if (existsSync(target)) continue;
    const response = await fetch(`https://huggingface.co/openai/${name}/resolve/main/${file}`);
    if (!response.ok) throw new Error(`${name}/${file}: HTTP ${response.status}`);
    await pipeline(Readable.fromWeb(response.body), createWriteStream(`${target}.part`));
    renameSync(`${target}.part`, target);
  }
  return folder;
}

// 16 kHz mono samples of one sentence.
function speak(work, text, index) {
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

/** Writes the long recording into work; its path, its length in seconds and the sentences said in it. */
export function longRecording(work) {
  const order = script();
  const texts = [...new Set(order)];
  const spoken = new Map(texts.map((text, index) => [text, speak(work, text, index)]));
  const parts = [silence(1)];
  const said = [];
  let seconds = 1;
  for (let i = 0; seconds < LONG_SECONDS; i++) {
    const text = order[i % order.length];
    const sentence = spoken.get(text);
    const pause = 0.4 + ((i * 7) % 17) / 10;
    parts.push(sentence, silence(pause));
    said.push(text);
    seconds += sentence.length / 16000 + pause;
  }
  const path = join(work, "long.wav");
  const length = writeWave(path, parts);
  return { path, length, said };
}
