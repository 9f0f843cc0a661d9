// Whisper writes a segment for as long as it hears talk without a pause, at times four
// sentences under one start. A transcript line is what the player lights and a quote
// plays from, so a long segment is split at its sentence ends, each piece with its own
// time: the binding gives no token times, so the segment's time is shared out by characters.

const letter = /[\p{L}\p{N}]/u;
// A sentence ends after these, with any closing quotes or brackets that follow.
const sentenceEnd = /[。！？!?；;…]+["'”’）)】」』]*/gu;
// Two sentences that together stay this short are one line.
const PAIR_CHARACTERS = 40;

/** How many letters and digits text holds (Chinese characters count one each). */
export function letters(text) {
  let count = 0;
  for (const c of text) if (letter.test(c)) count++;
  return count;
}

/** The sentences of text, each with the marks that close it; what follows the last end is one more. */
export function sentences(text) {
  const out = [];
  let from = 0;
  for (const match of text.matchAll(sentenceEnd)) {
    const end = match.index + match[0].length;
    const piece = text.slice(from, end).trim();
    if (piece) out.push(piece);
    from = end;
  }
  const rest = text.slice(from).trim();
  if (rest) out.push(rest);
  return out;
}

/**
 * A run ({ text, start, duration }) as the lines it should be: at most two sentences each,
 * and two only when they are short together; each line's time is its share of the run's
 * by letters. A run of one or two short sentences comes back as it is.
 */
export function splitLong(run) {
  const parts = sentences(run.text);
  const groups = [];
  for (const part of parts) {
    const last = groups.at(-1);
    if (last && last.count < 2 && letters(last.text + part) <= PAIR_CHARACTERS) {
      last.text += part;
      last.count++;
    } else {
      groups.push({ text: part, count: 1 });
    }
  }
  if (groups.length <= 1) return [run];
  const total = Math.max(1, letters(run.text));
  const lines = [];
  let done = 0;
  for (const group of groups) {
    const start = run.start + (run.duration * done) / total;
    done += letters(group.text);
    const end = run.start + (run.duration * done) / total;
    lines.push({ text: group.text, start: round(start), duration: round(end - start) });
  }
  return lines;
}

function round(seconds) {
  return Math.round(seconds * 1000) / 1000;
}
