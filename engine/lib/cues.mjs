// Chinese cue words that tell what a transcript line is doing: promising, deciding, asking…

const any = (...patterns) => new RegExp(patterns.join("|"));

// Who will do it: the speaker taking it on, or someone being named for it.
const SELF_OWNER = any("我来", "我去", "我会(?!觉得)", "我负责", "交给我", "包在我", "我这边", "我帮你",
  "我让", "我跟", "我今天", "我明天", "我下午", "我马上", "我回头", "我尽快", "我先", "我申请", "我一起");
const NAMED_OWNER = any("由.{1,4}(来|负责)", "[\\u4e00-\\u9fff]{1,3}负责", "让.{1,4}来", "交给.{1,4}",
  "[\\u4e00-\\u9fff]{1,3}来(做|写|出|讲|搭|跟|弄)");
// When: dates, weekdays, "before …", end of month.
const DEADLINE = any("之前", "以前", "截止", "下周", "这周", "本周", "明天", "后天", "今天", "今晚", "下班前",
  "月底", "月初", "周[一二三四五六日末]", "星期[一二三四五六日天]", "\\d+号", "[一二三四五六七八九十]+号",
  "会后", "最晚", "尽快", "马上", "上午", "下午");
// Doing something, as opposed to describing it.
const ACTION = any("发", "交", "提交", "写", "出(?!来了|现)", "做", "整理", "准备", "搭", "申请", "改", "修",
  "补", "上线", "回复", "答复", "联系", "约", "问", "打电话", "跑通", "弄完", "迁", "报名", "提单", "安排",
  "同步", "跟进", "处理", "确认");
// A promise softened into an intention.
const HEDGE = any("(?<!别|不要)(可能|也许)", "争取", "看看", "尽量", "试试", "试一下", "应该可以", "应该会", "或许",
  "打包票", "再说", "考虑", "想想", "不一定", "说不准");
const DECISION = any("决定", "定了", "定下来", "(?<!不|没|还没)确定(?!一下)", "(?<!不)同意", "采用",
  "拍板", "就这么", "就按", "选定", "通过了", "不做了", "先不做");
const UNDECIDED = any("待定", "再确认", "确认一下", "要不要", "用不用", "能不能", "是不是", "有没有",
  "还没定", "没定稿", "没确定", "还不确定", "不确定", "再评估", "再定", "待讨论", "再议", "[?？]\\s*$", "吗[。！]?$");
const ARRANGEMENT = any("负责", "分工", "安排", "排进", "排到", "排期", "牵头", "对接", "配合", "把关",
  "交给", "由.{1,4}来", "让.{1,4}来", "来(做|写|出|讲|搭)");
const FOLLOW_UP = any("跟进", "同步", "反馈", "回复", "答复", "联系", "沟通", "通知", "打招呼", "问一下",
  "问问", "发给", "发到", "告诉", "约好", "打电话", "协调");
// Figures and results: what a day's review should not leave out.
const FIGURE = /\d+(\.\d+)?|百分之[一二三四五六七八九十点]+|[两二三四五六七八九十百千万][一二三四五六七八九十百千万两]*多?(万|千|百|条|单|台|个|件|页|周|天|月|秒)|做完了|完成了|上线了|涨到|降到|增长|下降/g;
// Talk that only moves a meeting along.
const MEETING_MOVE = /还有别的|还有什么|大家觉得|有什么要同步|你先来吧|最近怎么样|人都到齐|开始今天|就先到这里|散会/;

// Acknowledgements and greetings carry nothing worth quoting.
const FILLER = /^(好的?|嗯+|行|对|是的?|谢谢.*|再见|喂.*|来，坐吧.*|辛苦.*|好，辛苦.*)[，。！!,.\s]*$/;

/** Tags one line of transcript with the cues it carries. */
export function classify(text) {
  const t = text.trim();
  const compact = t.replace(/[\s，。！？、,.!?；;：:“”"'（）()]/g, "");
  const filler = compact.length <= 3 || FILLER.test(t) || MEETING_MOVE.test(t);
  // Something already done is not a task or an arrangement.
  const done = /已经|上周|之前是|原计划/.test(t);
  const selfOwner = SELF_OWNER.test(t);
  const namedOwner = NAMED_OWNER.test(t);
  const deadline = DEADLINE.test(t);
  const action = ACTION.test(t) && !done;
  const hedged = HEDGE.test(t);
  const undecided = UNDECIDED.test(t);
  const decision = DECISION.test(t) && !/还没|没有|不确定|待定/.test(t);
  return {
    filler,
    selfOwner,
    namedOwner,
    deadline,
    action,
    hedged,
    selfHedge: /我(先)?(看看|争取|尽量|试试|考虑)/.test(t),
    undecided,
    decision,
    arrangement: ARRANGEMENT.test(t) && !done,
    followUp: FOLLOW_UP.test(t),
    figures: t.match(FIGURE)?.length ?? 0,
  };
}

/** Someone took it on, without softening it. */
export function isFirmCommitment(c) {
  return !c.filler && (c.selfOwner || c.namedOwner) && (c.action || c.deadline) && !c.hedged && !c.undecided;
}

/** Something has to be done, with a time or an owner attached. */
export function isToDo(c) {
  return !c.filler && c.action && (c.deadline || c.selfOwner || c.namedOwner) && !c.hedged && !c.undecided;
}

/** An intention that was not promised: 争取、可能、看看. */
export function isHedgedIntent(c) {
  return !c.filler && c.hedged && (c.selfOwner || c.namedOwner || c.deadline || c.action || c.selfHedge);
}

export function isDecision(c) {
  return !c.filler && c.decision && !c.undecided;
}

export function isOpenQuestion(c) {
  return !c.filler && c.undecided;
}

export function isArrangement(c) {
  return !c.filler && c.arrangement && !c.undecided;
}

export function isFollowUp(c) {
  return !c.filler && c.followUp;
}

/** A line that states a result or a figure. */
export function isKeyPoint(c) {
  return !c.filler && c.figures > 0 && !c.undecided;
}

/** How many cues a line carries; used to keep the strongest lines when a section is full. */
export function weight(c) {
  return [c.selfOwner, c.namedOwner, c.deadline, c.action, c.decision, c.undecided, c.arrangement, c.followUp]
    .filter(Boolean).length + c.figures;
}
