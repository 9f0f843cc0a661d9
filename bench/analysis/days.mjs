// The labelled days of the analysis benchmark, read from days/<set>/*.txt:
//   # what the day is                 a comment
//   day 2024-06-11                    the day
//   record 09:15 [plain]              a recording; "plain" joins its lines into one untimed
//                                     segment, as an imported TXT transcript without times is
//   label | text                      one line said, with its label
//   label | text || owner=小周 when=周三前 supersedes=上个月说的
//                                     the same, with who, by when, and the start of the earlier
//                                     decision this one replaces, where the line says so
//   ? question = the line that answers it
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

export const LABELS = ["promise", "task", "hedge", "decision", "open", "point", "chatter"];
const FOLDER = fileURLToPath(new URL("days", import.meta.url));
const STEP = 8; // seconds between lines of a timed recording

// "owner=小周 when=周三前": a value runs to the next " key=".
function readNotes(text, where) {
  const notes = {};
  for (const pair of text.trim().split(/\s+(?=\w+=)/)) {
    const m = /^(\w+)=(.*)$/.exec(pair);
    if (!m) throw new Error(`${where}: cannot read the note “${pair}”`);
    notes[m[1]] = m[2].trim();
  }
  return notes;
}

export function parseDay(name, text) {
  const day = { name, date: "", records: [], labels: new Map(), notes: new Map(), questions: [] };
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
    } else if ((m = /^(\w+) \| (.+?)(?: \|\| (.*))?$/.exec(line))) {
      const [, label, text, notes] = m;
      if (!LABELS.includes(label)) throw new Error(`${where}: label ${label}`);
      if (!record) throw new Error(`${where}: a line before any record`);
      // The same words said twice (好的。) are one line to the scorer: they must be one kind.
      if (day.labels.has(text) && day.labels.get(text) !== label) throw new Error(`${where}: the same line as two kinds`);
      record.said.push(text);
      day.labels.set(text, label);
      if (notes) day.notes.set(text, readNotes(notes, where));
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

/**
 * The label of a line as the engine quotes it: the labelled line itself, or one sentence or
 * piece of a labelled line (the engine cuts every line into its sentences).
 */
export function labelOf(day, text) {
  const said = text.trim();
  if (day.labels.has(said)) return day.labels.get(said);
  const bare = (t) => t.replace(/\s+/g, "");
  for (const [line, label] of day.labels) if (bare(line).includes(bare(said))) return label;
  return undefined;
}

/** The days of one set ("tune" or "held-out"), in file order. */
export function readDays(set) {
  const folder = join(FOLDER, set);
  return readdirSync(folder).filter((f) => f.endsWith(".txt")).sort()
    .map((f) => parseDay(f.replace(/\.txt$/, ""), readFileSync(join(folder, f), "utf8")));
}
