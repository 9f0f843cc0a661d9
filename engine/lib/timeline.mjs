// Decisions over time: a later decision on the same subject that says it changes something
// ("改到周三", "还是签两年吧", "更正：…") replaces the earlier one, which is no longer what
// was decided.

import { corrected } from "./corrected.mjs";
import { inTimeOrder } from "./lines.mjs";
import { tokenize } from "./retrieval.mjs";

// How a decision says it changes one made before.
const CHANGE = /改成|改到|改为|改在|改回|换成|换回|放到|挪到|往后挪|往前挪|推迟|提前到|延到|更正|还是[^，。]{0,8}吧|算了|不[^，。]{0,6}了|原来|本来|不按/;
// Times and figures differ between the two decisions by design; the subject is the rest.
const FIGURE = /^[0-9一二三四五六七八九十两百千万半点号月日周]+$/;
// The share of the earlier decision's words the later one must repeat to be on its subject.
const SAME_SUBJECT = 0.2;
const BACK = /还是[^，。]{0,8}吧|算了|更正|不对|说错了/;
// How many lines before it that decision may be.
const NEAR = 2;

const subjectOf = (text) => new Set(tokenize(corrected(text)).filter((t) => !FIGURE.test(t) && [...t].length > 1));

/**
 * The decisions (of `decisions`, lines in time order) that a later one replaces, as a Set.
 * Each changing decision replaces the latest earlier one it shares most of its subject with;
 * the same words said again are a repeat, and one said again after its change still stands.
 */
export function superseded(decisions) {
  return changesOf(decisions).replaced;
}

// The replaced decisions and the ones that replaced them, as Sets of lines.
function changesOf(decisions) {
  // Each wording once, where it was last said.
  const last = new Map();
  decisions.forEach((line, i) => last.set(line.text.trim(), i));
  const said = new Map(decisions.map((line) => [line.text.trim(), line]));
  const texts = [...last.keys()].sort((x, y) => last.get(x) - last.get(y));
  const subjects = texts.map((text) => subjectOf(text));
  const replacedTexts = new Set();
  const replacing = new Set();
  // Which earlier decisions hold each word: a long day is not weighed pair by pair.
  const holders = new Map();
  for (let b = 0; b < texts.length; b++) {
    const meant = b > 0 ? corrected(texts[b]) : "";
    if (b > 0 && CHANGE.test(meant)) {
      const shared = new Map();
      for (const t of subjects[b]) for (const a of holders.get(t) ?? []) shared.set(a, (shared.get(a) ?? 0) + 1);
      let best = -1;
      let most = 0;
      for (const [a, n] of shared) {
        const share = n / subjects[a].size;
        // The latest of equals: the one the change most likely answers.
        if (share >= SAME_SUBJECT && (share > most || (share === most && a > best))) [best, most] = [a, share];
      }
      // Going back on something without naming it ("那还是签两年吧") answers the decision
      // said just before, in the same recording.
      if (best < 0 && BACK.test(meant)) {
        const [before, now] = [said.get(texts[b - 1]), said.get(texts[b])];
        if (before.id === now.id && now.index - before.index <= NEAR) best = b - 1;
      }
      if (best >= 0) replacedTexts.add(texts[best]), replacing.add(texts[b]);
    }
    for (const t of subjects[b]) {
      const list = holders.get(t);
      if (list) list.push(b);
      else holders.set(t, [b]);
    }
  }
  const of = (texts) => new Set(decisions.filter((line) => texts.has(line.text.trim())));
  return { replaced: of(replacedTexts), replacing: of(replacing) };
}

/** The lines judged decisions that a later decision among `lines` replaces, as a Set. */
export function replacedDecisions(lines, judge) {
  return superseded(inTimeOrder(lines).filter((line) => judge(line.text).label === "decision"));
}

/** The lines judged decisions that change an earlier one among `lines`, as a Set. */
export function changingDecisions(lines, judge) {
  return changesOf(inTimeOrder(lines).filter((line) => judge(line.text).label === "decision")).replacing;
}
