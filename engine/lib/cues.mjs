// Chinese cue words that tell what a transcript line is doing: promising, deciding, asking…

const any = (...patterns) => new RegExp(patterns.join("|"));

// Who will do it: the speaker taking it on, or someone being named for it. Doing something for
// the listener (给您送过去, but not 发给你们的) is the speaker taking it on too.
const SELF_OWNER = any("我来", "我去", "我会(?!觉得)", "我负责", "交给我", "包在我", "我这边", "我帮你",
  "我让", "我跟", "我今天", "我明天", "我下午", "我马上", "我回头", "我尽快", "我先", "我申请", "我一起",
  "(给|帮|替)(你|您)们?(弄|送|签|开|发|寄|办|做|回|答|找|拿|带|问|打|改|写|查|约|安排|准备)");
const NAMED_OWNER = any("由.{1,4}(来|负责)", "[\\u4e00-\\u9fff]{1,3}负责", "让.{1,4}来", "交给.{1,4}",
  "[\\u4e00-\\u9fff]{1,3}来(做|写|出|讲|搭|跟|弄)");
// When: dates, weekdays, "before …", end of month.
const DEADLINE = any("之前", "以前", "截止", "下周", "这周", "本周", "明天", "后天", "今天", "今晚", "下班前",
  "月底", "月初", "周[一二三四五六日末]", "星期[一二三四五六日天]", "\\d+号", "[一二三四五六七八九十]+号",
  "会后", "最晚", "尽快", "马上", "上午", "下午");
// Doing something, as opposed to describing it.
const ACTION = any("发", "交", "提交", "写", "出(?!来了|现)", "做", "签", "送", "弄", "整理", "准备", "搭", "申请",
  "改", "修", "补", "上线", "回复", "答复", "联系", "约", "问", "打电话", "跑通", "迁", "报名", "提单", "安排",
  "同步", "跟进", "处理", "确认");
// Words that make a promise firm when a date comes with them; 一定要 is a must, not a promise.
const ASSURED = any("一定(?!要|得)", "肯定(?![不没要得是])", "保证", "(?<!不)放心", "包在我身上", "没问题");
// A promise softened into an intention.
const HEDGE = any("(?<!别|不要)(可能|也许)", "争取", "看看", "尽量", "试试", "试一下", "应该可以", "应该会", "或许",
  "打包票", "不敢", "保证不了", "不好说", "再说", "考虑", "想想", "不一定", "说不准",
  // Saying it will not be ready (肯定出不来) is a warning, never a promise.
  "(出|做|弄|搞|写|改|交|发|办|赶)不(来|完|了|出来|定|好|上)", "来不及", "赶不上", "完不成");
// Putting it off to some day: an intention on its own, and never a promise.
const VAGUE = any("(?<!没)有(时间|空)(?![吗没])", "改天", "以后再", "等.{1,10}再(说|弄|做|看|聊)", "有机会", "找时间",
  "放一放", "看情况", "到时候再", "再说[吧了]?[。！]?$");
// Settled, changed (改成周六) or simply chosen (就走线上那套).
const DECISION = any("决定", "定了", "定下来", "(?<!不|没|还没)确定(?!一下)", "(?<!不)同意", "采用",
  "拍板", "就这么", "就按", "选定", "通过了", "不做了", "先不做", "改(成|为|到)", "换成", "挪到", "推到",
  "不再", "统一", "一律", "就(走|用|选|定|照)");
const UNDECIDED = any("待定", "再确认", "确认一下", "要不要", "用不用", "能不能", "是不是", "有没有",
  "还没定", "没定稿", "没确定", "还不确定", "不确定", "再评估", "再定", "待讨论", "再议", "[?？]\\s*$", "吗[。！]?$");
// Questions that answer themselves: nothing is left open.
const RHETORICAL = any("还用(问|说)", "难道", "谁不", "能不.{1,2}吗", "有什么好.{1,3}的", "何必", "怎么可能");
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
  // Asking whether to put it off (往后放一放吗？) is a question, not an intention.
  const vague = VAGUE.test(t) && !/[?？]\s*$/.test(t);
  const hedged = vague || HEDGE.test(t);
  const undecided = UNDECIDED.test(t) && !RHETORICAL.test(t);
  const decision = DECISION.test(t) && !/还没|没有|不确定|待定/.test(t);
  return {
    filler,
    selfOwner,
    namedOwner,
    deadline,
    action,
    assured: ASSURED.test(t),
    hedged,
    vague,
    selfHedge: /我(先)?(看看|争取|尽量|试试|考虑)/.test(t),
    undecided,
    decision,
    arrangement: ARRANGEMENT.test(t) && !done,
    followUp: FOLLOW_UP.test(t),
    figures: t.match(FIGURE)?.length ?? 0,
  };
}

// Precedence, strongest first: filler says nothing; a hedge (争取, 改天…) beats any firm word in
// the same line; an open question is not settled either. Only a settled line can be firm.
const settled = (c) => !c.filler && !c.hedged && !c.undecided;

/** Someone took it on, or a date came with 一定/肯定/保证 (报价单明天保证发出去). */
export function isFirmCommitment(c) {
  return settled(c) && (((c.selfOwner || c.namedOwner) && (c.action || c.deadline || c.assured))
    || (c.assured && c.deadline && c.action));
}

/** Something has to be done, with a time or an owner attached; a choice made is nobody's task. */
export function isToDo(c) {
  return settled(c) && !c.decision && c.action && (c.deadline || c.selfOwner || c.namedOwner);
}

/** An intention that was not promised: 争取、可能、看看, or put off to some day (改天再弄). */
export function isHedgedIntent(c) {
  return !c.filler && c.hedged && (c.selfOwner || c.namedOwner || c.deadline || c.action || c.selfHedge || c.vague);
}

export function isDecision(c) {
  return settled(c) && c.decision;
}

export function isOpenQuestion(c) {
  return !c.filler && c.undecided;
}

export function isArrangement(c) {
  return settled(c) && c.arrangement;
}

export function isFollowUp(c) {
  return settled(c) && c.followUp;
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
