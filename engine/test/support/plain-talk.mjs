// A workday of plain talk, every line labelled with what a colleague would make of it:
// promises said colloquially, vague intentions, changed decisions and plain choices,
// rhetorical questions, and controls (real open questions, a must-do, small talk).

/** Recordings of the day, each line [label, text]. */
export const PLAIN_TALK = [
  { id: "morning", time: "09:10", title: "部门晨会", lines: [
    ["chatter", "昨天那场雨下得真大，地铁都停了一站。"],
    ["decision", "原来定的周四，改成周六了，大家按周六准备。"],
    ["open", "周六几点在公司门口集合？"],
    ["decision", "报销就走线上那套，不再收纸质单了。"],
    ["rhetorical", "这还用问吗？"],
    ["decision", "团建地点换成郊区那个营地了。"],
    ["chatter", "楼下新开了一家面馆，味道还行。"],
    ["decision", "以后周报统一用新模板。"],
    ["rhetorical", "难道还要等老板点头吗？"],
    ["decision", "供应商就选第二家吧。"],
    ["open", "合同明天要不要先发给法务看一眼？"],
    ["rhetorical", "谁不想早点下班啊？"],
    ["decision", "例会挪到下午三点，别的不变。"],
  ] },
  { id: "customer", time: "11:00", title: "客户电话", lines: [
    ["promise", "放心，这个包在我身上。"],
    ["promise", "合同周四前肯定给您签回来。"],
    ["hedge", "价格的事我争取帮您再申请一下。"],
    ["promise", "发票月底前一定给您开出来。"],
    ["hedge", "现场培训不敢保证下周能排上。"],
    ["promise", "报价单明天上午保证发出去。"],
    ["promise", "样品后天我亲自给您送过去。"],
    ["rhetorical", "您说这能不急吗？"],
    ["promise", "这事交给我吧，周五之前保证搞定。"],
    ["promise", "放心，我明天上午给您打电话。"],
    ["chatter", "您那边最近也挺忙的吧。"],
  ] },
  { id: "desk", time: "15:30", title: "工位闲聊", lines: [
    ["promise", "明天一早我就给你弄好。"],
    ["hedge", "有时间我再看看吧。"],
    ["hedge", "等忙完这阵子再说。"],
    ["hedge", "改天再弄吧。"],
    ["chatter", "这家咖啡比楼下那家便宜不少。"],
    ["hedge", "我回头有空再改改。"],
    ["hedge", "这个先放一放，以后有机会再做。"],
    ["rhetorical", "有什么好犹豫的？"],
    ["hedge", "我周五之前一定弄完，不过也可能要拖到下周。"],
    ["hedge", "样稿周五之前肯定出不来。"],
    ["open", "新系统的账号这周谁来开？"],
  ] },
  { id: "memo", time: "18:20", title: "下班前备忘", lines: [
    ["must", "今天下班前一定要把发票交了。"],
    ["chatter", "周末去爬山的人估计特别多。"],
  ] },
];

// Where each kind of line belongs in each template: a heading, any of several, or "" (left out).
// A promise to talk to someone is a follow-up in 沟通复盘, any other one who does what.
export const EXPECTED = {
  promise: { "每日回顾": ["接下来要做"], "承诺与待办": ["明确的承诺"], "沟通复盘": ["分工与安排", "沟通与跟进"] },
  hedge: { "每日回顾": ["待确认"], "承诺与待办": ["还没说定"], "沟通复盘": ["待确认"] },
  decision: { "每日回顾": ["决定"], "承诺与待办": [""], "沟通复盘": ["决定"] },
  rhetorical: { "每日回顾": [""], "承诺与待办": [""], "沟通复盘": [""] },
  open: { "每日回顾": ["待确认"], "承诺与待办": ["待确认"], "沟通复盘": ["待确认"] },
  must: { "每日回顾": ["接下来要做"], "承诺与待办": ["接下来要做"], "沟通复盘": [""] },
  chatter: { "每日回顾": [""], "承诺与待办": [""], "沟通复盘": [""] },
};

// Sections that say something will be done (or was settled): no hedge belongs in them.
export const FIRM_SECTIONS = {
  "每日回顾": ["决定", "接下来要做"],
  "承诺与待办": ["明确的承诺", "接下来要做"],
  "沟通复盘": ["决定", "分工与安排", "沟通与跟进"],
};

/** The day as request records; a line starts 6 s after the one before it. */
export function plainTalkDay() {
  return PLAIN_TALK.map(({ id, time, lines }) => ({
    id, time, segments: lines.map(([, text], i) => ({ start: i * 6, text })),
  }));
}

/** Every labelled line as { id, start, label, text }. */
export function labelledLines() {
  return PLAIN_TALK.flatMap(({ id, lines }) => lines.map(([label, text], i) => ({ id, start: i * 6, label, text })));
}
