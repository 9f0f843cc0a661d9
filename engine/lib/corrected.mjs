// A line as the speaker meant it: "下周一，不对，是下周二开" is read as "下周二开". Only the
// reading changes (the kind of a line, which lines answer a question); a quote keeps the words.

// What a speaker says to take back the words just before: 不对、哦不、说错了… and a bare 不
// between two clauses when what follows is the replacement (周二，不，是周三).
const TAKE_BACK = /[，,、]\s*(?:不对不对|不对|哦不对|哦不|噢不|啊不|呃不|不不|不是不是|说错了|我说错了|口误|更正一下|纠正一下|不[，,](?=\s*是))[，,]?\s*(?:应该是|我是说|我的意思是|是)?/;
// What a replacement may stand for in the words it replaces: a time, a person, a number.
const KINDS = [
  /(?:下下?|这|本|上)?(?:周|星期|礼拜)[一二三四五六日天末]|(?:明|后|今|昨)天|大后天|月底|月初|[上下]午|晚上|早上|中午|[0-9一二三四五六七八九十两]+(?:点半?|号|月|日)/g,
  /[小老阿][\u4e00-\u9fff]|[\u4e00-\u9fff]{1,2}(?:经理|总|老师|主任|工)/g,
  /[0-9一二三四五六七八九十两百千万]+(?:\.[0-9]+)?[个台件张家位名次份单笔块元万千百%]?/g,
];

function replaceOnce(before, after) {
  const clauses = before.split(/(?<=[，,、])/);
  const last = clauses.pop();
  for (const kind of KINDS) {
    const head = new RegExp(`^(?:${kind.source})`).exec(after);
    const said = [...last.matchAll(kind)].pop();
    if (!head || !said) continue;
    // 明天上午，不对，下午发给你 → 明天下午发给你: the replacement takes the place of the last
    // words of its kind, and what follows it is how the clause goes on.
    return clauses.join("") + last.slice(0, said.index) + after;
  }
  // Nothing to match: the whole last clause is taken back.
  return clauses.join("") + after;
}

/** The text with each self-correction applied; a line without one is returned as it is. */
export function corrected(text) {
  let out = text;
  for (let m = TAKE_BACK.exec(out); m && m.index > 0; m = TAKE_BACK.exec(out)) {
    const after = out.slice(m.index + m[0].length);
    if (after.trim() === "") break;
    out = replaceOnce(out.slice(0, m.index), after);
  }
  return out;
}
