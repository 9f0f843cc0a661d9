// Flattening the day's recordings into one list of transcript lines in time order.

function minutesOfDay(time) {
  const match = /^(\d{1,2}):(\d{2})/.exec(time ?? "");
  return match ? Number(match[1]) * 60 + Number(match[2]) : 0;
}

/**
 * Every non-empty line of every recording, with its place in the day (`at`, seconds since
 * midnight) so lines of different recordings sort by when they were said.
 */
export function collectLines(records) {
  const lines = [];
  records.forEach((record, recordIndex) => {
    const base = minutesOfDay(record.time) * 60;
    for (const segment of record.segments) {
      if (segment.text.trim() === "") continue;
      lines.push({
        id: record.id,
        time: record.time,
        start: segment.start,
        text: segment.text,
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
