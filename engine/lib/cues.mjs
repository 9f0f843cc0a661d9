// Chinese cue words that tell what a transcript line is doing: promising, deciding, asking…
// Word lists catch the fixed phrasings; the structure of each clause (who, when, any verb, from
// jieba's words and parts of speech) catches the acts nobody listed.

import { tagged } from "./words.mjs";

const any = (...patterns) => new RegExp(patterns.join("|"));

// Who will do it: the speaker taking it on, or someone being named for it. Doing something for
// the listener (给您送过去, but not 发给你们的) is the speaker taking it on too.
const SELF_OWNER = any("我来", "我去", "我会(?!觉得)", "我负责", "交给我", "包在我", "我这边", "我帮你",
  "我让", "我跟", "我今天", "我明天", "我下午", "我马上", "我回头", "我尽快", "我先", "我申请", "我一起",
  "(给|帮|替)(你|您)们?(弄|送|签|开|发|寄|办|做|回|答|找|拿|带|问|打|改|写|查|约|安排|准备)",
  // A reply that ends on handing it over (好的，周三上午给您).
  "(?<!的)给(你|您)们?(?=，|$)");
// Everyone (每个人负责自己那条线) is nobody in particular: an instruction, not a promise.
const NAMED_OWNER = any("由.{1,4}(来|负责)", "[\\u4e00-\\u9fff]{1,3}(?<!每个人|每人|大家|各自|谁|都|人人|自己)负责", "让.{1,4}来", "交给.{1,4}",
  "[\\u4e00-\\u9fff]{1,3}来(做|写|出|讲|搭|跟|弄)");
// When: dates, weekdays, "before …", end of month.
const DEADLINE = any("之前", "以前", "截止", "下周", "这周", "本周", "明天", "后天", "今天", "今晚", "下班前",
  "月底", "月初", "周[一二三四五六日末]", "星期[一二三四五六日天]", "\\d+号", "[一二三四五六七八九十]+号",
  "会后", "最晚", "尽快", "马上", "上午", "下午");
// Doing something, as opposed to describing it.
const ACTION = any("发", "交", "提交", "写", "出(?!来了|现)", "做", "签", "送", "弄", "整理", "准备", "搭", "申请",
  "改", "修", "补", "上线", "回复", "答复", "联系", "约", "问", "打电话", "跑通", "迁", "报名", "提单", "安排",
  "同步", "跟进", "处理", "确认", "对一下", "碰一下");
// Words that make a promise firm when a date comes with them; 一定要 is a must, not a promise.
const ASSURED = any("一定(?!要|得)", "肯定(?![不没要得是])", "保证", "(?<!不)放心", "包在我身上", "没问题");
// A promise softened into an intention.
// A guess at why something happened (可能是师傅排满了) hedges nothing.
const HEDGE = any("(?<!别|不要)(可能|也许)(?!是[^，。]*了(?=[，。]|$)|是?因为)", "争取", "看看", "尽量", "试试", "试一下", "应该可以", "应该会", "或许",
  "打包票", "不敢", "保证不了", "不好说", "再说", "考虑", "想想", "不一定", "说不准", "商量", "评估一下",
  "回去问问", "核一下", "还没定",
  // Doubt said outright: 应该能拿到, 没法百分之百保证, 心里没底, 记不太清.
  "应该能", "(没法|不能|没办法)[^，。]{0,6}保证", "没底", "没数", "拿不准", "说不好", "记不(太)?清", "没把握",
  // Saying it will not be ready (肯定出不来) is a warning, never a promise.
  "(出|做|弄|搞|写|改|交|发|办|赶)不(来|完|了|出来|定|好|上)", "来不及", "赶不上", "完不成");
// Putting it off to some day: an intention on its own, and never a promise.
const VAGUE = any("(?<!没)有(时间|空)(?![吗没])", "改天", "以后再", "等.{1,10}再(说|弄|做|看|聊)", "有机会", "找时间",
  "放一放", "看情况", "到时候再", "再说[吧了]?[。！]?$");
// Settled, changed (改成周六) or simply chosen (就走线上那套).
const DECISION = any("决定", "定了", "定下来", "定在", "先不(?!说|急)[\\u4e00-\\u9fff]", "(?<!不|没|还没)确定(?!一下)", "(?<!不)同意", "采用",
  "拍板", "就这么", "就按", "选定", "安排在", "约在", "不用(?!客气|担心|谢|着急|急|管|了)", "通过了", "不做了", "先不做", "改(成|为|到)", "换成", "挪到", "推到",
  "不再", "统一", "一律", "就(走|用|选|定|照)",
  // Offers and concessions settle the terms: 运费由我们承担, 九五折, 安装费不收了.
  "由我们(来)?(承担|出|负责)", "我们(这边)?出人", "(不|免)收", "免费", "[一二三四五六七八九]{1,2}折", "便宜[0-9一二三四五六七八九十两几]",
  "包换", "延长到", "按去年", "另外再送", "送您", "免(掉|了|去)", "(另外|再)补(给)?(您|你)?[一两二三四五六七八九十几]", "赠送");
// A standing rule: from some time on (以后, 下周起, 凡是…), how things go (必须, 一律, 直接…).
const FROM_NOW = any("以后(?!再)", "今后", "往后", "从[^，。]{1,8}(起|开始)", "[月周年号天]起", "凡是", "每次都", "一律");
const NORM = any("必须", "都要", "都得", "一律", "统一", "不准", "不得", "不许", "只能", "就行", "即可", "按", "直接", "要[先由]");
// Said as the end of a weighing (那就这样, 最后定了, 算了，还是…吧), a limit set (控制在八百以内) or an
// earlier choice told as changed (原来定的是…).
const SETTLES = any("^(那|好|行)?就这样吧?(?=，|$)", "^那就(?!再|好)", "最后(定|决定|还是|选|就)", "还是[^，。]{1,12}吧",
  "^算了", "(就|先)?放在", "控制在", "定(的|了)是", "原来(定|说|是|排|计划)", "现在改", "(就|先)?(这么|这样)(定|办|弄|来)");
// Saying it has to be settled (方案要在周三之前定下来) is a task, not a decision.
const TO_SETTLE = /(要|得|需要|必须)[^，。]{0,8}定/;
const UNDECIDED = any("待定", "要不要", "用不用", "能不能", "是不是", "有没有",
  "还没定", "没定稿", "没确定", "还不确定", "不确定", "再评估", "再定", "待讨论", "再议", "[?？]\\s*$", "吗[。！]?$");
// Asking someone to do it (麻烦老郑联系一下, 小贺，你把…) or reminding (记得、别忘了): a task, not a promise.
const REQUEST = /^(麻烦|请|劳驾|拜托)|^[\u4e00-\u9fff]{1,3}，(你|您)(把|去|来|先|帮|再)|记得|别忘了|不要忘了|提醒(我|你|大家)/;
// The listener or the room is the one to do it (阿杰，你找运维问一下…, 大家六点五十之前一定到),
// not the one it is done for (我给你发过去) nor the one who decides (你定稿了).
const TO_LISTENER = new RegExp("(?<![给帮跟和替让诉问叫跟向对])(你|您)们?(这边|那边)?(今天|明天|后天|下午|上午|晚上|这周|下周|先|再|也|就|得|要|必须|一定|赶紧|马上|尽快|回头)*"
  + "(把|去|找|发|做|写|问|联系|负责|帮我|整理|准备|安排|提交|交|改|补|查|拍|打|派|出|确认|通知|更新|抽|填|报|带|盯|排|试|催|记得|别)"
  + "|^(大家|各位|每个人|所有人|每人|各[\\u4e00-\\u9fff]{1,4}(?=[这今明下本在把要得必]))");
// Has to be done by a time (月底之前要报上来、周四前必须下来).
const MUST = /(之前|以前|前|底)[^，。]{0,3}(要|得|必须|需要)|(要|得|必须|需要)在.{1,8}(之前|以前|前)/;
// Still to be confirmed, unless someone takes the confirming on (我打个电话，确认一下细节).
const TO_CONFIRM = /再确认|确认一下/;
// Questions that answer themselves: nothing is left open.
const RHETORICAL = any("还用(问|说)", "难道", "谁不", "能不.{1,2}吗", "有什么好.{1,3}的", "何必", "怎么可能");
const ARRANGEMENT = any("负责", "分工", "安排", "排进", "排到", "排期", "牵头", "对接", "配合", "把关",
  "交给", "由.{1,4}来", "让.{1,4}来", "来(做|写|出|讲|搭)");
const FOLLOW_UP = any("跟进", "同步", "反馈", "回复", "答复", "联系", "沟通", "通知", "打招呼", "问一下",
  "问问", "发给", "发到", "告诉", "约好", "打电话", "协调");
// Figures and results: what a day's review should not leave out.
const FIGURE = /\d+(\.\d+)?|百分之[一二三四五六七八九十点]+|[两二三四五六七八九十百千万][一二三四五六七八九十百千万两]*多?(万|千|百|条|单|台|个|件|页|周|天|月|秒|家|位|名|次|款|份|张|箱|套|成|倍|块|元)|做完了|完成了|上线了|涨到|降到|增长|下降/g;
// Talk that only moves a meeting along.
const MEETING_MOVE = /还有别的|还有什么|大家觉得|有什么要同步|你先来吧|最近怎么样|人都到齐|开始今天|就先到这里|散会/;

// Acknowledgements and greetings carry nothing worth quoting.
const FILLER = /^(好的?|嗯+|行|对|是的?|谢谢.*|再见|喂.*|来，坐吧.*|辛苦.*|好，辛苦.*)[，。！!,.\s]*$/;
// Clauses that only greet, acknowledge, open or close a talk; a line of nothing else is filler.
const SMALL_TALK = new RegExp("^(" + [
  "好的?|好嘞|嗯+|嗯嗯|行|对|是的?|哎|啊|哈哈|呵呵|明白了?|OK|ok|那|那个|就是|然后|来|早|喂|还行|老样子|您请说",
  "谢谢.*|感谢.*|辛苦.*|再见|拜拜|回头见|(您好|你好)+|大家好|打扰一下|正想找你呢?|坐吧|.{1,3}(经理|总|老师|工|姐|哥)",
  "最近(忙|怎么样|还好).*|(人|大家)(都|差不多)?(到)?齐了.*|我们?开始.*|开始吧|简单过一下|那太感谢了",
  // How the talk itself goes: its pace (咱们抓紧，今天十分钟结束) and, on a call, looking something up now.
  "(咱们|我们|咱|大家)?(就|先)?(开始|抓紧(时间)?|快点|快一点|长话短说|简单说)(吧|啊|了)?",
  "(那)?(我们|咱们|大家)?(先)?(简单)?(对|过|碰|聊|说|看)一下(这周|今天|本周|上周|最近)?的?(进度|情况|安排|事情?|工作)(吧)?",
  "(把)?(今天|今儿|这周)?的?(事情?|几件事)?(记|录)一下(吧)?|说几句",
  "(那|好)?(就)?从.{1,4}开始(吧)?|一个(个|一个)来|挨个(说|来)|轮流(说|来)|(你|您)先(说|来)(吧)?|下一个",
  "(今天|这次)?(就|尽量)?(快点|快一点|简单点)(吧)?|(今天|这次)?(争取)?[一二三四五六七八九十两0-9]+分钟(之?内)?(结束|开完|说完)(吧)?",
  "(我|我们)?(这边)?(先)?(帮|给)?(您|你)?(查|看|找|核对)一下(吧)?|(您|你)?(先)?稍等(一下|片刻)?|(您|你)?别着急|让您久等了|久等了",
  "(那)?(今天|今儿)?(就|先)?(到这里|到这儿|这样|先这样|就这样|谈到这儿|散了吧)(吧)?",
  "有事随时联系|随时联系|您考虑得很周到|这个问题挺有意思的",
].join("|") + ")$");
// A clause that talks about the talk (关于续约的事想跟您沟通) opens a call; "如果没有别的问题" leads to its end.
const ABOUT_THE_TALK = /想(跟|和|同)(您|你|大家)(沟通|聊|谈|敲定|说|对)|^如果没有别的(问题|事)/;

// A clause ending in 的话 is a topic (合同的话，…) unless a condition word opens it.
const CONDITION = /^(如果|要是|假如|万一|只要|除非|假设|若)/;
// Words after an owner that say what someone thinks, not what someone will do.
const NOT_ACTS = new Set(["是", "有", "觉得", "想", "认为", "知道", "希望", "感觉", "看", "说", "在", "记", "没有",
  "可以", "能", "会", "要", "得", "应该", "不敢"]);
// Past or finished: 评审完了、合进去了、已经约好了.
const DONE_CLAUSE = /已经|上周|之前是|原计划|(?<![要会得能])[\u4e00-\u9fff](完|好|过|进去|出去)了|[\u4e00-\u9fff]了[0-9一二三四五六七八九十两几百千万多]+[个项条台件张家位名次份单笔]/;
const SELF = new Set(["我", "我们", "咱们", "咱"]);
// What an owner in a clause begins with: the speaker, 由/让/交给 someone, a nickname (小林, 老王)
// or a title (刘经理). The names jieba knows are mostly not people's (丘陵, 乌云 are "nr").
const OWNER_WORD = /我|咱|由|让|交给|[小老阿][\u4e00-\u9fff]|经理|总|老师|主任/;
// Within these many days or hours (三个工作日内、七天内): a time as firm as a date.
const WITHIN = /([0-9]+|[一二三四五六七八九十两]+)个?(工作日|天|小时|周)内|第一时间|以后|之后/;

/** The clauses of a line, topics and small talk marked. */
function clausesOf(text) {
  return text.split(/[，,。！!？?；;：:\s]+/).filter(Boolean).map((clause) => {
    const condition = CONDITION.test(clause);
    return { text: clause, topic: !condition && clause.endsWith("的话"), condition, smallTalk: SMALL_TALK.test(clause) };
  });
}

// Someone (the speaker, us, or a named person) then, later in the same clause, any verb that
// is an act: "owner + time + any verb", whatever the verb.
function actOf(clause) {
  // Only the clauses that may say what is to be done are cut into words.
  const words = tagged(clause.text);
  let owner;
  let when = WITHIN.test(clause.text) || DEADLINE.test(clause.text);
  for (const [i, w] of words.entries()) {
    if (w.tag === "t") when = true;
    if (!owner) {
      if (SELF.has(w.word)) owner = "self";
      // A one-character "name" (峰 in 峰值) is a syllable jieba could not place.
      else if ((w.tag === "nr" && w.word.length > 1) || (/^[小老]$/.test(w.word) && words[i + 1]?.tag === "nr")) owner = "named";
      else if (/^(由|让|交给)$/.test(w.word) && words[i + 1]) owner = SELF.has(words[i + 1].word) ? "self" : "named";
      continue;
    }
    if (NOT_ACTS.has(w.word)) return undefined;
    if (/^v/.test(w.tag) || ACTION.test(w.word))
      // 我们讨论了…: told as done, not taken on.
      return /^(了|过)$/.test(words[i + 1]?.word ?? "") ? undefined : { owner, when, verb: w.word };
  }
  return undefined;
}

// Lines come back again and again (好的。嗯。), and each is read by several steps of one request.
const remembered = new Map();
const REMEMBERED = 20_000;

/** Tags one line of transcript with the cues it carries. */
export function classify(text) {
  let cues = remembered.get(text);
  if (!cues) {
    if (remembered.size >= REMEMBERED) remembered.clear();
    cues = Object.freeze(read(text));
    remembered.set(text, cues);
  }
  return cues;
}

function read(text) {
  const whole = text.trim();
  const clauses = clausesOf(whole);
  // A topic (合同的话) and small talk say nothing of what the line does.
  const said = clauses.filter((c) => !c.topic && !c.smallTalk);
  const t = said.length ? said.map((c) => c.text).join("，") + (/[?？]\s*$/.test(whole) ? "？" : "。") : whole;
  const compact = t.replace(/[\s，。！？、,.!?；;：:“”"'（）()]/g, "");
  const filler = compact.length <= 3 || FILLER.test(whole) || MEETING_MOVE.test(whole) || said.length === 0
    || said.every((c) => ABOUT_THE_TALK.test(c.text));
  // Something already done is not a task or an arrangement; an act under a condition is not promised.
  const open = said.filter((c) => !DONE_CLAUSE.test(c.text) && !c.condition);
  const done = open.length === 0;
  const ahead = open.map((c) => c.text).join("，");
  // Asking whether to put it off (往后放一放吗？) is a question, not an intention.
  const vague = VAGUE.test(t) && !/[?？]\s*$/.test(t);
  const hedged = vague || HEDGE.test(t);
  const undecidedWords = UNDECIDED.test(t) && !RHETORICAL.test(t);
  const decision = DECISION.test(t) && !/还没|没有|不确定|待定/.test(t) && !TO_SETTLE.test(t);
  const asked = /[?？]\s*$/.test(whole);
  const words = {
    selfOwner: SELF_OWNER.test(ahead),
    namedOwner: NAMED_OWNER.test(ahead),
    deadline: DEADLINE.test(t),
    // Something that has to be settled (这周就得定) or done by a time is a thing to do.
    action: ACTION.test(ahead) || TO_SETTLE.test(ahead) || MUST.test(ahead) || REQUEST.test(ahead),
  };
  const owner = words.selfOwner || words.namedOwner;
  const taskLike = owner || words.deadline || words.action;
  const selfHedge = /我(先)?(看看|争取|尽量|试试|考虑)/.test(t);
  // Cutting clauses into words is most of a report's time: only where an act found in them can
  // change what the line is (a firm promise, a task, a hedge with nothing to hold it, a question
  // on a task), and only clauses that name an owner. Elsewhere the line's words are its cues.
  const settledLine = !hedged && !undecidedWords && !asked;
  const mayChange = !filler && (settledLine ? !decision && !(owner && words.deadline && words.action)
    : hedged ? !(taskLike || selfHedge || vague) : undecidedWords && !taskLike);
  const acts = mayChange ? open.filter((c) => OWNER_WORD.test(c.text)).map(actOf).filter(Boolean) : [];
  const selfOwner = words.selfOwner || acts.some((a) => a.owner === "self");
  const namedOwner = words.namedOwner || acts.some((a) => a.owner === "named");
  const deadline = words.deadline || acts.some((a) => a.when);
  const action = words.action || acts.length > 0;
  const undecided = undecidedWords || (TO_CONFIRM.test(t) && !selfOwner && !namedOwner);
  return {
    filler,
    asked,
    selfOwner,
    namedOwner,
    deadline,
    action,
    assured: ASSURED.test(t),
    // Not doing it for now (调研先不做了，等下个季度再说) is settled, not put off.
    hedged: hedged && !(decision && /不做了|先不/.test(t)),
    vague,
    selfHedge,
    undecided,
    decision,
    arrangement: ARRANGEMENT.test(t) && !done,
    done,
    requested: REQUEST.test(ahead),
    toListener: TO_LISTENER.test(ahead),
    followUp: FOLLOW_UP.test(t),
    // Said under a condition (如果审批下来了，…) or asked only for effect (这还用问吗？).
    conditional: clauses.some((c) => c.condition),
    rhetorical: RHETORICAL.test(t),
    rule: FROM_NOW.test(t) && NORM.test(t) && !asked,
    // Read on the whole line: 那就这样 alone is small talk, and taken out of t.
    settles: SETTLES.test(whole) && !asked,
    figures: t.match(FIGURE)?.length ?? 0,
  };
}

// Precedence, strongest first: filler says nothing; a hedge (争取, 改天…) beats any firm word in
// the same line; an open question is not settled either. Only a settled line can be firm.
const settled = (c) => !c.filler && !c.hedged && !c.undecided && !c.asked;

/** Someone took it on, or a date came with 一定/肯定/保证 (报价单明天保证发出去). */
export function isFirmCommitment(c) {
  return settled(c) && !c.decision && !c.requested && (((c.selfOwner || c.namedOwner) && (c.action || c.deadline || c.assured))
    || (c.assured && c.deadline && c.action));
}

/** Something has to be done, with a time or an owner attached; a choice made is nobody's task. */
export function isToDo(c) {
  return settled(c) && !c.decision && c.action && (c.deadline || c.selfOwner || c.namedOwner || c.requested);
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
