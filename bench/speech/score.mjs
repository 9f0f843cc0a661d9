// How a transcript is scored against what was said (sentences with their times): character
// error rate, sentences missing (under 30 % of their characters heard), sentences said again
// that were kept again, lines that run over a pause longer than 2 s, and lines over no speech.

const characters = (text) => [...text].filter((c) => /[\p{L}\p{N}]/u.test(c));

function editDistance(a, b) {
  let row = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const next = [i];
    for (let j = 1; j <= b.length; j++) next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    row = next;
  }
  return row[b.length];
}

// Which characters of the reference the text keeps: an edit-distance alignment, each
// reference character marked kept when it is matched, lost when deleted or substituted.
function keptCharacters(reference, text) {
  const n = reference.length;
  const m = text.length;
  const width = m + 1;
  const cost = new Uint32Array((n + 1) * width);
  for (let j = 0; j <= m; j++) cost[j] = j;
  for (let i = 1; i <= n; i++) {
    cost[i * width] = i;
    for (let j = 1; j <= m; j++) {
      const same = reference[i - 1] === text[j - 1] ? 0 : 1;
      cost[i * width + j] = Math.min(cost[(i - 1) * width + j] + 1, cost[i * width + j - 1] + 1, cost[(i - 1) * width + j - 1] + same);
    }
  }
  const kept = new Array(n).fill(false);
  for (let i = n, j = m; i > 0;) {
    const here = cost[i * width + j];
    const same = j > 0 && reference[i - 1] === text[j - 1];
    if (j > 0 && here === cost[(i - 1) * width + j - 1] + (same ? 0 : 1)) {
      kept[i - 1] = same;
      i--;
      j--;
    } else if (here === cost[(i - 1) * width + j] + 1) {
      i--;
    } else {
      j--;
    }
  }
  return kept;
}

const HEARD_SHARE = 0.3;
const PAUSE_SECONDS = 2;
const SPEECH_SLACK_SECONDS = 0.5;

/**
 * said: [{ text, start, end }] in order; lines: [{ start, end, text }]; normalize: the text
 * clean-up every system's output gets. Returns { cer, missing, repeats: { kept, total },
 * overPause, invented, lines }.
 */
export function score(said, lines, normalize = (t) => t) {
  const reference = characters(said.map((s) => s.text).join(""));
  const heard = characters(normalize(lines.map((l) => l.text).join("")));
  const cer = (100 * editDistance(reference, heard)) / Math.max(1, reference.length);
  const kept = keptCharacters(reference, heard);
  let at = 0;
  const shares = said.map((s) => {
    const length = characters(s.text).length;
    const share = kept.slice(at, at + length).filter(Boolean).length / Math.max(1, length);
    at += length;
    return share;
  });
  const missing = said.filter((_, i) => shares[i] < HEARD_SHARE).map((s) => s.text);
  // A sentence said again: each time after the first that it comes, heard or not.
  const seen = new Set();
  const repeats = { kept: 0, total: 0 };
  said.forEach((s, i) => {
    if (seen.has(s.text)) {
      repeats.total++;
      if (shares[i] >= HEARD_SHARE) repeats.kept++;
    }
    seen.add(s.text);
  });
  const pauses = [];
  for (let i = 0; i < said.length; i++) {
    const from = said[i].end;
    const to = i + 1 < said.length ? said[i + 1].start : Infinity;
    if (to - from > PAUSE_SECONDS) pauses.push({ from, to });
  }
  const timed = lines.filter((l) => characters(normalize(l.text)).length > 0);
  const overPause = timed.filter((l) => pauses.some((p) => Math.min(l.end, p.to) - Math.max(l.start, p.from) > PAUSE_SECONDS)).length;
  const invented = timed.filter((l) => !said.some((s) => l.start < s.end + SPEECH_SLACK_SECONDS && l.end > s.start - SPEECH_SLACK_SECONDS)).length;
  return { cer, missing, repeats, overPause, invented, lines: timed.length };
}

/**
 * The user's words: of the listed words said (each time a sentence holds one), how many a
 * line over that sentence spells as listed; and the lines that hold a listed word no
 * sentence they overlap says (the list leaking into what was heard). Times as in score.
 */
export function scoreWords(said, lines, words, normalize = (t) => t) {
  const overlapping = (l) => said.filter((s) => l.start < s.end + SPEECH_SLACK_SECONDS && l.end > s.start - SPEECH_SLACK_SECONDS);
  let right = 0;
  let total = 0;
  for (const s of said) {
    for (const word of words.filter((w) => s.text.includes(w))) {
      total++;
      if (lines.some((l) => overlapping(l).includes(s) && normalize(l.text).includes(word))) right++;
    }
  }
  const leakedLines = lines.filter((l) => words.some((w) => normalize(l.text).includes(w) && !overlapping(l).some((s) => s.text.includes(w))));
  return { right, total, leaked: leakedLines.length, leakedLines };
}
