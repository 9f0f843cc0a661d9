// The labelled days of the analysis benchmark, read from days/<set>/*.txt:
//   # what the day is                 a comment
//   day 2024-06-11                    the day
//   record 09:15 [plain]              a recording; "plain" joins its lines into one untimed
//                                     segment, as an imported TXT transcript without times is
//   label | text                      one line said, with its label
//   ? question = the line that answers it
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

export const LABELS = ["promise", "task", "hedge", "decision", "open", "point", "chatter"];
const FOLDER = fileURLToPath(new URL("days", import.meta.url));
const STEP = 8; // seconds between lines of a timed recording

function parseDay(name, text) {
  const day = { name, date: "", records: [], labels: new Map(), questions: [] };
  let record;
  for (const [n, raw] of text.split("\n").entries()) {
    const line = raw.trim();
    if (line === "" || line.startsWith("#")) continue;
    const where = `${name}:${n + 1}`;
    let m;
    if ((m = /^day (\d{4}-\d{2}-\d{2})$/.exec(line))) {
      day.date = m[1];
    } else if ((m = /^record (\d\d:\d\d)( plain)?$/.exec(line))) {
      record = { id: `${name}-${day.records.length + 1}`.padEnd(32, "0").slice(0, 32), time: m[1], plain: !!m[2], said: [] };
      day.records.push(record);
    } else if ((m = /^\? (.+?) = (.+)$/.exec(line))) {
      day.questions.push({ question: m[1], answer: m[2] });
    } else if ((m = /^(\w+) \| (.+)$/.exec(line))) {
      if (!LABELS.includes(m[1])) throw new Error(`${where}: label ${m[1]}`);
      if (!record) throw new Error(`${where}: a line before any record`);
      if (day.labels.has(m[2])) throw new Error(`${where}: the same line twice`);
      record.said.push(m[2]);
      day.labels.set(m[2], m[1]);
    } else {
      throw new Error(`${where}: cannot read “${line}”`);
    }
  }
  for (const q of day.questions)
    if (!day.labels.has(q.answer)) throw new Error(`${name}: the answer to ${q.question} is no line of the day`);
  day.records = day.records.map(({ id, time, plain, said }) => ({
    id, time,
    segments: plain ? [{ start: 0, text: said.join("\n") }] : said.map((text, i) => ({ start: i * STEP, text })),
  }));
  return day;
}

/** The days of one set ("tune" or "held-out"), in file order. */
export function readDays(set) {
  const folder = join(FOLDER, set);
  return readdirSync(folder).filter((f) => f.endsWith(".txt")).sort()
    .map((f) => parseDay(f.replace(/\.txt$/, ""), readFileSync(join(folder, f), "utf8")));
}
