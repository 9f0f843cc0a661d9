// The speech benchmark's sets of audio, made here: espeak-ng Mandarin in several voices,
// speeds and pitches, with pauses of every length, some sentences said again, long silences,
// and a noisy, echoing room heard through a 32 kbit/s AAC round trip. Each set knows what
// was said and when, so a transcript can be scored on its text and on its times.
// Two shares of sentences and voices: "tune" is what the recogniser may be tuned on,
// "held" is kept out of all tuning and only measured.

import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const RATE = 16000;

const TUNE = [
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
  "好的。",
  "这件事我下午再跟你确认一下。",
  "供应商说原材料的价格下个季度还会上涨。",
  "我觉得这个方案的风险有点大。",
  "新系统上线以后，订单处理的速度快了很多。",
  "对。",
  "请把这份文件打印三份，放在我的桌子上。",
  "销售部门这个月的业绩完成得不错。",
  "我们需要在月底之前把样品寄给客户。",
  "没问题，我来安排。",
  "这次出差的费用报销单已经交给财务了。",
  "下周的例会改到星期四上午十点。",
  "请你先整理一下用户反馈的主要问题。",
  "今年的年会打算在杭州举办。",
];

const HELD = [
  "我们的网站昨天晚上访问量突然增加了一倍。",
  "请在合同里写清楚付款的时间和方式。",
  "这个功能用户用得不多，可以先放一放。",
  "明天下午我要去机场接一位重要的客人。",
  "你把上个月的数据和这个月的对比一下。",
  "嗯。",
  "新来的同事下周一正式上班。",
  "我们部门的电脑有几台需要更换了。",
  "客户希望我们能在两周之内给出答复。",
  "这个问题我们讨论过很多次了。",
  "行，就这么定了。",
  "服务器的备份每天凌晨两点自动进行。",
  "他们公司的负责人下个月会来参观工厂。",
  "今天的讨论先到这里，大家辛苦了。",
  "我建议把发布的时间往后推一周。",
  "产品说明书还要再检查一遍错别字。",
  "好的，谢谢。",
  "物流公司说包裹明天上午能送到。",
  "这次的活动一共来了大概两百个人。",
  "财务报表里有几个数字对不上。",
  "请通知所有人下午的会议取消了。",
  "你能不能帮我查一下那个订单的状态？",
  "我们和竞争对手相比，价格上没有优势。",
  "这个季度的目标是新增五十个客户。",
  "他的意见我觉得很有道理。",
  "实习生的培训计划已经做好了。",
  "麻烦你把会议室预订到下午四点。",
  "最近加班太多，大家都很累。",
  "下一步我们要把重点放在售后服务上。",
  "是的，我同意。",
];

// The user's words of each share, and sentences that name them ("n" sets): names Whisper
// cannot know, said among the share's other sentences.
export const NAMED = {
  tune: { words: ["刘锦丽", "科锐达", "灰度发布"], sentences: ["刘锦丽下午会把科锐达的合同发过来。", "灰度发布安排在周四晚上。", "科锐达的采购经理明天来公司。"] },
  held: {
    words: ["欧阳倩", "蓝鲸云", "滕子轩"],
    sentences: ["欧阳倩说蓝鲸云的报价周五前给我们。", "明天上午滕子轩去客户那边演示。", "蓝鲸云的服务器这周要迁移。", "请欧阳倩和滕子轩一起准备材料。"],
  },
};

// espeak-ng's voice variants, speeds (words per minute) and pitches (0 to 99).
const VOICES = {
  tune: [["m1", 165, 50], ["f2", 150, 60], ["m3", 180, 40], ["f4", 140, 70], ["m5", 170, 45]],
  held: [["f1", 160, 55], ["m2", 185, 35], ["f3", 145, 65], ["m7", 155, 50], ["f5", 175, 60]],
};

const spoken = new Map();

// 16 kHz mono samples of one sentence in one voice.
function speak(work, text, [variant, speed, pitch]) {
  const key = `${text}|${variant}|${speed}|${pitch}`;
  if (spoken.has(key)) return spoken.get(key);
  const index = spoken.size;
  const wav = join(work, `s${index}.wav`);
  const pcm = join(work, `s${index}.raw`);
  // The pinyin voice: Debian's plain cmn voice reads some tone numbers as English words.
  execFileSync("espeak-ng", ["-v", `cmn-latn-pinyin+${variant}`, "-s", String(speed), "-p", String(pitch), "-w", wav, text]);
  execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-i", wav, "-ar", "16000", "-ac", "1", "-f", "s16le", pcm]);
  const bytes = readFileSync(pcm);
  // espeak-ng leaves silence at either end; the sentence's times are those of its sound.
  const samples = trim(new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2));
  spoken.set(key, samples);
  return samples;
}

function trim(samples) {
  let first = 0;
  let last = samples.length;
  while (first < last && Math.abs(samples[first]) < 200) first++;
  while (last > first && Math.abs(samples[last - 1]) < 200) last--;
  return samples.slice(first, last);
}

export function writeWave(path, samples) {
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "latin1");
  header.writeUInt32LE(36 + samples.length * 2, 4);
  header.write("WAVEfmt ", 8, "latin1");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "latin1");
  header.writeUInt32LE(samples.length * 2, 40);
  writeFileSync(path, Buffer.concat([header, Buffer.from(samples.buffer, samples.byteOffset, samples.length * 2)]));
}

// A small deterministic generator, so that a set is the same on every run.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

/**
 * A script of talk about `seconds` long: the share's sentences in turn, each in the next
 * voice, a pause after each (mostly short, now and then 2.5 to 6 s), and every few
 * sentences one said again right away or a few lines later.
 */
function talk(share, seconds, seed) {
  const pool = share === "held" ? HELD : TUNE;
  const voices = VOICES[share];
  const next = random(seed);
  const out = [];
  let total = 1;
  for (let i = 0; total < seconds; i++) {
    const text = pool[i % pool.length];
    const voice = voices[Math.floor(next() * voices.length)];
    const roll = next();
    const pause = roll < 0.12 ? 2.5 + next() * 3.5 : 0.3 + next() * 1.4;
    out.push({ text, voice, pause });
    total += text.length / 3.2 + pause;
    if (i % 7 === 3) out.push({ text, voice, pause: 0.5 + next() }); // said again at once
    if (i % 9 === 5 && i >= 2) out.push({ text: pool[(i - 2) % pool.length], voice, pause: 0.8 });
  }
  return out;
}

// Lays a script out as audio; returns the samples and what was said when.
function lay(work, script, lead = 1) {
  const parts = [new Int16Array(Math.round(lead * RATE))];
  const said = [];
  let at = lead;
  for (const { text, voice, pause, silence } of script) {
    if (silence) {
      parts.push(new Int16Array(Math.round(silence * RATE)));
      at += Math.round(silence * RATE) / RATE;
      continue;
    }
    const samples = speak(work, text, voice);
    said.push({ text, start: at, end: at + samples.length / RATE });
    parts.push(samples, new Int16Array(Math.round(pause * RATE)));
    at += (samples.length + Math.round(pause * RATE)) / RATE;
  }
  const length = parts.reduce((n, p) => n + p.length, 0);
  const all = new Int16Array(length);
  let offset = 0;
  for (const p of parts) {
    all.set(p, offset);
    offset += p.length;
  }
  return { samples: all, said };
}

// The same talk in a room: reverberation, a steady hum of noise about 15 dB under the
// speech, and the loss of a 32 kbit/s AAC round trip, as a phone recorder gives it.
function room(work, name, clean) {
  const dry = join(work, `${name}-dry.wav`);
  const wet = join(work, `${name}-wet.wav`);
  const aac = join(work, `${name}.m4a`);
  const out = join(work, `${name}.wav`);
  writeWave(dry, clean);
  const seconds = clean.length / RATE;
  execFileSync("sox", [dry, wet, "reverb", "50", "50", "70", "gain", "-n", "-3"]);
  const noisy = join(work, `${name}-noisy.wav`);
  execFileSync("sox", ["-m", wet, "|sox -n -r 16000 -c 1 -b 16 -p synth " + seconds.toFixed(2) + " brownnoise vol 0.04", noisy]);
  execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-i", noisy, "-c:a", "aac", "-b:a", "32k", aac]);
  execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-i", aac, "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", out]);
  return out;
}

export const SETS = ["a", "b", "c", "n", "ha", "hb", "hc", "hn"];

/**
 * Writes set `name` into work: its path, length in seconds and the sentences said with
 * their times ({ text, start, end }). a: clean talk; b: the same talk in a room; c: one
 * sentence at 1 s, again at once, three minutes of digital silence, then again; n: talk naming
 * the user's words (NAMED). "h" before
 * the letter: the same kind from the held-out share. seconds sets the length of a and b.
 */
export function makeSet(work, name, seconds = 300) {
  const held = name.startsWith("h");
  const share = held ? "held" : "tune";
  const kind = held ? name.slice(1) : name;
  let laid;
  if (kind === "c") {
    const pool = held ? HELD : TUNE;
    const voice = VOICES[share][held ? 2 : 0];
    const text = pool[held ? 13 : 2];
    const short = pool[held ? 10 : 25];
    laid = lay(work, [
      { text, voice, pause: 3 }, { text, voice, pause: 1 }, { text: short, voice, pause: 1 },
      { silence: 180 }, { text, voice, pause: 1 }, { text: short, voice, pause: 2 },
    ]);
  } else if (kind === "n") {
    // Talk with a sentence naming the user's words after every third one.
    const script = [];
    const { sentences } = NAMED[share];
    talk(share, seconds, held ? 11 : 5).forEach((line, i) => {
      script.push(line);
      if (i % 3 === 2) script.push({ text: sentences[(i / 3 | 0) % sentences.length], voice: line.voice, pause: 0.6 });
    });
    laid = lay(work, script);
  } else {
    laid = lay(work, talk(share, seconds, held ? 7 : 3));
  }
  const path = join(work, `${name}.wav`);
  if (kind === "b") {
    const wav = room(work, name, laid.samples);
    return { path: wav, length: laid.samples.length / RATE, said: laid.said };
  }
  writeWave(path, laid.samples);
  return { path, length: laid.samples.length / RATE, said: laid.said };
}
