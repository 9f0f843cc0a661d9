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
const ENDS = /[。！？!?][”」』）)]*\s*$/;
const CLAUSE = /[^，,；;：:]*[，,；;：:]+|[^，,；;：:]+$/g;
const LIST_ITEM = /^(\d{1,2}[.、)）]|[（(]\d{1,2}[)）]|[-•*·]\s|[一二三四五六七八九十][、.])/;
// A sentence longer than this is read (and quoted) clause by clause, in pieces of about it.
export const LONGEST = 60;

// A line broken in the middle of a sentence joins the next without a gap, unless two words of
// Latin letters or digits meet there.
const joined = (a, b) => (/[\p{L}\p{N}]$/u.test(a) && /^[\p{L}\p{N}]/u.test(b) && !/\p{Script=Han}$/u.test(a) ? `${a} ${b}` : a + b);

function inPieces(sentence) {
  if ([...sentence].length <= LONGEST) return [sentence];
  const pieces = [];
  let open = "";
  for (const clause of sentence.match(CLAUSE) ?? [sentence]) {
    if (open && [...open].length + [...clause].length > LONGEST) {
      pieces.push(open.trim());
      open = "";
    }
    open += clause;
  }
  if (open.trim()) pieces.push(open.trim());
  return pieces;
}

/**
 * The sentences of a segment, whatever its line breaks: a text hard-wrapped in the middle of
 * its sentences (as a pasted memo is) is joined first, then cut at every sentence end, and a
 * sentence too long to read as one is cut at its clause ends. A text with no sentence end at
 * all (lines as a subtitle file has them) keeps each line as a sentence.
 */
export function sentencesOf(text) {
  // The common case, as recognition writes a segment: one sentence on one line.
  const one = text.trim();
  if (!/[\n。！？!?]./.test(one) && one.length <= LONGEST) return one ? [one] : [];
  const rows = text.split(/\r?\n/).map((row) => row.trim());
  const punctuated = rows.some((row) => /[。！？!?]/.test(row));
  const paragraphs = [];
  let open = "";
  for (const row of rows) {
    // An empty line ends a paragraph, sentence end or not, and an item of a list starts one.
    if (row === "" || LIST_ITEM.test(row)) {
      if (open) paragraphs.push(open);
      open = "";
      if (row === "") continue;
    }
    open = open ? joined(open, row) : row;
    if (!punctuated || ENDS.test(open)) {
      paragraphs.push(open);
      open = "";
    }
  }
  if (open) paragraphs.push(open);
  return paragraphs.flatMap((p) => (p.match(SENTENCE) ?? [p]).map((piece) => piece.trim()).filter(Boolean))
    .flatMap(inPieces);
}

/**
 * Every sentence of every recording, with its place in time (`at`, seconds since
 * midnight, and since 1970 when the recording has a date) so lines of different recordings
 * sort by when they were said; the sentences of one segment share its start.
 */
export function collectLines(records) {
  const lines = [];
  records.forEach((record, recordIndex) => {
    const base = minutesOfDay(record.time) * 60 + (record.date ? dayNumber(record.date) * 86400 : 0);
    // Two literal shapes, with a date and without: no object spread for every line.
    const { id, time, date } = record;
    for (const segment of record.segments) {
      const { start } = segment;
      for (const text of sentencesOf(segment.text))
        lines.push(date
          ? { id, time, date, start, text, at: base + start, recordIndex, index: lines.length }
          : { id, time, start, text, at: base + start, recordIndex, index: lines.length });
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
