// Whisper writes a segment for as long as it hears talk without a pause, at times four
// sentences under one time, and its times for Chinese are whole seconds at best. A
// transcript line is what the player lights and a quote plays from, so each segment is
// given the stretches of speech it covers (found by loudness), and its sentences are shared
// out over them: a line begins and ends where speech does, never across a long pause.

const letter = /[\p{L}\p{N}]/u;
// A sentence ends after these, with any closing quotes or brackets that follow.
const sentenceEnd = /[。！？!?；;…]+["'”’）)】」』]*/gu;
// Two sentences that together stay this short are one line.
const PAIR_CHARACTERS = 40;
// A line never runs over a pause longer than this.
export const LINE_PAUSE_SECONDS = 2;
// A stretch of speech belongs to a segment that covers this share of it.
const COVER_SHARE = 0.25;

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

const overlap = (a, b) => Math.max(0, Math.min(a.to, b.to) - Math.max(a.from, b.from));

/**
 * Gives each stretch of speech ({ from, to }) to the piece ({ text, from, to }) whose time
 * covers most of it, when that covers a fair share. Returns the pieces, each with its
 * `speech` in order, and the stretches no piece covers.
 */
export function assignSpeech(pieces, speech) {
  const out = pieces.map((p) => ({ ...p, speech: [] }));
  const uncovered = [];
  for (const s of speech) {
    let best = null;
    let most = 0;
    for (const p of out) {
      const shared = overlap(p, s);
      if (shared > most) {
        most = shared;
        best = p;
      }
    }
    if (best && most >= COVER_SHARE * (s.to - s.from)) best.speech.push(s);
    else uncovered.push(s);
  }
  return { pieces: out, uncovered };
}

/** Seconds of speech in a list of stretches. */
export function spoken(speech) {
  return speech.reduce((sum, s) => sum + s.to - s.from, 0);
}

// Units (with a weight each) shared out in order over slots (with a length each), cutting
// only between slots, each cut where the units' share comes closest to the slots'. Returns,
// for each group of units that got slots of their own, [first unit, last unit, first slot, last slot].
function shareOut(weights, lengths) {
  const total = weights.reduce((a, b) => a + b, 0) || 1;
  const length = lengths.reduce((a, b) => a + b, 0) || 1;
  const edges = [];
  let acc = 0;
  for (let j = 0; j < lengths.length - 1; j++) edges.push((acc += lengths[j]) / length);
  const groups = [];
  let unit = 0;
  let slot = 0;
  let done = 0;
  for (let k = 0; k < weights.length - 1; k++) {
    done += weights[k];
    const at = done / total;
    let best = -1;
    for (let j = slot; j < edges.length; j++) if (best < 0 || Math.abs(edges[j] - at) < Math.abs(edges[best] - at)) best = j;
    // No edge left: the rest of the units share the last slots.
    if (best < 0) continue;
    groups.push([unit, k, slot, best]);
    unit = k + 1;
    slot = best + 1;
  }
  groups.push([unit, weights.length - 1, slot, lengths.length - 1]);
  return groups;
}

// Sentences as the lines they make: at most two each, and two only when short together.
function pairs(parts) {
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
  return groups.map((g) => g.text);
}

const weigh = (texts) => texts.map((t) => Math.max(1, letters(t)));

/**
 * A piece ({ text, from, to, speech }, all in seconds of the file) as the lines it should be,
 * each { text, from, to }: its sentences shared out over its speech, first across the pauses
 * longer than LINE_PAUSE_SECONDS, then, paired into lines, within the talk between them.
 * A piece given no speech keeps its own time.
 */
export function linesOf(piece) {
  const parts = sentences(piece.text);
  if (parts.length === 0) return [];
  if (piece.speech.length === 0) return [{ text: parts.join(""), from: piece.from, to: piece.to }];
  // The talk between long pauses.
  const blocks = [];
  for (const s of piece.speech) {
    const last = blocks.at(-1);
    if (last && s.from - last.at(-1).to <= LINE_PAUSE_SECONDS) last.push(s);
    else blocks.push([s]);
  }
  const lines = [];
  for (const [u0, u1, b0, b1] of shareOut(weigh(parts), blocks.map(spoken))) {
    // Sentences over several blocks keep to the one that holds most of the speech.
    const block = blocks.slice(b0, b1 + 1).reduce((a, b) => (spoken(b) > spoken(a) ? b : a));
    const texts = pairs(parts.slice(u0, u1 + 1));
    for (const [v0, v1, s0, s1] of shareOut(weigh(texts), block.map((s) => s.to - s.from))) {
      lines.push({ text: texts.slice(v0, v1 + 1).join(""), from: block[s0].from, to: block[s1].to });
    }
  }
  return lines;
}
