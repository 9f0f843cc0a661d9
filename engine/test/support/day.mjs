// Loads the meeting-day fixture into request records.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

import { sentencesOf } from "../../lib/lines.mjs";

const FIXTURE = fileURLToPath(new URL("../fixtures/meeting-day.txt", import.meta.url));

/** The recordings of the fixture day, each { id, time, title, segments }. */
export function meetingDay() {
  const records = [];
  for (const raw of readFileSync(FIXTURE, "utf8").split("\n")) {
    const line = raw.trim();
    if (!line || line.startsWith("# ")) continue;
    const head = /^## (\S+) (\d\d:\d\d) (.+)$/.exec(line);
    if (head) {
      records.push({ id: head[1], time: head[2], title: head[3], segments: [] });
      continue;
    }
    const segment = /^(\d+(?:\.\d+)?) (.+)$/.exec(line);
    if (!segment || records.length === 0) throw new Error(`bad fixture line: ${line}`);
    records.at(-1).segments.push({ start: Number(segment[1]), text: segment[2] });
  }
  return records;
}

/** A request as the application writes it: only id, time and segments of each recording. */
export function requestFor(fields, records = meetingDay()) {
  return {
    action: "quick",
    ...fields,
    records: records.map(({ id, time, segments }) => ({ id, time, segments })),
    allowRemote: false,
  };
}

export const titleOf = (id) => meetingDay().find((r) => r.id === id)?.title;

const WEEK_FIXTURE = fileURLToPath(new URL("../fixtures/meeting-week.txt", import.meta.url));

/** The recordings of the fixture week (Monday to Friday), each { id, date, time, title, segments }. */
export function meetingWeek() {
  const records = [];
  for (const raw of readFileSync(WEEK_FIXTURE, "utf8").split("\n")) {
    const line = raw.trim();
    if (!line || line.startsWith("# ")) continue;
    const head = /^## (\S+) (\d{4}-\d\d-\d\d) (\d\d:\d\d) (.+)$/.exec(line);
    if (head) {
      records.push({ id: head[1], date: head[2], time: head[3], title: head[4], segments: [] });
      continue;
    }
    const segment = /^(\d+(?:\.\d+)?) (.+)$/.exec(line);
    if (!segment || records.length === 0) throw new Error(`bad fixture line: ${line}`);
    records.at(-1).segments.push({ start: Number(segment[1]), text: segment[2] });
  }
  return records;
}

/** A week request as the application writes it: id, date, time and segments of each recording. */
export function weekRequestFor(fields, records = meetingWeek()) {
  return {
    action: "quick",
    ...fields,
    records: records.map(({ id, date, time, segments }) => ({ id, date, time, segments })),
    allowRemote: false,
  };
}

/** Whether a quote cites one sentence of a segment of the records, at that segment's start. */
export function citesSentence(records, quote) {
  return records.find((r) => r.id === quote.id)?.segments
    .some((s) => s.start === quote.start && sentencesOf(s.text).includes(quote.text)) ?? false;
}
