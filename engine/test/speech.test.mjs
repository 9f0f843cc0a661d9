// The recogniser's own parts: the WAV reader, the speech cutter, the text clean-up and the
// Whisper checkpoint converter. The real recognition runs in tests/library.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { convertCheckpoint, fromHalf, ggmlName, melFilters, toHalf, toQ8, tokenBytes } from "../speech/ggml.mjs";
import { heard, keepHeard, sameWords, withoutEcho, wordsReadBack } from "../speech/filter.mjs";
import { assignSpeech, linesOf, sentences } from "../speech/lines.mjs";
import { allowedCores, coreTimes, threadsFor } from "../speech/cores.mjs";
import { PROMPT, WORDS_CHARACTERS, addonFor, convertedModel, hearWindow, normalizeText, promptWith, promptWords } from "../speech/recognizer.mjs";
import { Refusal, fitStreams, plan } from "../speech/run.mjs";
import { SpeechCutter, fileTime, speechWindows, stretchesFrom, windowEnd, windowFrom } from "../speech/vad.mjs";
import { readSamples, sampleCount } from "../speech/wav.mjs";

const work = mkdtempSync(join(tmpdir(), "norva-speech-"));
after(() => rmSync(work, { recursive: true, force: true }));
const RATE = 16000;

function chunk(id, body) {
  const header = Buffer.alloc(8);
  header.write(id, 0, "latin1");
  header.writeUInt32LE(body.length, 4);
  return Buffer.concat([header, body, body.length % 2 ? Buffer.alloc(1) : Buffer.alloc(0)]);
}

function wave(samples, { rate = RATE, channels = 1, bits = 16, extra = [], dataSize } = {}) {
  const fmt = Buffer.alloc(16);
  fmt.writeUInt16LE(1, 0);
  fmt.writeUInt16LE(channels, 2);
  fmt.writeUInt32LE(rate, 4);
  fmt.writeUInt32LE(rate * channels * (bits / 8), 8);
  fmt.writeUInt16LE(channels * (bits / 8), 12);
  fmt.writeUInt16LE(bits, 14);
  const pcm = Buffer.from(Int16Array.from(samples).buffer);
  const data = chunk("data", pcm);
  if (dataSize !== undefined) data.writeUInt32LE(dataSize, 4);
  const body = Buffer.concat([Buffer.from("WAVE"), chunk("fmt ", fmt), ...extra, data]);
  return Buffer.concat([Buffer.from("RIFF"), Buffer.from(Uint32Array.of(body.length).buffer), body]);
}

function file(name, bytes) {
  const path = join(work, name);
  writeFileSync(path, bytes);
  return path;
}

async function allSamples(path, block) {
  const parts = [];
  for await (const b of readSamples(path, block)) parts.push(...b);
  return parts;
}

describe("WAV reader", () => {
  const ramp = Array.from({ length: 1001 }, (_, i) => i - 500);
  const cases = [
    ["plain", {}],
    ["after an odd-sized chunk of its own", { extra: [chunk("LIST", Buffer.from("INFOabc"))] }],
    ["size never filled in", { dataSize: 0xffffffff }],
    ["size 0 from a writer that stopped", { dataSize: 0 }],
  ];
  for (const [name, options] of cases) {
    test(`reads every sample in blocks: ${name}`, async () => {
      const path = file(`ramp-${name.length}.wav`, wave(ramp, options));
      assert.equal(await sampleCount(path), ramp.length);
      assert.deepEqual(await allSamples(path, 300), ramp);
    });
  }

  const refused = [
    ["44.1 kHz", { rate: 44100 }, /16 kHz mono/],
    ["stereo", { channels: 2 }, /16 kHz mono/],
  ];
  for (const [name, options, message] of refused) {
    test(`refuses ${name}`, async () => {
      await assert.rejects(sampleCount(file(`bad-${name}.wav`, wave([0, 1, 2, 3], options))), message);
    });
  }

  test("refuses a file that is not WAV, and one without data", async () => {
    await assert.rejects(sampleCount(file("text.wav", "hello, this is no audio")), /not a WAV file/);
    const noData = wave([1, 2]).subarray(0, 12 + 24);
    await assert.rejects(sampleCount(file("nodata.wav", noData)), /without a data chunk/);
  });

  test("a data chunk cut short is read to the file's end", async () => {
    const whole = wave(ramp);
    const path = file("cut.wav", whole.subarray(0, whole.length - 200));
    assert.equal(await sampleCount(path), ramp.length - 100);
  });
});

// Speech stand-ins: loud noise bursts over a quiet hiss.
function signal(parts) {
  const out = [];
  let seed = 7;
  const noise = () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed / 0x7fffffff - 0.5;
  };
  for (const [seconds, loud] of parts) {
    for (let i = 0; i < Math.round(seconds * RATE); i++) {
      out.push(Math.round(noise() * (loud ? 12000 : 60)));
    }
  }
  return Int16Array.from(out);
}

function cut(samples, options, block = 4000) {
  const cutter = new SpeechCutter(options);
  const stretches = [];
  for (let at = 0; at < samples.length; at += block) stretches.push(...cutter.push(samples.subarray(at, at + block)));
  stretches.push(...cutter.finish());
  return stretches.map((s) => ({ start: s.start, end: s.start + s.samples.length / RATE }));
}

describe("speech cutter", () => {
  const near = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 0.06, `${what}: ${actual} ≠ ${expected}`);

  test("silence and hiss give no stretch", () => {
    assert.deepEqual(cut(new Int16Array(RATE * 5)), []);
    assert.deepEqual(cut(signal([[8, false]])), []);
  });

  test("a click shorter than speech is dropped", () => {
    assert.deepEqual(cut(signal([[2, false], [0.1, true], [2, false]])), []);
  });

  test("speech is padded; a short pause keeps it together, a long one cuts", () => {
    const stretches = cut(signal([[2, false], [1, true], [0.8, false], [1, true], [3, false], [2, true], [1, false]]));
    assert.equal(stretches.length, 2);
    near(stretches[0].start, 1.75, "first start");
    near(stretches[0].end, 5.05, "first end");
    near(stretches[1].start, 7.55, "second start");
    near(stretches[1].end, 10.05, "second end");
  });

  test("speech at the very start and end of the file stays inside it", () => {
    const stretches = cut(signal([[1, true], [0.5, false], [0.5, true]]));
    assert.equal(stretches.length, 1);
    assert.equal(stretches[0].start, 0);
    assert.ok(stretches[0].end <= 2.02, `${stretches[0].end}`);
  });

  test("talk without a pause is cut into pieces Whisper takes whole, covering it all", () => {
    const total = 70;
    const parts = [];
    // Words of 0.4 s with 0.1 s gaps: no pause long enough to end a stretch.
    for (let t = 0; t < total; t += 0.5) parts.push([0.4, true], [0.1, false]);
    const stretches = cut(signal(parts));
    assert.ok(stretches.length >= 3, `${stretches.length} pieces`);
    let expected = 0;
    for (const s of stretches) {
      assert.ok(s.end - s.start <= 28.001, `piece of ${s.end - s.start} s`);
      near(s.start, expected, "piece start");
      expected = s.end;
    }
    assert.ok(expected >= total - 0.2, `covers up to ${expected} s`);
  });
});

describe("text clean-up", () => {
  const cases = [
    ["traditional characters become simplified", "我們開會討論這個問題。", "我们开会讨论这个问题。"],
    ["ASCII marks next to Chinese become Chinese ones", "你好,今天怎么样?很好!", "你好，今天怎么样？很好！"],
    ["a full stop after Chinese", "开会.", "开会。"],
    ["spaces between Chinese go", "打电话， 确认 合同", "打电话，确认合同"],
    ["English keeps its own", "Hello, world. OK?", "Hello, world. OK?"],
    ["decimal points stay", "增长了3.5%", "增长了3.5%"],
    ["blank stays blank", "   ", ""],
    // Whisper's small enumeration comma between two sentences, which made them one line.
    ["a small comma after a whole clause ends a sentence", "行，就这么定了﹑今天的讨论先到这里", "行，就这么定了。今天的讨论先到这里"],
    ["a small comma between short items stays an enumeration", "苹果﹑香蕉和梨", "苹果、香蕉和梨"],
  ];
  for (const [name, input, expected] of cases) {
    test(name, () => assert.equal(normalizeText(input), expected));
  }
});

describe("made-up text", () => {
  const prompt = PROMPT;
  const cases = [
    ["speech", "我们开会吧。", true],
    ["a short word that is also in the prompt", "句子", true],
    ["a sentence that mentions simplified Chinese", "这份合同请用简体中文再写一份。", true],
    ["a sentence about punctuation", "标点符号的问题下次再说。", true],
    ["one about Mandarin sentences", "客户说普通话，我们就不用翻译了。", true],
    ["thanks at the end of a meeting", "好的，今天就到这里，谢谢大家。", true],
    ["a caption in brackets", "(字幕)", false],
    ["a caption in full-width brackets", "【音乐】", false],
    ["the prompt read back", "使用简体中文和标点。", false],
    ["the prompt reworded", "这句话是普通话的句子，使用简体中文和标点。", false],
    ["the prompt's half said twice", "使用简体中文和标点，使用简体中文和标点。", false],
    ["a sign-off", "谢谢观看", false],
    ["a sign-off with punctuation", "谢谢观看！", false],
    ["a subtitle credit", "字幕由Amara.org社区提供", false],
    ["another credit", "中文字幕志愿者 杨茜茜", false],
    ["a call for likes", "请不吝点赞 订阅 转发 打赏支持明镜与点点栏目", false],
    ["punctuation alone", "。，", false],
    ["nothing", "", false],
  ];
  for (const [name, text, expected] of cases) {
    test(name, () => assert.equal(heard(text, prompt), expected));
  }

  // Each case: windows of runs as [text, start, duration], the texts kept. Loops over
  // other speech are heard again alone before this (see "a window heard again").
  const repeats = [
    ["the same line twice over the same audio goes", [[["华南区的回款慢了。", 0, 3], ["华南区的回款慢了", 0.5, 2], ["月底前签完。", 7, 2]]],
      ["华南区的回款慢了。", "月底前签完。"]],
    ["the line written again over the seam, at the same place, goes", [[["下周一发给客户。", 20, 6]], [["下周一发给客户！", 25, 2], ["报价明天定。", 29, 2]]],
      ["下周一发给客户。", "报价明天定。"]],
    ["a caption or an echo between the two does not hide it", [[["月底前签完。", 0, 2], ["谢谢观看", 2, 1], ["这句话是普通话的句子，使用简体中文和标点。", 3, 1], ["月底前签完。", 1, 2]]],
      ["月底前签完。"]],
    ["a sentence said again at once stays", [[["华南区的回款慢了。", 0, 3], ["华南区的回款慢了。", 3.6, 3]]], ["华南区的回款慢了。", "华南区的回款慢了。"]],
    ["a sentence said again 20 s later stays", [[["会议室的投影仪坏了。", 137.8, 3], ["我去找行政。", 141, 2]], [["会议室的投影仪坏了。", 157.8, 3]]],
      ["会议室的投影仪坏了。", "我去找行政。", "会议室的投影仪坏了。"]],
    ["好的 answered three times stays three times", [[["周五前能给方案吗？", 0, 2], ["好的。", 2.5, 1], ["预算也一起？", 4, 2], ["好的。", 6.5, 1]], [["好的。", 40, 1]]],
      ["周五前能给方案吗？", "好的。", "预算也一起？", "好的。", "好的。"]],
    ["the same words in the next window, right after, stay", [[["对。", 10, 1]], [["对。", 11.2, 1]]], ["对。", "对。"]],
  ];
  for (const [name, windows, expected] of repeats) {
    test(`repeats: ${name}`, () => {
      let last = null;
      const kept = [];
      for (const runs of windows) {
        const out = keepHeard(runs.map(([text, start, duration]) => ({ text, start, duration })), prompt, last);
        kept.push(...out.runs.map((r) => r.text));
        last = out.last;
      }
      assert.deepEqual(kept, expected);
    });
  }

  const tails = [
    ["a prompt piece tacked on", "Hair 3 P5,使用简体中文和标点。", "Hair 3 P5,"],
    ["one in the middle", "他说是普通话的句子，使用简体中文。好的", "他说好的"],
    ["a short mention stays", "请使用简体中文回复客户。", "请使用简体中文回复客户。"],
    ["no prompt, nothing cut", "使用简体中文和标点", "使用简体中文和标点", ""],
  ];
  for (const [name, text, expected, given = prompt] of tails) {
    test(`prompt pieces cut out: ${name}`, () => assert.equal(withoutEcho(text, given), expected));
  }
});

describe("the user's words", () => {
  const words = ["刘锦丽", "科锐达", "灰度发布"];
  const prompt = promptWith(PROMPT, words);

  test("follow the fixed prompt, within the limit, in the order given", () => {
    assert.equal(prompt, `${PROMPT}会上会提到：刘锦丽、科锐达、灰度发布。`);
    assert.equal(promptWith(PROMPT, []), PROMPT);
    assert.deepEqual(promptWords([" 刘锦丽 ", "", "刘锦丽", "科锐达"]), ["刘锦丽", "科锐达"]);
    const many = Array.from({ length: 60 }, (_, i) => `客户${i}号`);
    const kept = promptWords(many);
    assert.deepEqual(kept, many.slice(0, kept.length));
    assert.ok(kept.join("、").length <= WORDS_CHARACTERS && kept.length < many.length, `${kept.length} kept`);
  });

  // The echo checks look at the fixed prompt only, so speech that names the words stays.
  const cases = [
    ["a greeting with a name", "刘锦丽你好。", true],
    ["a sentence with two of them", "科锐达的灰度发布下周开始。", true],
    ["one name said alone", "刘锦丽？", true],
    ["the list read back", "刘锦丽、科锐达、灰度发布。", false],
    ["two of it in a row", "科锐达，灰度发布", false],
    ["the lead-in and the list", "会上会提到：刘锦丽、科锐达、灰度发布。", false],
    // Part of the list read back before or after what was said goes; the sentence stays.
    ["the list before a sentence", "刘锦丽、科锐达、灰度发布。明天早上请把会议记录发给我。", "明天早上请把会议记录发给我。"],
    ["two of it after a sentence", "明天早上请把会议记录发给我，科锐达、灰度发布。", "明天早上请把会议记录发给我，"],
    ["two of them named inside a clause", "我们和刘锦丽、科锐达一起开会。", true],
    // Whisper's mix of the lead-in, a listed word and the fixed prompt's last words.
    ["the lead-in, a name and the prompt's end", "会上会提到：刘锦丽和标点。", false],
    ["that mix before a sentence", "会上会提到，刘锦丽和标点。明天早上请把会议记录发给我。", "明天早上请把会议记录发给我。"],
    ["the lead-in's words said before a sentence of one's own", "会上会提到：刘锦丽的事情。", true],
  ];
  for (const [name, text, kept] of cases) {
    test(`${name}: ${kept ? "kept" : "dropped"}`, () => {
      const out = keepHeard([{ text, start: 0, duration: 2 }], PROMPT, null, words);
      assert.deepEqual(out.runs.map((r) => r.text), kept === false ? [] : [kept === true ? text : kept]);
    });
  }

  test("a read-back is the words and nothing else", () => {
    assert.equal(wordsReadBack("刘锦丽、科锐达", words), true);
    assert.equal(wordsReadBack("刘锦丽、科锐达、你好", words), false);
    assert.equal(wordsReadBack("刘锦丽、科锐达", []), false);
  });
});

describe("lines", () => {
  test("sentences end at Chinese and Latin marks, closing quotes kept", () => {
    assert.deepEqual(sentences("他说：“好。”然后走了！还有吗？没有"), ["他说：“好。”", "然后走了！", "还有吗？", "没有"]);
  });

  test("each stretch of speech goes to the piece that covers most of it; what none covers is told", () => {
    const pieces = [{ text: "一", from: 0, to: 7 }, { text: "二", from: 7, to: 17 }];
    const speech = [{ from: 1, to: 6.6 }, { from: 6.8, to: 8 }, { from: 8.1, to: 15.9 }, { from: 16.8, to: 20 }, { from: 30, to: 34 }];
    const { pieces: out, uncovered } = assignSpeech(pieces, speech);
    assert.deepEqual(out.map((p) => p.speech.map((s) => s.from)), [[1], [6.8, 8.1]]);
    // 0.2 s of 3.2 is too little a share of the stretch at 16.8 to call it covered.
    assert.deepEqual(uncovered.map((s) => s.from), [16.8, 30]);
  });

  const speechOf = (...pairs) => pairs.map(([from, to]) => ({ from, to }));
  const cases = [
    {
      name: "four sentences under one time become lines that begin and end with their speech",
      piece: { text: "华南区的回款这个月又慢了很多。财务说月底前一定要催到。报价单下周一发给科锐达的采购。灰度发布放到下个版本。", from: 100, to: 120,
        speech: speechOf([100.4, 104.5], [105, 109], [109.6, 114], [114.5, 118.2]) },
      lines: [["华南区的回款这个月又慢了很多。财务说月底前一定要催到。", 100.4, 109], ["报价单下周一发给科锐达的采购。灰度发布放到下个版本。", 109.6, 118.2]],
    },
    {
      name: "long sentences stand alone; a short pair stays one line",
      piece: { text: "这个季度华东区的销售额比去年同期增长了百分之十二左右。这个季度华东区的销售额比去年同期增长了百分之十二左右。好的。", from: 0, to: 9,
        speech: speechOf([0.2, 4], [4.3, 8], [8.4, 8.9]) },
      lines: [["这个季度华东区的销售额比去年同期增长了百分之十二左右。", 0.2, 4], ["这个季度华东区的销售额比去年同期增长了百分之十二左右。好的。", 4.3, 8.9]],
    },
    {
      name: "one sentence over a long pause keeps to the talk that holds most of it",
      piece: { text: "明天早上请把会议记录发给我。", from: 0.7, to: 199.9, speech: speechOf([1, 1.4], [194, 198.2]) },
      lines: [["明天早上请把会议记录发给我。", 194, 198.2]],
    },
    {
      name: "two sentences over a long pause, one on each side",
      piece: { text: "明天早上请把会议记录发给我。好的。", from: 0.7, to: 199.9, speech: speechOf([1, 5.5], [194, 195]) },
      lines: [["明天早上请把会议记录发给我。", 1, 5.5], ["好的。", 194, 195]],
    },
    {
      name: "more sentences than stretches share the last one",
      piece: { text: "这个季度华东区的销售额比去年同期增长了百分之十二左右。对。财务部门下周会把详细的报表发给所有的区域经理。", from: 3, to: 12, speech: speechOf([3.2, 11.5]) },
      lines: [["这个季度华东区的销售额比去年同期增长了百分之十二左右。对。财务部门下周会把详细的报表发给所有的区域经理。", 3.2, 11.5]],
    },
    {
      name: "a piece given no speech keeps its own time",
      piece: { text: "好的。", from: 3, to: 4, speech: [] },
      lines: [["好的。", 3, 4]],
    },
  ];
  for (const { name, piece, lines } of cases) {
    test(name, () => assert.deepEqual(linesOf(piece).map((l) => [l.text, l.from, l.to]), lines));
  }
});

describe("a window heard again", () => {
  // A window of two stretches of the file, 0.5 to 20.5 s and 190 to 200 s (three minutes of
  // silence between them left out). decode answers by where the piece it is given starts
  // in the window, with pieces in seconds of what it was given.
  const window = {
    start: 0.5,
    samples: new Int16Array(30 * RATE),
    parts: [{ at: 0, from: 0.5, seconds: 20 }, { at: 20, from: 190, seconds: 10 }],
    speech: [{ from: 0.5, to: 4.5 }, { from: 5, to: 9.5 }, { from: 10.1, to: 14.8 }, { from: 15.5, to: 19.6 }, { from: 20.3, to: 25 }],
  };
  const A = "明天早上请把会议记录发给我。";
  const B = "这个项目的预算还需要财务部门审批。";
  const C = "我们下周二在公司见面，一起讨论新的合作方式。";
  const D = "请大家在周五之前提交本季度的工作总结。";
  const at = (from, to, text) => ({ text, from, to });
  const cases = [
    {
      name: "a sentence lost inside a window is heard again alone, in its own time",
      answers: { 0: [at(0, 5, A), at(5, 10, B), at(15, 20, D), at(20, 26, D)], 9.8: [at(0.3, 5, C)], 19.7: [at(0.6, 5.3, D)] },
      lines: [[A, 1, 5], [B, 5.5, 10], [C, 10.6, 15.3], [D, 16, 20.1], [D, 190.3, 195]],
    },
    {
      name: "a sentence said again, even over three minutes of silence, stays, each in its own time",
      answers: { 0: [at(0, 5, A), at(5, 10, B), at(10, 15, C), at(15, 20, D), at(20, 26, D)], 19.7: [at(0.6, 5.3, D)] },
      lines: [[A, 1, 5], [B, 5.5, 10], [C, 10.6, 15.3], [D, 16, 20.1], [D, 190.3, 195]],
    },
    {
      name: "Whisper's loop over other speech is replaced by what that speech says",
      answers: { 0: [at(0, 5, A), at(5, 10, A), at(10, 15, A), at(15, 20, D), at(20, 26, D)], 4.7: [at(0.3, 5, B)], 9.7: [at(0.4, 5.1, C)], 19.7: [at(0.6, 5.3, D)] },
      lines: [[A, 1, 5], [B, 5.5, 10], [C, 10.6, 15.3], [D, 16, 20.1], [D, 190.3, 195]],
    },
    {
      name: "a sentence said again and heard alone a little less well stays",
      answers: { 0: [at(0, 5, A), at(5, 10, B), at(10, 15, `好的。${B}`), at(15, 20, D), at(20, 26, D)], 9.7: [at(0.4, 5.1, "这个项目的预算还要财务审批。")], 19.7: [at(0.6, 5.3, D)] },
      lines: [[A, 1, 5], [B, 5.5, 10], [`好的。${B}`, 10.6, 15.3], [D, 16, 20.1], [D, 190.3, 195]],
    },
    {
      name: "a piece over silence is dropped, and nothing is heard again for it",
      answers: { 0: [at(0, 5, A), at(5, 10, B), at(10, 15, C), at(15, 20, D), at(20.3, 25, A), at(25.2, 26, "谢谢。")] },
      lines: [[A, 1, 5], [B, 5.5, 10], [C, 10.6, 15.3], [D, 16, 20.1], [A, 190.3, 195]],
    },
    {
      name: "a piece that skipped speech is heard again in two, at its longest pause, and replaced by what that finds",
      answers: { 0: [at(0, 5, A), at(5, 20, B), at(20, 26, D)], 4.7: [at(0.3, 5, B), at(5.4, 10, C)], 15.2: [at(0.3, 4.9, A)] },
      lines: [[A, 1, 5], [B, 5.5, 10], [C, 10.6, 15.3], [A, 16, 20.1], [D, 190.3, 195]],
    },
    {
      name: "a slow piece is kept when hearing it alone finds no more",
      answers: { 0: [at(0, 5, A), at(5, 20, B), at(20, 26, D)], 4.7: [at(0.3, 10, B)], 15.2: [] },
      lines: [[A, 1, 5], [B, 5.5, 20.1], [D, 190.3, 195]],
    },
    {
      name: "pieces at the pace of speech are decoded once",
      answers: { 0: [at(0, 5, A), at(5, 10, B), at(10, 15, C), at(15, 20, A), at(20, 26, D)] },
      lines: [[A, 1, 5], [B, 5.5, 10], [C, 10.6, 15.3], [A, 16, 20.1], [D, 190.3, 195]],
    },
  ];
  for (const { name, answers, lines } of cases) {
    test(name, async () => {
      const asked = [];
      const decode = async (piece) => {
        // Where the piece begins in the window: in the first part, or the second.
        const key = Math.round((piece.start >= 190 ? 20 + piece.start - 190 : piece.start - window.start) * 10) / 10;
        asked.push(key);
        return answers[key] ?? [];
      };
      const runs = await hearWindow(window, decode, { heard: (text) => heard(text) });
      assert.deepEqual(runs.map((r) => [r.text, r.start, Math.round((r.start + r.duration) * 1000) / 1000]), lines);
      assert.deepEqual(asked.sort((a, b) => a - b), Object.keys(answers).map(Number).sort((a, b) => a - b));
    });
  }

  test("texts that say the same are told letter for letter, but for one in five", () => {
    assert.ok(sameWords("明天早上请把会议记录发给我。", "明天早上请把会议纪录发给我！"));
    assert.ok(!sameWords("明天早上请把会议记录发给我。", "明天早上请把报表发给我。"));
    assert.ok(!sameWords("好的。", "对。"));
  });
});

describe("memory", () => {
  const GB = 2 ** 30;
  test("as many recognisers as fit, one at least, else a refusal that says why", () => {
    assert.equal(fitStreams(2, 1.9 * GB, 8 * GB), 2);
    assert.equal(fitStreams(2, 1.9 * GB, 3 * GB), 1);
    assert.throws(() => fitStreams(1, 1.9 * GB, 1.2 * GB), (failure) => failure instanceof Refusal
      && /需要约 1\.9 GB 内存，这台电脑现在只有 1\.2 GB 可用/.test(failure.message));
  });
});

describe("speech windows", () => {
  const stretch = (start, seconds) => ({ start, samples: new Int16Array(Math.round(seconds * RATE)).fill(start * 10) });
  async function windows(stretches, options) {
    const out = [];
    for await (const w of speechWindows(stretches, options)) out.push(w);
    return out;
  }

  test("neighbours are joined up to the limit, the silence between them left out", async () => {
    const out = await windows([stretch(1, 10), stretch(15, 10), stretch(40, 10), stretch(300, 3)], { maxSeconds: 28 });
    assert.deepEqual(out.map((w) => [w.start, w.samples.length / RATE]), [[1, 20], [40, 13]]);
    // A moment in the window maps back into the stretch it came from.
    const [first, second] = out;
    assert.equal(fileTime(first, 0), 1);
    assert.equal(fileTime(first, 9.5), 10.5);
    assert.equal(fileTime(first, 12), 17);
    assert.equal(fileTime(first, 25), 25, "past the end stays at the last stretch's end");
    // A start a little early for the second piece is taken as its beginning.
    assert.equal(fileTime(first, 9.5, 0.75), 15);
    assert.equal(fileTime(first, 9.2, 0.75), 10.2);
    assert.equal(fileTime(second, 11), 301);
    assert.equal(windowEnd(second), 303);
    assert.equal(second.samples[10 * RATE + 5], 3000, "the samples are those of the stretch");
  });

  test("the rest of a window from a moment keeps the mapping into the file", async () => {
    const [window] = await windows([stretch(1, 10), stretch(15, 10)], { maxSeconds: 28 });
    const rest = windowFrom(window, 12);
    assert.equal(rest.samples.length, 8 * RATE);
    assert.equal(rest.start, 17);
    assert.equal(fileTime(rest, 0), 17);
    assert.equal(fileTime(rest, 5), 22);
    assert.equal(windowEnd(rest), windowEnd(window));
    assert.equal(windowFrom(window, 20), null, "nothing left");
  });

  test("a piece of a window between two moments keeps the mapping into the file", async () => {
    const [window] = await windows([stretch(1, 10), stretch(15, 10)], { maxSeconds: 28 });
    const piece = windowFrom(window, 5, 12);
    assert.equal(piece.samples.length, 7 * RATE);
    assert.equal(piece.start, 6);
    assert.equal(fileTime(piece, 5), 15);
    assert.equal(windowEnd(piece), 17);
    assert.equal(piece.samples[6 * RATE + 5], 150, "the samples are those of the second stretch");
    assert.equal(windowFrom(window, 5, 5), null, "nothing between");
  });

  test("a stretch that does not fit is split at a pause, so windows come out nearly full", async () => {
    // Words of 0.4 s with short gaps, sentences of them with breaths between.
    const talk = (seconds) => Array.from({ length: Math.round(seconds / 0.5) }, () => [[0.4, true], [0.1, false]]).flat();
    const sentences = (n) => Array.from({ length: n }, (_, i) => (i ? [[0.6, false], ...talk(5)] : talk(5))).flat();
    const samples = signal([[1, false], ...talk(10), [3, false], ...sentences(4), [3, false], ...talk(10), [2, false]]);
    const cutter = new SpeechCutter();
    const stretches = [...cutter.push(samples), ...cutter.finish()];
    assert.equal(stretches.length, 3);
    assert.equal(stretches[1].pauses.length, 3, "the pauses between the sentences");
    const out = await windows(stretches, { maxSeconds: 28 });
    assert.equal(out.length, 2, "three stretches in two windows");
    const seconds = (list) => list.reduce((sum, piece) => sum + piece.samples.length, 0) / RATE;
    assert.equal(seconds(out), seconds(stretches), "all the speech, once");
    for (const window of out) {
      assert.ok(window.samples.length / RATE <= 28, `${window.samples.length / RATE} s`);
      // Where a stretch was split, the window ends (or begins) in its pause.
      const split = window.parts.find((p) => !stretches.some((s) => Math.abs(s.start - p.from) < 1e-9));
      const edge = split ? Math.round(split.at * RATE) : window.samples.length - 1;
      if (split) assert.ok(Math.abs(window.samples[edge]) < 100 && Math.abs(window.samples[edge + 800]) < 100, "cut in a pause");
    }
    assert.ok(out[0].parts.length === 2 && out[1].parts.length === 2, "the middle stretch in both");
  });

  test("a short word at the end of a window opens the next one instead", async () => {
    const talk = (seconds) => Array.from({ length: Math.round(seconds / 0.5) }, () => [[0.4, true], [0.1, false]]).flat();
    const word = [[0.8, true]];
    for (const [name, parts] of [
      ["after a breath", [[1, false], ...talk(20), [0.8, false], ...word, [3, false], ...talk(15), [2, false]]],
      ["on its own", [[1, false], ...talk(12), [3, false], ...talk(8), [3, false], ...word, [3, false], ...talk(15), [2, false]]],
    ]) {
      const cutter = new SpeechCutter();
      const stretches = [...cutter.push(signal(parts)), ...cutter.finish()];
      const out = await windows(stretches, { maxSeconds: 28 });
      assert.equal(out.length, 2, name);
      const first = out[1].parts[0];
      assert.ok(first.seconds < 2 && Math.abs(first.from + first.seconds - stretches.at(-2).start - stretches.at(-2).samples.length / RATE) < 0.01,
        `${name}: the word leads the second window (${JSON.stringify(out[1].parts)})`);
    }
  });

  test("going on from a window's end gives the windows a whole run has after it", async () => {
    // Sentences with breaths, pauses of a few seconds and short words between them: windows
    // that end at a stretch's end, inside one at a pause, and before a word carried over.
    const talk = (seconds) => Array.from({ length: Math.round(seconds / 0.5) }, () => [[0.4, true], [0.1, false]]).flat();
    const sentences = (n) => Array.from({ length: n }, (_, i) => (i ? [[0.6, false], ...talk(4)] : talk(4))).flat();
    const parts = [[1, false]];
    for (let i = 0; i < 12; i++) parts.push(...(i % 3 === 0 ? sentences(3 + (i % 4)) : talk(3 + i)), [i % 2 ? 2 : 3, false], [0.8, true], [2.5, false]);
    const samples = signal(parts);
    const stretchesOf = function* () {
      const cutter = new SpeechCutter();
      yield* cutter.push(samples);
      yield* cutter.finish();
    };
    const whole = await windows(stretchesOf(), { maxSeconds: 28 });
    assert.ok(whole.length >= 6, `${whole.length} windows`);
    const shape = (list) => list.map((w) => ({ start: w.start, length: w.samples.length, parts: w.parts }));
    for (let k = 0; k < whole.length; k++) {
      // As the progress line rounds it.
      const from = Math.round(windowEnd(whole[k]) * 1000) / 1000;
      const rest = await windows(stretchesFrom(stretchesOf(), from), { maxSeconds: 28 });
      assert.deepEqual(shape(rest), shape(whole.slice(k + 1)), `after window ${k} (${from} s)`);
      for (const [i, w] of rest.entries()) assert.deepEqual(w.samples, whole[k + 1 + i].samples);
    }
    assert.deepEqual(shape(await windows(stretchesFrom(stretchesOf(), 0), { maxSeconds: 28 })), shape(whole), "from the start: all");
  });

  test("a stretch at the limit stays alone; nothing in gives nothing out", async () => {
    const out = await windows([stretch(0, 28), stretch(30, 1)], { maxSeconds: 28 });
    assert.deepEqual(out.map((w) => w.start), [0, 30]);
    assert.deepEqual(await windows([]), []);
  });
});

describe("cores", () => {
  const cases = [
    [1, { streams: 1, threads: 1 }],
    [2, { streams: 1, threads: 2 }],
    [4, { streams: 1, threads: 4 }],
    [8, { streams: 2, threads: 4 }],
    [15, { streams: 2, threads: 7 }],
  ];
  for (const [cores, expected] of cases) {
    test(`${cores} cores`, () => assert.deepEqual(plan(cores), expected));
  }
  test("a choice of streams or threads wins", () => {
    assert.deepEqual(plan(8, { streams: 1 }), { streams: 1, threads: 8 });
    assert.deepEqual(plan(8, { threads: 2 }), { streams: 2, threads: 2 });
  });

  // /proc/stat between two looks: each core's idle share of the time that passed.
  const stat = (idle) => idle.map((share, core) => `cpu${core} ${100 - share} 0 0 ${share} 0 0 0 0 0 0`).join("\n");
  const zero = new Map(Array.from({ length: 8 }, (_, core) => [core, { idle: 0, total: 0 }]));
  const threadCases = [
    ["an idle machine: every allowed core", [100, 100, 100, 100], 0, 4, 4],
    ["two cores taken by other work: the other two", [100, 100, 0, 0], 0, 4, 2],
    ["the recogniser's own threads count as free", [0, 0, 0, 0], 4, 4, 4],
    ["three taken by other work: still two", [100, 0, 0, 0], 0, 4, 2],
    ["a core mostly idle counts, one mostly busy does not", [80, 80, 30, 30], 0, 4, 2],
    ["never past the ceiling", [100, 100, 100, 100], 0, 3, 3],
    ["a ceiling of one stays one", [0, 0, 0, 0], 0, 1, 1],
  ];
  for (const [name, idle, ownCores, ceiling, expected] of threadCases) {
    test(`threads: ${name}`, () => {
      const after = coreTimes(stat([...idle, 0, 0, 0, 0]));
      assert.equal(threadsFor(zero, after, { allowed: [0, 1, 2, 3], ownCores, ceiling }), expected);
    });
  }

  test("only the cores the process may run on are looked at", () => {
    assert.deepEqual(allowedCores("Name:\tnode\nCpus_allowed_list:\t0-3,8,10-11\n"), [0, 1, 2, 3, 8, 10, 11]);
    const after = coreTimes(stat([0, 0, 0, 0, 100, 100, 100, 100]));
    assert.equal(threadsFor(zero, after, { allowed: [4, 5, 6, 7], ceiling: 8 }), 4);
    assert.equal(threadsFor(zero, after, { allowed: [0, 1, 2, 3], ceiling: 8 }), 2);
  });
});

describe("the addon for the processor", () => {
  // Flag lines as /proc/cpuinfo gives them, cut to the extensions that matter here.
  const haswell = "fpu vme sse sse2 ssse3 fma cx16 sse4_1 sse4_2 movbe popcnt aes xsave avx f16c rdrand avx2 bmi1 bmi2 erms";
  const sandyBridge = "fpu vme sse sse2 ssse3 cx16 sse4_1 sse4_2 popcnt aes xsave avx";
  const nehalem = "fpu vme sse sse2 ssse3 cx16 sse4_1 sse4_2 popcnt";
  const cpuinfo = (...flagLines) =>
    flagLines.map((flags, n) => `processor\t: ${n}\nmodel name\t: x\nflags\t\t: ${flags}\nbogomips\t: 4800.00\n`).join("\n");
  const cases = [
    ["AVX2, FMA, F16C and BMI2", cpuinfo(haswell, haswell), "./whisper.node"],
    ["AVX without AVX2", cpuinfo(sandyBridge), "./whisper-x86-64.node"],
    ["SSE4.2 only", cpuinfo(nehalem), "./whisper-x86-64.node"],
    ["AVX2 without BMI2", cpuinfo(haswell.replace(" bmi2", "")), "./whisper-x86-64.node"],
    ["AVX2 without F16C", cpuinfo(haswell.replace(" f16c", "")), "./whisper-x86-64.node"],
    ["AVX left out by the kernel, AVX2 still listed", cpuinfo(haswell.replace(" avx ", " ")), "./whisper-x86-64.node"],
    ["one processor of two without AVX2", cpuinfo(haswell, sandyBridge), "./whisper-x86-64.node"],
    ["flags named alike are not the flags", cpuinfo("sse2 avx512f avx2x fma4 f16cx bmi2x"), "./whisper-x86-64.node"],
    ["no flags line", "processor\t: 0\n", "./whisper-x86-64.node"],
    ["/proc/cpuinfo unreadable", null, "./whisper-x86-64.node"],
  ];
  for (const [name, text, expected] of cases) {
    test(name, () => assert.equal(addonFor(text, "x64"), expected));
  }
  test("other processors have one build", () => {
    assert.equal(addonFor("processor\t: 0\nFeatures\t: fp asimd evtstrm aes\n", "arm64"), "./whisper.node");
    assert.equal(addonFor(null, "arm64"), "./whisper.node");
  });
});

describe("checkpoint converter", () => {
  test("tensor names follow whisper.cpp", () => {
    const cases = [
      ["model.encoder.conv1.weight", "encoder.conv1.weight"],
      ["model.encoder.embed_positions.weight", "encoder.positional_embedding"],
      ["model.encoder.layer_norm.bias", "encoder.ln_post.bias"],
      ["model.encoder.layers.3.self_attn.k_proj.weight", "encoder.blocks.3.attn.key.weight"],
      ["model.encoder.layers.0.self_attn_layer_norm.weight", "encoder.blocks.0.attn_ln.weight"],
      ["model.encoder.layers.11.fc2.bias", "encoder.blocks.11.mlp.2.bias"],
      ["model.decoder.layers.2.encoder_attn.k_proj.weight", "decoder.blocks.2.cross_attn.key.weight"],
      ["model.decoder.layers.2.encoder_attn_layer_norm.bias", "decoder.blocks.2.cross_attn_ln.bias"],
      ["model.decoder.layers.5.final_layer_norm.weight", "decoder.blocks.5.mlp_ln.weight"],
      ["model.decoder.embed_tokens.weight", "decoder.token_embedding.weight"],
      ["model.decoder.layer_norm.weight", "decoder.ln.weight"],
      ["proj_out.weight", null],
    ];
    for (const [name, expected] of cases) assert.equal(ggmlName(name), expected, name);
    assert.throws(() => ggmlName("model.encoder.layers.0.something.weight"), /unknown tensor/);
  });

  test("mel filters equal the ones Whisper ships (librosa, Slaney)", () => {
    // Values from openai-whisper's assets/mel_filters.npz, mel_80.
    const { rows, columns, weights } = melFilters(16000, 400, 80);
    assert.equal(rows, 80);
    assert.equal(columns, 201);
    const at = (m, k) => weights[m * columns + k];
    const reference = [[0, 1, 0.02486259490251541], [20, 20, 0.013890394009649754],
      [40, 43, 0.014735566452145576], [79, 192, 0.0031647118739783764], [79, 195, 0.0022437951993197203],
      [0, 2, 0], [40, 60, 0]];
    for (const [m, k, value] of reference) assert.ok(Math.abs(at(m, k) - value) < 1e-7, `[${m}, ${k}] = ${at(m, k)}`);
    const sum = weights.reduce((a, b) => a + b, 0);
    assert.ok(Math.abs(sum - 1.9990241527557373) < 1e-5, `sum ${sum}`);
  });

  test("half precision rounds to nearest even, keeps infinities and flushes tiny values", () => {
    // Expected bits from numpy's float16 conversion.
    const input = [0, 1, -2, 0.1, 65504, 1e-5, 3.14159, -0.000061, 1e-8, 70000, 1 + 2 ** -11, 1 + 3 * 2 ** -11];
    const bits = [0, 15360, 49152, 11878, 31743, 168, 16968, 33791, 0, 31744, 15360, 15362];
    assert.deepEqual([...toHalf(Float32Array.from(input))], bits);
  });

  test("Q8_0 blocks hold a half-precision scale and 32 bytes, within half a step of the input", () => {
    const input = Float32Array.from({ length: 64 }, (_, i) => (i < 32 ? Math.sin(i) * 3 : 0));
    const out = toQ8(input);
    assert.equal(out.length, 2 * 34);
    const scale = Math.max(...[...input.subarray(0, 32)].map(Math.abs)) / 127;
    assert.equal(out.readUInt16LE(0), toHalf(Float32Array.of(scale))[0]);
    for (let i = 0; i < 32; i++) {
      const back = out.readInt8(2 + i) * scale;
      assert.ok(Math.abs(back - input[i]) <= scale / 2 + 1e-6, `${i}: ${back} for ${input[i]}`);
    }
    assert.equal(out.readInt8(2 + 5), Math.round(Math.sin(5) * 3 / scale));
    assert.deepEqual([...out.subarray(34)], new Array(34).fill(0), "a block of zeros has scale 0");
    assert.throws(() => toQ8(new Float32Array(40)), /whole blocks/);
  });

  test("the vocabulary is decoded from GPT-2's byte alphabet", () => {
    const tokens = tokenBytes({ "!": 0, "Ġhello": 1, "ä½ł": 2, "Ċ": 3 });
    assert.deepEqual(tokens.map((t) => [...t]), [[0x21], [0x20, ...Buffer.from("hello")], [0xe4, 0xbd, 0xa0], [0x0a]]);
    assert.throws(() => tokenBytes({ a: 0, b: 2 }), /no token 1/);
  });

  function checkpoint(folder, tensors, dtype = "F32") {
    const header = {};
    const blobs = [];
    let offset = 0;
    for (const [name, shape, values] of tensors) {
      const bytes = Buffer.from(dtype === "F16" ? toHalf(Float32Array.from(values)).buffer : Float32Array.from(values).buffer);
      header[name] = { dtype, shape, data_offsets: [offset, offset + bytes.length] };
      blobs.push(bytes);
      offset += bytes.length;
    }
    const json = Buffer.from(JSON.stringify({ __metadata__: { format: "pt" }, ...header }));
    const length = Buffer.alloc(8);
    length.writeBigUInt64LE(BigInt(json.length));
    writeFileSync(join(folder, "model.safetensors"), Buffer.concat([length, json, ...blobs]));
    writeFileSync(join(folder, "config.json"), JSON.stringify({
      vocab_size: 51865, max_source_positions: 1500, d_model: 2, encoder_attention_heads: 1,
      encoder_layers: 1, max_target_positions: 448, decoder_attention_heads: 1, decoder_layers: 1, num_mel_bins: 80,
    }));
    writeFileSync(join(folder, "vocab.json"), JSON.stringify({ a: 0, "Ġb": 1 }));
  }

  test("writes whisper.cpp's layout: header, filters, vocabulary, tensors innermost dimension first", async () => {
    const folder = mkdtempSync(join(work, "ckpt-"));
    checkpoint(folder, [
      ["model.encoder.conv1.bias", [2], [0.5, -0.5]],
      ["model.encoder.layers.0.fc1.weight", [3, 2], [1, 2, 3, 4, 5, 6]],
      ["proj_out.weight", [2, 2], [9, 9, 9, 9]],
    ]);
    const target = join(folder, "out.bin");
    await convertCheckpoint(folder, target);
    const b = readFileSync(target);
    let at = 0;
    const i32 = () => {
      const v = b.readInt32LE(at);
      at += 4;
      return v;
    };
    assert.equal(i32(), 0x67676d6c);
    assert.equal(b.toString("latin1", 0, 4), "lmgg");
    assert.deepEqual(Array.from({ length: 11 }, i32), [51865, 1500, 2, 1, 1, 448, 2, 1, 1, 80, 1]);
    assert.deepEqual([i32(), i32()], [80, 201]);
    at += 80 * 201 * 4;
    assert.equal(i32(), 2);
    assert.deepEqual([i32(), b.toString("latin1", at, at + 1)], [1, "a"]);
    at += 1;
    assert.deepEqual([i32(), b.toString("latin1", at, at + 2)], [2, " b"]);
    at += 2;

    // The conv bias becomes [1, n] and stays 32-bit; the linear weight is 16-bit, dimensions reversed.
    assert.deepEqual([i32(), i32(), i32(), i32(), i32()], [2, "encoder.conv1.bias".length, 0, 1, 2]);
    assert.equal(b.toString("utf8", at, at + 18), "encoder.conv1.bias");
    at += 18;
    assert.deepEqual([b.readFloatLE(at), b.readFloatLE(at + 4)], [0.5, -0.5]);
    at += 8;
    const name = "encoder.blocks.0.mlp.0.weight";
    assert.deepEqual([i32(), i32(), i32(), i32(), i32()], [2, name.length, 1, 2, 3]);
    assert.equal(b.toString("utf8", at, at + name.length), name);
    at += name.length;
    assert.deepEqual([...new Uint16Array(b.buffer.slice(b.byteOffset + at, b.byteOffset + at + 12))],
      [...toHalf(Float32Array.of(1, 2, 3, 4, 5, 6))]);
    at += 12;
    assert.equal(at, b.length, "the output projection is left out");
  });

  test("an 8-bit model quantizes the matrices and keeps the convolutions in 16 bits", async () => {
    const folder = mkdtempSync(join(work, "ckpt-"));
    checkpoint(folder, [
      ["model.encoder.conv1.weight", [2, 80, 3], new Array(480).fill(0.25)],
      ["model.decoder.layers.0.fc2.weight", [2, 32], Array.from({ length: 64 }, (_, i) => i / 64)],
      ["model.decoder.layers.0.fc2.bias", [2], [1, 2]],
    ]);
    const target = join(folder, "q8.bin");
    const told = [];
    await convertCheckpoint(folder, target, { quantize: true, onProgress: (share) => told.push(share) });
    // Told as the weights are read: rising, from the first tensor to all of them.
    assert.ok(told.length >= 2 && told.at(-1) === 1, `progress ${told}`);
    assert.deepEqual([...told].sort((x, y) => x - y), told);
    const b = readFileSync(target);
    assert.equal(b.readInt32LE(44), 7, "file type: mostly Q8_0");
    let at = 4 * 12 + 8 + 80 * 201 * 4 + 4 + (4 + 1) + (4 + 2);
    const tensors = [];
    while (at < b.length) {
      const dims = b.readInt32LE(at);
      const nameLength = b.readInt32LE(at + 4);
      const type = b.readInt32LE(at + 8);
      const shape = Array.from({ length: dims }, (_, i) => b.readInt32LE(at + 12 + 4 * i));
      at += 12 + 4 * dims;
      const name = b.toString("utf8", at, at + nameLength);
      at += nameLength;
      const count = shape.reduce((x, y) => x * y, 1);
      at += type === 8 ? (count / 32) * 34 : type === 1 ? count * 2 : count * 4;
      tensors.push([name, type, shape]);
    }
    assert.equal(at, b.length);
    assert.deepEqual(tensors, [
      ["encoder.conv1.weight", 1, [3, 80, 2]],
      ["decoder.blocks.0.mlp.2.weight", 8, [32, 2]],
      ["decoder.blocks.0.mlp.2.bias", 0, [2]],
    ]);
  });

  test("a 16-bit checkpoint converts to the very file its 32-bit twin gives", async () => {
    // Values a half holds exactly, so both checkpoints hold the same weights.
    const tensors = [
      ["model.encoder.conv1.bias", [2], [0.5, -0.5]],
      ["model.decoder.embed_positions.weight", [2, 2], [0.25, -1.5, 3, 1024]],
      ["model.decoder.layers.0.fc2.weight", [2, 32], Array.from({ length: 64 }, (_, i) => (i - 32) / 16)],
    ];
    const converted = async (dtype, quantize) => {
      const folder = mkdtempSync(join(work, "ckpt-"));
      checkpoint(folder, tensors, dtype);
      await convertCheckpoint(folder, join(folder, "out.bin"), { quantize });
      return readFileSync(join(folder, "out.bin"));
    };
    for (const quantize of [false, true]) {
      const [wide, narrow] = [await converted("F32", quantize), await converted("F16", quantize)];
      assert.ok(wide.equals(narrow), `quantize ${quantize}`);
    }
  });

  test("half precision widens exactly, subnormals and infinities included", () => {
    const values = [0, -0, 1, -2, 0.1, 65504, 2 ** -24, -(2 ** -14), 3.140625, Infinity, -Infinity];
    const halves = toHalf(Float32Array.from(values));
    assert.deepEqual([...fromHalf(halves)], [...Float32Array.from(values.map((v, i) => (i === 4 ? 0.0999755859375 : v)))]);
    assert.ok(Number.isNaN(fromHalf(Uint16Array.of(0x7e00))[0]));
  });

  test("the first use converts with progress, and later ones find the file made", async () => {
    const folder = mkdtempSync(join(work, "ckpt-"));
    checkpoint(folder, [["model.encoder.conv1.bias", [2], [0.5, -0.5]], ["proj_out.weight", [2, 2], [1, 2, 3, 4]]]);
    const shares = [];
    const file = await convertedModel(folder, (share) => shares.push(share));
    assert.ok(shares.length > 0 && shares.at(-1) === 1, `progress: ${shares}`);
    const made = statSync(file).mtimeMs;
    const again = [];
    assert.equal(await convertedModel(folder, (share) => again.push(share)), file);
    assert.deepEqual(again, []);
    assert.equal(statSync(file).mtimeMs, made);
  });

  test("a failed conversion leaves neither the target nor its temporary file", async () => {
    const folder = mkdtempSync(join(work, "ckpt-"));
    checkpoint(folder, [["model.encoder.conv1.bias", [2], [1, 2]]], "BF16");
    const target = join(folder, "out.bin");
    await assert.rejects(convertCheckpoint(folder, target), /expected 32- or 16-bit floats, found BF16/);
    assert.ok(!existsSync(target));
    assert.deepEqual(readdirSync(folder).filter((n) => n.startsWith("out.bin")), []);
  });
});

describe("native-speech.mjs", () => {
  const script = fileURLToPath(new URL("../native-speech.mjs", import.meta.url));
  const run = (...args) => spawnSync(process.execPath, [script, ...args], {
    env: { HOME: work, TMPDIR: work, PATH: "/usr/bin:/bin", NODE_NO_WARNINGS: "1" },
    encoding: "utf8",
  });

  const cases = [
    ["no audio file", () => [join(work, "missing.wav"), work]],
    ["audio in the wrong format", () => [file("cd.wav", wave([0, 0, 0, 0], { rate: 44100 })), work]],
    ["no model installed", () => [file("ok.wav", wave(new Array(1600).fill(0))), join(work, "no-models")]],
    ["no arguments", () => []],
  ];
  for (const [name, args] of cases) {
    test(`fails with nothing on stdout: ${name}`, () => {
      const result = run(...args());
      assert.equal(result.status, 1);
      assert.equal(result.stdout, "");
    });
  }
});
