// Flattening the recordings of a day (or of several days) into one list of transcript lines
// in time order.

const WEEKDAYS = ["周日", "周一", "周二", "周三", "周四", "周五", "周六"];

// Days since 1970-01-01 of a "YYYY-MM-DD" key; whole days, whatever the time zone.
function dayNumber(date) {
  const [y, m, d] = date.split("-").map(Number);
  return Date.UTC(y, m - 1, d) / 86400000;
}

/** "周二" for a day key. */
export function weekday(date) {
  return WEEKDAYS[(dayNumber(date) % 7 + 11) % 7];
}

/** When a line was said as a reader sees it: "09:30", or "周二 09:30" over several days. */
export function whenSaid(line) {
  return line.date ? `${weekday(line.date)} ${line.time}` : line.time;
}

/** Whether the lines come from a request over several days (its materials carry dates). */
export const overDays = (lines) => lines.some((line) => line.date);

function minutesOfDay(time) {
  const match = /^(\d{1,2}):(\d{2})/.exec(time ?? "");
  return match ? Number(match[1]) * 60 + Number(match[2]) : 0;
}

const SENTENCE = /[^。！？!?]*[。！？!?]+[”」』）)]*|[^。！？!?]+$/g;

/**
 * The lines of a segment that holds many (a transcript imported without times is one such
 * segment), each line cut into its sentences; a line that ends on no sentence end goes on in
 * the next one. A segment of one line, as recognition makes them (it cuts after every
 * sentence end), is that one line as it was said.
 */
export function sentencesOf(text) {
  const lines = [];
  let open = "";
  for (const line of text.split(/\r?\n/)) {
    if (line.trim() === "") continue;
    open = open ? `${open}\n${line}` : line;
    if (/[。！？!?][”」』）)]*\s*$/.test(open)) {
      lines.push(open);
      open = "";
    }
  }
  if (open) lines.push(open);
  if (lines.length <= 1) return text.trim() === "" ? [] : [text];
  return lines.flatMap((line) => (line.match(SENTENCE) ?? [line]).map((piece) => piece.trim()).filter(Boolean));
}

/**
 * Every line of every recording (each sentence of a segment of many lines), with its place in time (`at`, seconds since
 * midnight, and since 1970 when the recording has a date) so lines of different recordings
 * sort by when they were said; the sentences of one segment share its start.
 */
export function collectLines(records) {
  const lines = [];
  records.forEach((record, recordIndex) => {
    const base = minutesOfDay(record.time) * 60 + (record.date ? dayNumber(record.date) * 86400 : 0);
    for (const segment of record.segments) {
      for (const text of sentencesOf(segment.text))
        lines.push({
          id: record.id,
          time: record.time,
          ...(record.date ? { date: record.date } : {}),
          start: segment.start,
          text,
          at: base + segment.start,
          recordIndex,
          index: lines.length,
        });
    }
  });
  return lines;
}

/** Sorts lines by their moment in the day; ties keep the request's order. */
export function inTimeOrder(lines) {
  return [...lines].sort((a, b) => a.at - b.at || a.recordIndex - b.recordIndex || a.index - b.index);
}

/** The quote that cites a line: its recording, its start and its exact text. */
export function quoteOf(line) {
  return { id: line.id, start: line.start, text: line.text };
}
