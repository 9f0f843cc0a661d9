// Whether a page's summary says only what its quoted lines say, sentence by sentence. A
// sentence is backed by a quoted line when, in the line as its speaker meant it (corrections
// applied), the sentence's times, figures and names are said, a corrected time is not the one
// taken back, a negation or a doubt is kept, nothing promised is told as done, each person
// does what the line has them do, both of two alternatives are kept, and most of its wording is
// there. Written apart from the engine's own check, so the two do not share their mistakes.
import { corrected } from "../../engine/lib/corrected.mjs";

const HEADING = /^(?:要点|决定有变|决定|接下来要做|待确认|明确的承诺|还没说定|分工与安排|沟通与跟进)[：:]/;
const SPECIFIC = /(?:上|下|这|本)?(?:周|星期|礼拜)[一二三四五六日天末]|[今明后昨]天|明早|今晚|月[底初]|年[底初]|[上下中]午|晚上|[0-9]+(?:\.[0-9]+)?%?|[零一二两三四五六七八九十百千万]+(?:[点号日月个位名家次款份张箱套台件条单页周天年块元折成倍])|[A-Za-z][A-Za-z0-9]+/g;
const PERSON = /[小老阿][\u4e00-\u9fff]|[\u4e00-\u9fff](?:经理|总监|主任|老师|师傅|总)/g;
const NEGATION = /[不没未别无]/;
const DOUBT = /争取|可能|也许|尽量|看看|估计|大概|试试|不一定|不敢保证|再说|未定|待定|还没|不确定|记不[太大]?清|如果|要是|好像|是否|要不要|能不能/;
const DONE = /已经|已[经]?|完成了|做完了|办好了|弄好了|搞定了|交了|发了|寄了|签了/;
const ALTERNATIVE = /还是|或者|或是/;
const GLUE = /[的了和与及并在是将会要对把被由等也都就着过吗呢吧啊呀，。、；：！？,.;:!?\s]/g;

const specifics = (text) => text.match(SPECIFIC) ?? [];
const pairsOf = (text) => {
  const han = text.replace(GLUE, " ").match(/[\u4e00-\u9fff]+/g) ?? [];
  return han.flatMap((run) => [...run].slice(1).map((ch, i) => run[i] + ch));
};
const clauseWith = (text, word) => text.split(/[，,；;。！？!?]/).find((c) => c.includes(word)) ?? "";
const covered = (claim, line, share) => {
  const own = pairsOf(claim);
  return own.length === 0 || own.filter((p) => line.includes(p)).length >= share * own.length;
};

/** Why `claim` (one sentence) is not what `line` says, or "" when the line backs it. */
export function whyNot(claim, line) {
  const said = claim.replace(HEADING, "").trim();
  const meant = corrected(line.trim());
  for (const s of specifics(said)) {
    if (meant.includes(s)) continue;
    return line.includes(s) ? `the corrected-away ${s}` : `${s} not said`;
  }
  if (NEGATION.test(said) !== NEGATION.test(meant)) return "a negation added or dropped";
  if (DOUBT.test(meant) && !DOUBT.test(said)) return "a doubt told as certain";
  if (DONE.test(said) && !DONE.test(meant)) return "a promise told as done";
  const people = meant.match(PERSON) ?? [];
  for (const person of said.match(PERSON) ?? []) {
    if (!meant.includes(person)) return `${person} not said`;
    // What the person does, in the clause that names them (the name's own characters aside),
    // said of someone else in the line.
    const does = pairsOf(clauseWith(said, person).replace(person, " "));
    const share = (who) => does.filter((p) => clauseWith(meant, who).includes(p)).length;
    const other = people.find((o) => o !== person && share(o) > share(person));
    if (other) return `what ${other} does given to ${person}`;
  }
  if (ALTERNATIVE.test(meant) && !ALTERNATIVE.test(said)) {
    const either = specifics(clauseWith(meant, meant.match(ALTERNATIVE)[0]));
    if (either.length >= 2 && either.some((s) => said.includes(s)) && !either.every((s) => said.includes(s)))
      return "an alternative dropped";
  }
  if (!covered(said, meant, 0.6)) return "most of it not said";
  return "";
}

/** The sentences of a summary that no quoted line backs, each with why. */
export function unbacked(summary, quoted) {
  const sentences = (summary ?? "").match(/[^。！？!?\n]+[。！？!?]?/g) ?? [];
  return sentences.map((s) => s.trim()).filter(Boolean)
    .map((sentence) => ({ sentence, why: quoted.length ? whyNot(sentence, quoted[0]) : "nothing quoted", quoted }))
    .filter(({ sentence }) => !quoted.some((line) => whyNot(sentence, line) === ""))
    .map(({ sentence, why }) => ({ sentence, why }));
}
