// Lines as the recogniser writes them: a tune day's lines read aloud by espeak-ng (one
// recording each, with pauses), recognised by whisper small through the engine's own
// recogniser, each recognised line labelled as the said line it overlaps most. Errors stay.
// Only tune days are voiced, and only those whose voiced name ("r-…") the hash also sends to
// tune: a held-out day voiced from a day tuned on would not be unseen.
// Usage: node voice.mjs TUNE_DAY.txt OUT_FOLDER/r [variant speed pitch] [cores]
//   then: node corpus.mjs OUT_FOLDER
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { homedir, tmpdir } from "node:os";
import { basename, join } from "node:path";
import { fileURLToPath } from "node:url";

import { setOf } from "./corpus.mjs";

const [dayFile, outFolder, variant = "m3", speed = "180", pitch = "40", cores = "4-7"] = process.argv.slice(2);
const top = fileURLToPath(new URL("../..", import.meta.url));
const MODEL = join(homedir(), ".cache/norva-test-models/models/whisper-small");
const RATE = 16000;
const PAUSE = RATE * 1.2;
// A recognised line is kept when this share of it lies over one said line.
const OVER_ONE = 0.6;

const file = basename(dayFile);
if (!dayFile.includes("/days/tune/") || setOf(`r-${file}`) !== "tune") {
  console.error(`${file}: only a tune day whose voiced name stays in tune`);
  process.exit(2);
}

const records = [];
const head = [];
for (const raw of readFileSync(dayFile, "utf8").split("\n")) {
  const line = raw.trim();
  let m;
  if ((m = /^record (\d\d:\d\d)( plain)?$/.exec(line))) records.push({ time: m[1], plain: !!m[2], said: [] });
  else if (/^day /.test(line)) head.push(line);
  else if ((m = /^(\w+) \| (.+?)(?: \|\| .*)?$/.exec(line)) && records.length) records.at(-1).said.push({ label: m[1], text: m[2] });
}

// 16 kHz samples of one sentence, the silence at either end cut.
function speak(work, text, n) {
  const wav = join(work, `s${n}.wav`);
  const pcm = join(work, `s${n}.raw`);
  execFileSync("espeak-ng", ["-v", `cmn-latn-pinyin+${variant}`, "-s", speed, "-p", pitch, "-w", wav, text]);
  execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-i", wav, "-ar", String(RATE), "-ac", "1", "-f", "s16le", pcm]);
  const bytes = readFileSync(pcm);
  const x = new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
  let first = 0;
  let last = x.length;
  while (first < last && Math.abs(x[first]) < 200) first++;
  while (last > first && Math.abs(x[last - 1]) < 200) last--;
  return x.slice(first, last);
}

const work = mkdtempSync(join(tmpdir(), "norva-voice-"));
const out = [`# 识别器写出的一天：${file} 的每句话由 espeak-ng（cmn-latn-pinyin+${variant}，${speed} 词/分，音高 ${pitch}）读出，`
  + "whisper small 识别，错字照留；每行的标签取它时间上重叠最多的原句", ...head];
try {
  let n = 0;
  for (const record of records) {
    if (record.plain) continue;
    const parts = [];
    const spans = [];
    let at = 0;
    for (const said of record.said) {
      const samples = speak(work, said.text, n++);
      spans.push([at / RATE, (at + samples.length) / RATE]);
      parts.push(samples, new Int16Array(PAUSE));
      at += samples.length + PAUSE;
    }
    const all = new Int16Array(at);
    let o = 0;
    for (const p of parts) all.set(p, (o += p.length) - p.length);
    const raw = join(work, `r${n}.raw`);
    const wav = join(work, `r${n}.wav`);
    writeFileSync(raw, Buffer.from(all.buffer));
    execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-f", "s16le", "-ar", String(RATE), "-ac", "1", "-i", raw, wav]);
    const heard = JSON.parse(execFileSync("taskset", ["-c", cores, "node", join(top, "bench/speech/one.mjs"), join(top, "engine"), wav, MODEL,
      JSON.stringify({ streams: 1, threads: 4 })], { maxBuffer: 1 << 26 }).toString());
    out.push(`record ${record.time}`);
    for (const line of heard.lines) {
      let best = -1;
      let most = 0;
      for (const [i, [a, b]] of spans.entries()) {
        const over = Math.min(b, line.end) - Math.max(a, line.start);
        if (over > most) [best, most] = [i, over];
      }
      const text = line.text.trim();
      if (best >= 0 && text && most >= OVER_ONE * (line.end - line.start)) out.push(`${record.said[best].label} | ${text}`);
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
writeFileSync(join(outFolder, file), out.join("\n") + "\n");
